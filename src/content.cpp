#include "Velin/content.h"

#include "encoding_p.h"

namespace Velin {

QByteArray Content::defaultCharset()
{
    static const QByteArray charset = internCharsetName(QByteArrayLiteral("ISO-8859-1"));
    return charset;
}

} // namespace Velin
