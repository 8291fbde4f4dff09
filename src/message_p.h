#ifndef VELIN_MESSAGE_P_H
#define VELIN_MESSAGE_P_H

#include "content_p.h"

namespace Velin {

// A message, and a news article, keep the state of a node and nothing more.
class MessagePrivate : public ContentPrivate
{
};

class NewsArticlePrivate : public MessagePrivate
{
};

} // namespace Velin

#endif
