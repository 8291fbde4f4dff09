#ifndef VELIN_CLASSIFICATION_H
#define VELIN_CLASSIFICATION_H

#include "velin_export.h"

namespace Velin {

class Content;
class Message;

// Quick answers about a part or a message, read from its header fields and
// its place in the tree. Every predicate is false for a null argument. The
// walks below a node are iterative, so trees of any depth are fine, and take
// time linear in the size of the tree.

// Whether the part is an attachment: not a multipart; a "message/rfc822" is
// always one; otherwise not the first text part of its message (which is
// the main text), not a signature or encrypted payload, and it has a file
// name (Content-Disposition "filename" or Content-Type "name") or the
// disposition "attachment". Looking for the first text part gives the nodes
// visited on the way a Content-Type header when they have none.
VELIN_EXPORT bool isAttachment(Content *content);
// Whether the part or a part below it is an attachment; the parts of a
// "multipart/related" container (an HTML text and its images) are not
// looked at.
VELIN_EXPORT bool hasAttachment(Content *content);
// Whether the part carries a signature or an encrypted payload: an
// "application" type of PGP or S/MIME, or "application/octet-stream" with
// the file name "msg.asc" or "encrypted.asc" (ASCII case ignored).
VELIN_EXPORT bool isCryptoPart(Content *content);
// Whether the message is signed (encrypted): its own type says so
// ("multipart/signed", "application/pkcs7-signature", ...; a missing
// Content-Type header is created), or its main body part is of such a type.
VELIN_EXPORT bool isSigned(Message *message);
VELIN_EXPORT bool isEncrypted(Message *message);
// Whether the part is a calendar object ("text/calendar").
VELIN_EXPORT bool isInvitation(Content *content);
// Whether the part or a part below it is a calendar object; the parts
// visited get a Content-Type header when they have none.
VELIN_EXPORT bool hasInvitation(Content *content);

} // namespace Velin

#endif
