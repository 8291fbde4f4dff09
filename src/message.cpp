#include "content_p.h"

namespace Velin {

bool ContentPrivate::parseEncapsulatedMessage(Content *node)
{
    // Parsing a "message/rfc822" body into an encapsulated Message comes
    // with the message classes: give the new message the body, the frozen
    // flag and this node as parent (before its parse, so that the nesting
    // cap counts the level), parse it, attach it with attachMessage() and
    // empty the body. Until then the body stays a leaf, untouched.
    Q_UNUSED(node)
    return false;
}

} // namespace Velin
