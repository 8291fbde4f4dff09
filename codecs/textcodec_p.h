#ifndef VELIN_TEXTCODEC_P_H
#define VELIN_TEXTCODEC_P_H

#include <QByteArray>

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

} // namespace VelinCodecs

#endif
