#ifndef VELIN_ENCODING_P_H
#define VELIN_ENCODING_P_H

#include <QByteArray>
#include <QString>

namespace Velin {

// RFC 2047 encoding of header text: the stretch from the first to the last
// word that needs encoding becomes encoded words; the rest stays as it is.
// With `addressHeader` the specials of an address also need encoding.
QByteArray encodeHeaderWords(const QString &text, const QByteArray &charset, bool addressHeader);

// encodeHeaderWords applied to each run between the specials of an address,
// so that the specials stay visible to the address grammar.
QByteArray encodeHeaderPhrase(const QString &text, const QByteArray &charset);

// The part after "*=" of an RFC 2231 extended parameter value.
QByteArray encodeExtendedValue(const QString &value, const QByteArray &charset);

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
