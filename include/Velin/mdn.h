#ifndef VELIN_MDN_H
#define VELIN_MDN_H

#include "velin_export.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The parts of a message disposition notification (RFC 3798) this library
// writes: the field block of the machine-readable part and the explanation
// text of the human-readable part. Building the report message around them
// is the caller's business.
//
// The enumerations have a fixed underlying type so that any int may be
// passed; a value without an enumerator has no token and is left out.
namespace Velin {
namespace MDN {

enum DispositionType : int {
    DispositionDisplayed = 0, // "displayed"
    DispositionDeleted = 1, // "deleted"
    DispositionDispatched = 2, // "dispatched"
    DispositionProcessed = 3, // "processed"
    DispositionDenied = 4, // "denied"
    DispositionFailed = 5, // "failed"
};

enum DispositionModifier : int {
    ModifierError = 0, // "error"
    ModifierWarning = 1, // "warning"
    ModifierSuperseded = 2, // "superseded"
    ModifierExpired = 3, // "expired"
    ModifierMailboxTerminated = 4, // "mailbox-terminated"
};

enum ActionMode : int {
    ActionManual = 0, // "manual-action"
    ActionAutomatic = 1, // "automatic-action"
};

enum SendingMode : int {
    SendingManual = 0, // "MDN-sent-manually"
    SendingAutomatic = 1, // "MDN-sent-automatically"
};

// The field block, every line ending in LF: "Reporting-UA" (this host),
// "Original-Recipient", "Final-Recipient" and "Original-Message-ID" when
// given, "Disposition", and a "Failure", "Error" or "Warning" field carrying
// `specialText` when the disposition or a modifier calls for one.
// `originalRecipient` (with its address type) and `originalMessageId` are
// written as they are, except that CR and LF become blanks; `finalRecipient`
// and `specialText` are written as RFC 2047 words in UTF-8 where needed. No
// argument can add a line to the block.
VELIN_EXPORT QByteArray dispositionNotificationBodyContent(const QString &finalRecipient,
                                                           const QByteArray &originalRecipient,
                                                           const QByteArray &originalMessageId,
                                                           DispositionType disposition,
                                                           ActionMode actionMode,
                                                           SendingMode sendingMode,
                                                           const QVector<DispositionModifier> &modifiers,
                                                           const QString &specialText);

// The translated explanation of `disposition`, with the placeholders
// ${date}, ${to} and ${subject} left for the caller to fill in. An unknown
// disposition logs a warning and gives an empty string. The modifiers are
// not used.
VELIN_EXPORT QString descriptionFor(DispositionType disposition,
                                    const QVector<DispositionModifier> &modifiers);

} // namespace MDN
} // namespace Velin

#endif
