#include <Velin/classification.h>

#include "Velin/content.h"
#include "Velin/headers.h"
#include "Velin/message.h"
#include "treewalk_p.h"

#include <QString>

namespace Velin {

namespace {

// A subtype in a list of lower-case names, compared after lower-casing.
bool subtypeIn(const Headers::ContentType *ct, std::initializer_list<const char *> names)
{
    const QByteArray subtype = ct->subType().toLower();
    for (const char *name : names) {
        if (subtype == name) {
            return true;
        }
    }
    return false;
}

bool isMultipartOtherThanRelated(const Headers::ContentType *ct)
{
    return ct && ct->isMultipart() && !ct->isSubtype("related");
}

// The first text part of the message a walk goes through: looked for once,
// when a part first needs it, not once per part.
class FirstTextPart
{
public:
    explicit FirstTextPart(Content *anyNode)
        : m_node(anyNode)
    {
    }
    Content *get()
    {
        if (!m_found) {
            m_part = m_node->topLevel()->textContent();
            m_found = true;
        }
        return m_part;
    }

private:
    Content *m_node;
    Content *m_part = nullptr;
    bool m_found = false;
};

// isAttachment() with the first text part of the message shared by a walk.
bool isAttachmentIn(Content *content, FirstTextPart &firstText)
{
    if (!content) {
        return false;
    }
    Headers::ContentType *const ct = content->contentType(false);
    if (ct && ct->isMultipart()) {
        return false;
    }
    if (ct && ct->isMimeType("message/rfc822")) {
        return true; // an attached message always is one
    }
    // The main text is no attachment, whatever its disposition says; a root
    // is never taken for it here.
    if (content->parent() && firstText.get() == content) {
        return false;
    }
    if (isCryptoPart(content)) {
        return false;
    }
    const Headers::ContentDisposition *const cd = content->contentDisposition(false);
    if (cd && !cd->filename().isEmpty()) {
        return true;
    }
    if (ct && !ct->name().isEmpty()) {
        return true;
    }
    return cd && cd->disposition() == Headers::DispositionAttachment;
}

// The shape of isSigned() and isEncrypted(): the message's own subtype, then
// its main body part of each type, in order.
bool messageIs(Message *message, std::initializer_list<const char *> subtypes,
               std::initializer_list<const char *> mainBodyTypes)
{
    if (!message) {
        return false;
    }
    if (subtypeIn(message->contentType(true), subtypes)) {
        return true;
    }
    for (const char *type : mainBodyTypes) {
        if (message->mainBodyPart(QByteArray(type))) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isAttachment(Content *content)
{
    if (!content) {
        return false;
    }
    FirstTextPart firstText(content);
    return isAttachmentIn(content, firstText);
}

bool hasAttachment(Content *content)
{
    if (!content) {
        return false;
    }
    FirstTextPart firstText(content);
    bool found = false;
    forEachNode(content, [&found, &firstText](Content *node, int) {
        if (isAttachmentIn(node, firstText)) {
            found = true;
            return WalkStep::Stop;
        }
        return isMultipartOtherThanRelated(node->contentType(false)) ? WalkStep::Descend
                                                                      : WalkStep::SkipChildren;
    });
    return found;
}

bool isCryptoPart(Content *content)
{
    if (!content) {
        return false;
    }
    const Headers::ContentType *const ct = content->contentType(false);
    if (!ct || !ct->isMediatype("application")) {
        return false;
    }
    if (subtypeIn(ct, {"pgp-encrypted", "pgp-signature", "pkcs7-mime", "x-pkcs7-mime",
                       "pkcs7-signature", "x-pkcs7-signature"})) {
        return true;
    }
    if (!ct->isSubtype("octet-stream")) {
        return false;
    }
    // Some mailers send PGP data as a file of a well-known name.
    const Headers::ContentDisposition *const cd = content->contentDisposition(false);
    if (!cd) {
        return false;
    }
    const QString name = cd->filename().toLower();
    return name == QLatin1String("msg.asc") || name == QLatin1String("encrypted.asc");
}

bool isSigned(Message *message)
{
    return messageIs(message, {"signed", "pgp-signature", "pkcs7-signature", "x-pkcs7-signature"},
                     {"multipart/signed", "application/pgp-signature",
                      "application/pkcs7-signature", "application/x-pkcs7-signature"});
}

bool isEncrypted(Message *message)
{
    return messageIs(message, {"encrypted", "pgp-encrypted", "pkcs7-mime", "x-pkcs7-mime"},
                     {"multipart/encrypted", "application/pgp-encrypted", "application/pkcs7-mime",
                      "application/x-pkcs7-mime"});
}

bool isInvitation(Content *content)
{
    if (!content) {
        return false;
    }
    const Headers::ContentType *const ct = content->contentType(false);
    return ct && ct->isMediatype("text") && ct->isSubtype("calendar");
}

bool hasInvitation(Content *content)
{
    bool found = false;
    // Unlike hasAttachment(), this looks inside "related" containers too.
    forEachNode(content, [&found](Content *node, int) {
        if (isInvitation(node)) {
            found = true;
            return WalkStep::Stop;
        }
        return node->contentType(true)->isMultipart() ? WalkStep::Descend : WalkStep::SkipChildren;
    });
    return found;
}

QVector<Content *> Content::attachments()
{
    QVector<Content *> result;
    if (!isMultipartOtherThanRelated(contentType(false))) {
        return result;
    }
    FirstTextPart firstText(this);
    forEachNode(this, [this, &result, &firstText](Content *node, int) {
        if (node == this) {
            return WalkStep::Descend;
        }
        if (isAttachmentIn(node, firstText)) {
            result.append(node);
            return WalkStep::SkipChildren;
        }
        return isMultipartOtherThanRelated(node->contentType(false)) ? WalkStep::Descend
                                                                      : WalkStep::SkipChildren;
    });
    return result;
}

} // namespace Velin
