#ifndef VELIN_NEWSARTICLE_H
#define VELIN_NEWSARTICLE_H

#include "velin_export.h"

#include <Velin/headers.h>
#include <Velin/message.h>

namespace Velin {

class NewsArticlePrivate;

// A Usenet news article: a message with the accessors of the news fields.
class VELIN_EXPORT NewsArticle : public Message
{
public:
    // A new, empty article without a parent.
    NewsArticle();
    ~NewsArticle() override;

    // As the accessors of Message.
    Headers::Control *control(bool create = false);
    Headers::Newsgroups *newsgroups(bool create = false); // "Newsgroups", as control()
    Headers::FollowUpTo *followUpTo(bool create = false); // "Followup-To", as control()
    Headers::Lines *lines(bool create = false); // "Lines", as control()
    Headers::MailCopiesTo *mailCopiesTo(bool create = false); // "Mail-Copies-To", as control()
    Headers::Supersedes *supersedes(bool create = false); // "Supersedes", as control()

protected:
    // An article whose record `dd` (a subclass's) it takes over.
    explicit NewsArticle(NewsArticlePrivate *dd);

    // A "Lines" object exists first (appended empty, and then not written,
    // when missing); then the rules of a message apply.
    QByteArray assembleHeaders() override;

private:
    Q_DISABLE_COPY(NewsArticle)
    Q_DECLARE_PRIVATE(NewsArticle)
};

} // namespace Velin

#endif
