#ifndef VELIN_ENCODING_P_H
#define VELIN_ENCODING_P_H

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Velin {

// RFC 2047 encoding of header text: the stretch from the first to the last
// word that needs encoding becomes encoded words; the rest stays as it is.
// A word needs encoding for an 8-bit or control byte (not TAB) or for "=?",
// so that text which looks like an encoded word reads back as itself. With
// `addressHeader` the specials of an address also need encoding.
QByteArray encodeHeaderWords(const QString &text, const QByteArray &charset, bool addressHeader);

// encodeHeaderWords applied to each run between the RFC 2822 specials, so
// that the specials of an address stay visible to the address grammar.
QByteArray encodeHeaderPhrase(const QString &text, const QByteArray &charset);

// Whether a parameter value cannot be written as a quoted string that
// reads back as itself: it holds a character that is not printable ASCII
// (TAB and DEL included) or "=?", which readers take for the start of an
// encoded word.
bool parameterValueNeedsEncoding(const QString &value);

// The part after "*=" of an RFC 2231 extended parameter value: charset,
// empty language and percent-escaped bytes, or the value as it stands when
// parameterValueNeedsEncoding says it needs none. Nothing after a NUL is
// written.
QByteArray encodeExtendedValue(const QString &value, const QByteArray &charset);

// The same value in the extended form, cut into RFC 2231 continuation
// segments of at most `maxLength` bytes where one character allows it;
// the first one starts with the charset and language, and no segment ends
// inside a character.
QVector<QByteArray> encodeExtendedSegments(const QString &value, const QByteArray &charset, int maxLength);

// The canonical (upper-case, shared) form of a charset name.
QByteArray internCharsetName(const QByteArray &name);

// The library default charset, "ISO-8859-1", in its canonical shared form:
// what headers and bodies that name no charset are taken to be in.
QByteArray libraryDefaultCharset();

// The same name as a copy of the calling thread's own. Copying the shared
// array for every field read makes all threads write its reference count,
// which stalls parsing on many threads; reading needs only its bytes.
const QByteArray &defaultCharsetForReading();

} // namespace Velin

#endif
