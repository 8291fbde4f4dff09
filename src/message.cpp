#include "Velin/message.h"

#include "Velin/headers.h"
#include "ascii_p.h"
#include "content_p.h"
#include "message_p.h"

#include <utility>

namespace Velin {

// --- The encapsulated message --------------------------------------------------

namespace {

// Whether the body of a "message/rfc822" node can be read as a message. RFC
// 2046 allows it no transfer encoding beyond 7bit, 8bit and binary: an
// encoded body read as a message would give its encoded text as a head and
// lose the payload when written, so it stays a leaf, as does an empty body,
// which holds no message.
bool bodyHoldsMessage(Content *node, const ContentPrivate *d)
{
    // The LF of the head/body split is no payload (looked at without a copy).
    if (d->body.size() <= (d->bodyHasSplitLF ? 1 : 0)) {
        return false;
    }
    const Headers::ContentTransferEncoding *const cte = node->contentTransferEncoding(false);
    if (!cte) {
        return true;
    }
    switch (cte->encoding()) {
    case Headers::EncodingQuotedPrintable:
    case Headers::EncodingBase64:
    case Headers::EncodingUuencode:
        return false;
    default:
        return true;
    }
}

} // namespace

bool ContentPrivate::parseEncapsulatedMessage(Content *node)
{
    if (!bodyHoldsMessage(node, this)) {
        return false;
    }
    // The message is attached before it parses, so that it counts as a level
    // of the nesting cap, and it takes over the storage of the body, so that
    // a byte is held once however deep messages nest.
    const QSharedPointer<Message> message(new Message);
    ContentPrivate *const m = get(message.data());
    // The LF of the head/body split is no payload.
    const int skip = bodyHasSplitLF ? 1 : 0;
    bodyHasSplitLF = false;
    QByteArray source = std::exchange(body, QByteArray());
    const int length = int(source.size()) - skip;
    m->takeContent(std::move(source), skip, length);
    m->frozen = frozen;
    attachMessage(node, message);
    message->parse();
    return true;
}

// --- Message -----------------------------------------------------------------

Message::Message()
    : Message(new MessagePrivate)
{
}

Message::Message(MessagePrivate *dd)
    : Content(dd, nullptr)
{
}

Message::~Message() = default;

Headers::From *Message::from(bool create)
{
    return headerOfType<Headers::From>(create);
}

Headers::Sender *Message::sender(bool create)
{
    return headerOfType<Headers::Sender>(create);
}

Headers::To *Message::to(bool create)
{
    return headerOfType<Headers::To>(create);
}

Headers::Cc *Message::cc(bool create)
{
    return headerOfType<Headers::Cc>(create);
}

Headers::Bcc *Message::bcc(bool create)
{
    return headerOfType<Headers::Bcc>(create);
}

Headers::ReplyTo *Message::replyTo(bool create)
{
    return headerOfType<Headers::ReplyTo>(create);
}

Headers::Subject *Message::subject(bool create)
{
    return headerOfType<Headers::Subject>(create);
}

Headers::Date *Message::date(bool create)
{
    return headerOfType<Headers::Date>(create);
}

Headers::MessageID *Message::messageID(bool create)
{
    return headerOfType<Headers::MessageID>(create);
}

Headers::InReplyTo *Message::inReplyTo(bool create)
{
    return headerOfType<Headers::InReplyTo>(create);
}

Headers::References *Message::references(bool create)
{
    return headerOfType<Headers::References>(create);
}

Headers::Organization *Message::organization(bool create)
{
    return headerOfType<Headers::Organization>(create);
}

Headers::UserAgent *Message::userAgent(bool create)
{
    return headerOfType<Headers::UserAgent>(create);
}

QString Message::mimeType()
{
    return QStringLiteral("message/rfc822");
}

namespace {

bool sameTypeIgnoringCase(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && Ascii::equalIgnoringCase(a.constData(), b.constData(), size_t(a.size()));
}

// Whether `node`'s type is `type`; any type matches an empty one.
bool hasType(Content *node, const QByteArray &type)
{
    return type.isEmpty() || sameTypeIgnoringCase(node->contentType(true)->mimeType(), type);
}

} // namespace

Content *Message::mainBodyPart(const QByteArray &type)
{
    // Down the first parts; an alternative offers each of its parts.
    Content *current = this;
    while (true) {
        Headers::ContentType *const ct = current->contentType(true);
        if (!ct->isMultipart()) {
            return hasType(current, type) ? current : nullptr;
        }
        const QVector<Content *> parts = current->contents();
        if (parts.isEmpty()) {
            return nullptr;
        }
        if (ct->isSubtype("alternative")) {
            for (Content *part : parts) {
                if (hasType(part, type)) {
                    return part;
                }
            }
            return nullptr;
        }
        current = parts.first();
    }
}

QByteArray Message::assembleHeaders()
{
    date(true);
    from(true);
    // A message carried inside another is written as it came: RFC 2045 asks
    // its head for a MIME-Version only when it claims MIME itself. A field
    // that already reads "1.0" (comments and all) stays as it stands.
    if (isTopLevel()) {
        Headers::MIMEVersion *const version = headerOfType<Headers::MIMEVersion>(true);
        if (version->as7BitString(false) != "1.0") {
            version->from7BitString(QByteArrayLiteral("1.0"));
        }
    }
    return Content::assembleHeaders();
}

} // namespace Velin
