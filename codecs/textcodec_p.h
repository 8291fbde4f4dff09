#ifndef VELIN_TEXTCODEC_P_H
#define VELIN_TEXTCODEC_P_H

#include <QByteArray>
#include <QString>

class QTextCodec;

namespace VelinCodecs {

// QTextCodec::codecForName(name), remembered per thread. Qt's lookup takes a
// process-wide lock and walks ICU's alias tables on every call, which made
// it the largest single cost of reading headers and bodies; charset names
// repeat from message to message, so each thread keeps the answers it got.
//
// The key is the name exactly as written: Qt treats a few names ("CP949",
// "Big5-HKSCS", "windows-874", ...) case-sensitively before asking ICU, so
// folding case here could change the codec found. Names Qt does not know
// are not remembered, so a codec created later is still found.
QTextCodec *textCodecForName(const QByteArray &name);

// codec->toUnicode(data, size), without the converter when that cannot
// change the result: ISO-8859-1 text, and all-ASCII text in a charset that
// reads ASCII as ASCII (UTF-8, US-ASCII, the ISO-8859 and Windows code
// pages, KOI8). Not in UTF-7, ISO-2022 or HZ, whose escapes are ASCII.
QString textToUnicode(QTextCodec *codec, const char *data, int size);

// Whether no byte of the `size` bytes at `data` is 0x80 or above.
bool isAllAscii(const char *data, int size);

// Whether the `size` bytes at `data` are well-formed UTF-8 (RFC 3629):
// shortest forms only, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(const char *data, int size);

} // namespace VelinCodecs

#endif
