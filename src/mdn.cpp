/*
 * Builds the field block of a message disposition notification and supplies the readable sentence
 * that goes with a disposition. Constant tables tie enum values to their tokens, and one lookup
 * serves them all. The block is assembled from top to bottom, one LF-ended line per field, with
 * caller text passing through a helper that keeps it from breaking the line structure. The
 * sentence comes from the same disposition table, so a new disposition needs a row there for both
 * uses.
 */
#include "Velin/mdn.h"

#include "encoding_p.h"
#include "i18n/velini18n.h"
#include "logging_p.h"
#include "velin_version_p.h"

#include <unistd.h>

namespace Velin {
namespace MDN {

namespace {

template<typename Value>
struct TokenRow {
    Value value;
    const char *token;
};

// Has the same `value` and `token` members as TokenRow, which is all that findRow() and tokenFor()
// rely on.
struct DispositionRow {
    DispositionType value;
    const char *token;
    // Untranslated source text; the ${...} placeholders are part of it, and descriptionFor()
    // passes no values for them.
    const char *description;
};

// The descriptions are translated when descriptionFor hands them out.
constexpr DispositionRow dispositionRows[] = {
    {DispositionDisplayed, "displayed",
     VELIN_I18N_NOOP("The message sent on ${date} to ${to} with subject \"${subject}\" has been "
                     "displayed. This is no guarantee that the message has been read or understood.")},
    {DispositionDeleted, "deleted",
     VELIN_I18N_NOOP("The message sent on ${date} to ${to} with subject \"${subject}\" has been "
                     "deleted unseen. This is no guarantee that the message will not be \"undeleted\" "
                     "and nonetheless read later on.")},
    {DispositionDispatched, "dispatched",
     VELIN_I18N_NOOP("The message sent on ${date} to ${to} with subject \"${subject}\" has been "
                     "dispatched. This is no guarantee that the message will not be read later on.")},
    {DispositionProcessed, "processed",
     VELIN_I18N_NOOP("The message sent on ${date} to ${to} with subject \"${subject}\" has been "
                     "processed by some automatic means.")},
    {DispositionDenied, "denied",
     VELIN_I18N_NOOP("The message sent on ${date} to ${to} with subject \"${subject}\" has been "
                     "acted upon. The sender does not wish to disclose more details to you than that.")},
    {DispositionFailed, "failed",
     VELIN_I18N_NOOP("Generation of a Message Disposition Notification for the message sent on "
                     "${date} to ${to} with subject \"${subject}\" failed. Reason is given in the "
                     "Failure: header field below.")},
};

// Rows are matched by value, so their order is free, but the tokens go into the block exactly as
// spelled here.
constexpr TokenRow<DispositionModifier> modifierRows[] = {
    {ModifierError, "error"},
    {ModifierWarning, "warning"},
    {ModifierSuperseded, "superseded"},
    {ModifierExpired, "expired"},
    {ModifierMailboxTerminated, "mailbox-terminated"},
};

constexpr TokenRow<ActionMode> actionModeRows[] = {
    {ActionManual, "manual-action"},
    {ActionAutomatic, "automatic-action"},
};

constexpr TokenRow<SendingMode> sendingModeRows[] = {
    {SendingManual, "MDN-sent-manually"},
    {SendingAutomatic, "MDN-sent-automatically"},
};

// Linear search for the first row with this value, null when there is none. N is deduced from the
// array, so adding a row needs no other change, and the pointer stays valid because the tables are
// static.
template<typename Row, size_t N, typename Value>
const Row *findRow(const Row (&rows)[N], Value value)
{
    for (const Row &row : rows) {
        if (row.value == value)
            return &row;
    }
    return nullptr;
}

// A value in no row has no token; the block then shows nothing in its place.
template<typename Row, size_t N, typename Value>
const char *tokenFor(const Row (&rows)[N], Value value)
{
    const Row *row = findRow(rows, value);
    return row ? row->token : "";
}

// A value written as it is must not break the block into more lines, nor
// end it early for a reader that stops at NUL: line breaks become blanks and
// NUL bytes go.
QByteArray withoutLineBreaks(QByteArray value)
{
    // Removing NUL changes the length, while each line break is replaced one for one: "a\r\nb"
    // becomes "a", two blanks, "b".
    value.replace('\0', QByteArray());
    for (char &c : value) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return value;
}

// Encoded words keep line breaks safely inside them; NUL goes here too.
QByteArray utf8HeaderWords(QString text)
{
    // `text` is a by-value copy, so the caller's string keeps its NULs.
    text.remove(QChar(0));
    return encodeHeaderWords(text, QByteArrayLiteral("utf-8"), false);
}

// Empty when the query fails. The buffer starts zeroed and its last byte
// stays NUL, so a truncated name is still terminated.
QByteArray localHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return QByteArray();
    name[sizeof name - 1] = '\0';
    // The QByteArray constructor stops at the first NUL, so the zeroed rest of the buffer is not
    // copied.
    return withoutLineBreaks(QByteArray(name));
}

void appendDispositionField(QByteArray &block, DispositionType disposition, ActionMode actionMode,
                            SendingMode sendingMode, const QVector<DispositionModifier> &modifiers)
{
    // Manual action, automatic sending, displayed, with modifiers error and expired gives
    // "Disposition: manual-action/MDN-sent-automatically; displayed/error,expired".
    block += "Disposition: ";
    block += tokenFor(actionModeRows, actionMode);
    block += '/';
    block += tokenFor(sendingModeRows, sendingMode);
    block += "; ";
    block += tokenFor(dispositionRows, disposition);
    // A slash introduces the first modifier and commas the later ones; without modifiers neither
    // is written.
    char separator = '/';
    for (const DispositionModifier modifier : modifiers) {
        block += separator;
        block += tokenFor(modifierRows, modifier);
        separator = ',';
    }
    block += '\n';
}

// "Failure: ", "Error: " or "Warning: ", or null when no closing field is due.
const char *closingFieldName(DispositionType disposition, const QVector<DispositionModifier> &modifiers)
{
    // The order of these tests sets the precedence: a failed disposition wins over both modifiers,
    // and error wins over warning wherever they stand in the list. At most one closing field
    // results.
    if (disposition == DispositionFailed)
        return "Failure: ";
    if (modifiers.contains(ModifierError))
        return "Error: ";
    if (modifiers.contains(ModifierWarning))
        return "Warning: ";
    return nullptr;
}

} // namespace

QByteArray dispositionNotificationBodyContent(const QString &finalRecipient,
                                              const QByteArray &originalRecipient,
                                              const QByteArray &originalMessageId,
                                              DispositionType disposition, ActionMode actionMode,
                                              SendingMode sendingMode,
                                              const QVector<DispositionModifier> &modifiers,
                                              const QString &specialText)
{
    // VELIN_VERSION_STRING must be a string literal, as it is joined to its neighbours at compile
    // time. If the host name query fails, the name is left blank but the field is still written.
    QByteArray block = "Reporting-UA: " + localHostName() + "; Velin " VELIN_VERSION_STRING "\n";
    // Optional fields are left out when empty. This one and the message ID are bytes and are
    // copied apart from line breaks and NULs, whereas the final recipient is Unicode and has to be
    // encoded.
    if (!originalRecipient.isEmpty())
        block += "Original-Recipient: " + withoutLineBreaks(originalRecipient) + '\n';
    if (!finalRecipient.isEmpty())
        block += "Final-Recipient: rfc822; " + utf8HeaderWords(finalRecipient) + '\n';
    if (!originalMessageId.isEmpty())
        block += "Original-Message-ID: " + withoutLineBreaks(originalMessageId) + '\n';
    appendDispositionField(block, disposition, actionMode, sendingMode, modifiers);

    // A due closing field is written even when `specialText` is empty; when none is due,
    // `specialText` is ignored.
    if (const char *name = closingFieldName(disposition, modifiers)) {
        QString text = specialText;
        // The field adds its own LF below, so one trailing LF is dropped first; of two, the first
        // stays in the text and goes to the encoder.
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        block += name + utf8HeaderWords(text) + '\n';
    }
    return block;
}

QString descriptionFor(DispositionType disposition, const QVector<DispositionModifier> &modifiers)
{
    Q_UNUSED(modifiers)
    const DispositionRow *row = findRow(dispositionRows, disposition);
    // The enum may hold a value outside the table, for instance after a cast from an integer; it
    // is logged as a number and yields a null string.
    if (!row) {
        qCWarning(VELIN_LOG) << "Velin::MDN::descriptionFor(): No such disposition type:"
                             << static_cast<int>(disposition);
        return QString();
    }
    return VelinI18n::i18nd("libvelin5", row->description);
}

} // namespace MDN
} // namespace Velin
