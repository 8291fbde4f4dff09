#ifndef VELIN_UTIL_H
#define VELIN_UTIL_H

#include "velin_export.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace Velin {

// Line ends. The library holds text with LF line ends; these convert at its
// edges. Input that needs no change is returned as it is (shared, not copied).

// Replaces every CR LF pair by LF; bare CRs stay.
VELIN_EXPORT QByteArray CRLFtoLF(const QByteArray &text);
// The same on the bytes before the terminating NUL.
VELIN_EXPORT QByteArray CRLFtoLF(const char *text);

// Judges the text by its first CR: when an LF follows it the text is taken to
// use CR LF line ends and stays unchanged; otherwise every CR becomes LF.
VELIN_EXPORT QByteArray CRtoLF(const QByteArray &text);
// The same on the bytes before the terminating NUL.
VELIN_EXPORT QByteArray CRtoLF(const char *text);

// Judges the text by its first LF: when a CR stands before it the text is
// taken to use CR LF already and stays unchanged; otherwise every LF becomes
// CR LF.
VELIN_EXPORT QByteArray LFtoCRLF(const QByteArray &text);

// Folding. `field` is one header field: name, colon, blank and value. Lines
// longer than 78 bytes are broken before a blank, preferably one that follows
// a comma or semicolon outside a quoted string. A continuation line always
// begins with a blank; a run without blanks stays one long line.
VELIN_EXPORT QByteArray foldHeader(const QByteArray &field);

// Turns every LF, with all white space around it, into one blank between the
// text on both sides; an LF at the start or end vanishes with its white space.
// A continuation line may also begin with "=09" or "=20" (a quoted-printable
// tab or blank), which counts as white space.
VELIN_EXPORT QByteArray unfoldHeader(const QByteArray &text);
// The same for `length` bytes at `text`.
VELIN_EXPORT QByteArray unfoldHeader(const char *text, size_t length);

// The raw value of the first field called `name` (ASCII case ignored) in a
// header block, unfolded when it spans several lines; empty when absent.
VELIN_EXPORT QByteArray extractHeader(const QByteArray &block, const QByteArray &name);

// Quoting of phrases. addQuotes puts a backslash before each backslash and
// double quote and puts the text in double quotes when it holds a backslash,
// a double quote or one of = ] [ : ; , . @ < > ) ( (a blank alone does not
// count), or when `forceQuotes` is set.
VELIN_EXPORT void addQuotes(QByteArray &text, bool forceQuotes);
// The same for Unicode text.
VELIN_EXPORT void addQuotes(QString &text, bool forceQuotes);

// Drops double quotes, and inside them the backslash of each escaped
// character; backslashes outside quotes stay.
VELIN_EXPORT void removeQuotes(QByteArray &text);
// The same for Unicode text.
VELIN_EXPORT void removeQuotes(QString &text);

// True when every character lies in U+0001..U+007F (the empty string included).
VELIN_EXPORT bool isUsAscii(const QString &text);

// A new random multipart boundary: "nextPart" and a unique token.
VELIN_EXPORT QByteArray multiPartBoundary();

} // namespace Velin

#endif
