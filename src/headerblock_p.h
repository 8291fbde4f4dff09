#ifndef VELIN_HEADERBLOCK_P_H
#define VELIN_HEADERBLOCK_P_H

#include <QByteArray>
#include <QVector>

namespace Velin {
namespace Headers {
class Base;
}

namespace HeaderParsing {

// New header objects, one per field of `head`, in field order; the caller
// owns them. A trailing stretch without a colon yields nothing.
QVector<Headers::Base *> readHeaderList(const QByteArray &head);

// Reads the field that begins at byte `start` of `head` into a new header
// object (of the field's class, or a Generic); null when there is no colon
// at or after `start`. `end` receives the position of the LF that ends the
// field, or the size of `head` when the field runs to its end.
Headers::Base *readHeaderAt(const QByteArray &head, int start, int &end);

} // namespace HeaderParsing
} // namespace Velin

#endif
