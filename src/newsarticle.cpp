/*
 * Gives a news article access to header fields beyond those of a message, each looked up by its
 * type through headerOfType(), and extends head assembly.
 */
#include "Velin/newsarticle.h"

#include "Velin/headers.h"
#include "message_p.h"

namespace Velin {

NewsArticle::NewsArticle()
    : NewsArticle(new NewsArticlePrivate)
{
}

// Passes the private object up to Message, so a single one serves every level of the class.
NewsArticle::NewsArticle(NewsArticlePrivate *dd)
    : Message(dd)
{
}

NewsArticle::~NewsArticle() = default;

Headers::Control *NewsArticle::control(bool create)
{
    return headerOfType<Headers::Control>(create);
}

Headers::Newsgroups *NewsArticle::newsgroups(bool create)
{
    return headerOfType<Headers::Newsgroups>(create);
}

Headers::FollowUpTo *NewsArticle::followUpTo(bool create)
{
    return headerOfType<Headers::FollowUpTo>(create);
}

Headers::Lines *NewsArticle::lines(bool create)
{
    return headerOfType<Headers::Lines>(create);
}

Headers::MailCopiesTo *NewsArticle::mailCopiesTo(bool create)
{
    return headerOfType<Headers::MailCopiesTo>(create);
}

Headers::Supersedes *NewsArticle::supersedes(bool create)
{
    return headerOfType<Headers::Supersedes>(create);
}

QByteArray NewsArticle::assembleHeaders()
{
    // Called for its effect, before the base class adds its own required fields and assembles the
    // head.
    lines(true);
    return Message::assembleHeaders();
}

} // namespace Velin
