#ifndef VELIN_MESSAGE_H
#define VELIN_MESSAGE_H

#include "velin_export.h"

#include <Velin/content.h>
#include <Velin/headers.h>

#include <QByteArray>
#include <QString>

namespace Velin {

class MessagePrivate;

// A whole mail message: the root of a tree, or the message that a
// "message/rfc822" part holds (Content::bodyAsMessage()). It adds typed
// accessors for the message's own header fields, the rules its header block
// follows when it is assembled, and the search for the part that holds its
// text.
class VELIN_EXPORT Message : public Content
{
public:
    // A new, empty message without a parent.
    Message();
    ~Message() override;

    // The message's header fields. Each looks its field up by name, ignoring
    // ASCII case; with `create`, a missing one is appended empty at the end
    // of the header list.
    Headers::From *from(bool create = false);
    Headers::Sender *sender(bool create = false); // "Sender", as from()
    Headers::To *to(bool create = false); // "To", as from()
    Headers::Cc *cc(bool create = false); // "Cc", as from()
    Headers::Bcc *bcc(bool create = false); // "Bcc", as from()
    Headers::ReplyTo *replyTo(bool create = false); // "Reply-To", as from()
    Headers::Subject *subject(bool create = false); // "Subject", as from()
    Headers::Date *date(bool create = false); // "Date", as from()
    Headers::MessageID *messageID(bool create = false); // "Message-ID", as from()
    Headers::InReplyTo *inReplyTo(bool create = false); // "In-Reply-To", as from()
    Headers::References *references(bool create = false); // "References", as from()
    Headers::Organization *organization(bool create = false); // "Organization", as from()
    Headers::UserAgent *userAgent(bool create = false); // "User-Agent", as from()

    // The node that holds the message's main text. Single parts answer for
    // themselves; of a multipart the first part is followed down, and of a
    // "multipart/alternative" the first part of type `type` is taken (the
    // first part when `type` is empty). Types compare without regard to
    // ASCII case; null when nothing matches.
    Content *mainBodyPart(const QByteArray &type = QByteArray());

    // "message/rfc822": the type under which a message is carried inside
    // another.
    static QString mimeType();

protected:
    // A message whose record `dd` (a subclass's) it takes over.
    explicit Message(MessagePrivate *dd);

    // Before the header block is built, "Date" and "From" objects exist
    // (added empty, and then not written, when missing), and a top-level
    // message states "MIME-Version: 1.0": a field that reads otherwise is
    // rewritten in its place, a missing one is appended. A message carried
    // inside another keeps its header block as it came.
    QByteArray assembleHeaders() override;

private:
    Q_DISABLE_COPY(Message)
    Q_DECLARE_PRIVATE(Message)
};

} // namespace Velin

#endif
