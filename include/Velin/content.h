#ifndef VELIN_CONTENT_H
#define VELIN_CONTENT_H

#include "velin_export.h"

#include <QByteArray>
#include <QtGlobal>

namespace Velin {

class ContentPrivate;

// A MIME entity: a node of the message tree.
class VELIN_EXPORT Content
{
public:
    // The charset that header and body text fall back to when none is
    // known: "ISO-8859-1", always the same shared array.
    static QByteArray defaultCharset();

private:
    Q_DISABLE_COPY(Content)
    Q_DECLARE_PRIVATE(Content)
    ContentPrivate *d_ptr = nullptr;
};

} // namespace Velin

#endif
