#ifndef VELIN_BYTESTATISTICS_H
#define VELIN_BYTESTATISTICS_H

#include "velin_export.h"

#include <Velin/headers.h>

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Velin {

// The transfer encodings that suit `data` as a body, best first. Text in
// lines (at most 988 bytes each, LF or CR LF line ends used alike
// throughout, at most a fifth control bytes) is offered as 7bit when it is
// US-ASCII and as 8bit; anything else gets quoted-printable and Base64,
// quoted-printable first when more than five sixths of the bytes are
// printable, and data with a NUL byte or 8-bit bytes outside text lines gets
// Base64 alone. Uuencode and binary are never offered.
VELIN_EXPORT QVector<Headers::contentEncoding> encodingsForData(const QByteArray &data);

// The name of an encoding for display ("7bit", "8bit", "quoted-printable",
// "base64", "uuencode", "binary"; "unknown" for any other value). These are
// not the tokens a Content-Transfer-Encoding field is written with.
VELIN_EXPORT QString nameForEncoding(Headers::contentEncoding encoding);

} // namespace Velin

#endif
