/*
 * Implements one node of a MIME tree, together with the private record that holds its raw head and
 * body, its header objects, its listed children and an optional encapsulated message. Setting
 * content only splits the bytes into head and body; header objects are a separate list, searched
 * by name and created on request. A node owns its headers and listed children, but shares its
 * message through a counted pointer. Parent pointers are plain back links, so each path that
 * deletes or hands over a node must keep them in step.
 */
#include "Velin/content.h"

#include "Velin/header_parsing.h"
#include "Velin/headers.h"
#include "ascii_p.h"
#include "content_p.h"
#include "encoding_p.h"

#include <utility>

namespace Velin {

// --- Private record ----------------------------------------------------------

void ContentPrivate::deleteTrees(QVector<Content *> nodes)
{
    // Level by level, in list order: each node's children are taken over
    // before the node goes, so no destructor has children of its own left
    // to delete.
    for (int i = 0; i < nodes.size(); ++i) {
        Content *const node = nodes.at(i);
        if (!node) {
            continue;
        }
        ContentPrivate *const d = get(node);
        for (Content *child : qAsConst(d->childContents)) {
            if (child) {
                get(child)->parent = nullptr;
            }
        }
        // The list grows while the loop runs, and the loop reads its size again each round, so
        // grandchildren get their turn later. With A holding B and C, the list [A] becomes [A, B,
        // C]. Null entries may come along and are skipped above.
        nodes += d->childContents;
        d->childContents.clear();
        d->parent = nullptr;
        delete node;
    }
}

ContentPrivate::~ContentPrivate()
{
    deleteChildren();
    releaseMessage();
}

void ContentPrivate::deleteChildren()
{
    // The children move to a local list first, so this record already lists none of them while
    // they are being destroyed.
    QVector<Content *> children;
    children.swap(childContents);
    for (Content *child : qAsConst(children)) {
        if (child) {
            get(child)->parent = nullptr;
        }
    }
    deleteTrees(children);
}

void ContentPrivate::deleteHeaders()
{
    QVector<Headers::Base *> list;
    // Emptied through edit(), the route lookUpTyped() expects of list changes; otherwise its
    // remembered pointers could outlive the headers deleted next.
    list.swap(headers.edit());
    qDeleteAll(list);
}

namespace {

template <typename T>
T *firstOfType(const QVector<Headers::Base *> &list)
{
    for (Headers::Base *h : list) {
        if (h->is(T::staticType())) {
            // A header that carries the name but is of another class is passed over, and the
            // search goes on.
            if (T *typed = dynamic_cast<T *>(h)) {
                return typed;
            }
        }
    }
    return nullptr;
}

// Whether a header whose type() is `own` is one that is(name) asks for.
bool isNamed(const char *own, const char *name)
{
    // Equal pointers settle it without reading the names, and make two null names equal. A null
    // `own` never reaches the byte comparison.
    return own == name || (own && Ascii::equalIgnoringCase(own, name));
}

} // namespace

void HeaderList::lookUpTyped() const
{
    if (typedKnown) {
        // A change that bypassed edit() would show here.
        Q_ASSERT(firstContentType == firstOfType<Headers::ContentType>(list));
        Q_ASSERT(firstTransferEncoding == firstOfType<Headers::ContentTransferEncoding>(list));
        return;
    }
    // One pass for both, each header's type() asked for once.
    const char *const typeName = Headers::ContentType::staticType();
    const char *const encodingName = Headers::ContentTransferEncoding::staticType();
    Headers::ContentType *type = nullptr;
    Headers::ContentTransferEncoding *encoding = nullptr;
    for (Headers::Base *h : list) {
        const char *const own = h->type();
        if (!type && isNamed(own, typeName)) {
            // If the cast fails, `type` stays null and a later header of that name can still be
            // taken, which matches what firstOfType() finds in the assertions.
            type = dynamic_cast<Headers::ContentType *>(h);
        } else if (!encoding && isNamed(own, encodingName)) {
            encoding = dynamic_cast<Headers::ContentTransferEncoding *>(h);
        }
        if (type && encoding) {
            break;
        }
    }
    firstContentType = type;
    firstTransferEncoding = encoding;
    // Set even when nothing was found, so that a missing header is remembered too and not searched
    // for again.
    typedKnown = true;
}

Headers::ContentType *HeaderList::contentType() const
{
    lookUpTyped();
    return firstContentType;
}

Headers::ContentTransferEncoding *HeaderList::contentTransferEncoding() const
{
    lookUpTyped();
    return firstTransferEncoding;
}

void ContentPrivate::handMessageTo(Content *owner, ContentPrivate *target)
{
    if (!encapsulatedMessage) {
        return;
    }
    // The exchange empties this record before the target attaches the message. If the pointer
    // stayed here, destroying this record would run releaseMessage() and clear the parent that the
    // target had just set.
    target->attachMessage(owner, std::exchange(encapsulatedMessage, {}));
}

void ContentPrivate::attachMessage(Content *owner, QSharedPointer<Message> message)
{
    // The former message must lose its link to this node before its pointer is overwritten.
    releaseMessage();
    encapsulatedMessage = std::move(message);
    if (Content *const node = messageNode()) {
        get(node)->parent = owner;
        get(node)->sharedMessage = true;
    }
}

void ContentPrivate::releaseMessage()
{
    // Other holders may keep the message alive; it is no longer below us.
    if (Content *const node = messageNode()) {
        get(node)->parent = nullptr;
    }
    // Drops only this node's reference; the message is deleted here only if no one else holds it.
    encapsulatedMessage.reset();
}

void ContentPrivate::setContent(const QByteArray &content)
{
    HeaderParsing::extractHeaderAndBody(content, head, body);
    noteSplitLF();
}

void ContentPrivate::noteSplitLF()
{
    // Only a body after a head gets the extra LF, and then it starts with two.
    bodyHasSplitLF = !head.isEmpty() && body.startsWith("\n\n");
}

void ContentPrivate::setPayloadBody(const QByteArray &payload)
{
    body = payload;
    // The flag describes the body it was computed for. A payload may itself start with two LFs,
    // and payloadBody() must then not cut one off.
    bodyHasSplitLF = false;
}

QByteArray ContentPrivate::payloadBody() const
{
    // After a split with a head, the body "\n\nHi" gives "\nHi", while "\nHi" is returned whole
    // because it sets no flag.
    return bodyHasSplitLF ? body.mid(1) : body;
}

// --- Construction ------------------------------------------------------------

Content::Content(Content *parent)
    : Content(new ContentPrivate, parent)
{
}

Content::Content(ContentPrivate *dd, Content *parent)
    : d_ptr(dd)
{
    // The parent is only recorded here; the new node does not enter its list of children. The
    // record `dd` now belongs to this node.
    d_ptr->parent = parent;
}

Content::~Content()
{
    Q_D(Content);
    d->deleteHeaders();
    // The parent is not told: its pointer may be stale (a parent set only
    // through the constructor, or children handed over by
    // clearContents(false)). A listed child leaves with removeContent().
    delete d;
    d_ptr = nullptr;
}

QByteArray Content::defaultCharset()
{
    return libraryDefaultCharset();
}

// --- Raw bytes ---------------------------------------------------------------

QByteArray Content::head() const
{
    return d_func()->head;
}

void Content::setHead(const QByteArray &head)
{
    Q_D(Content);
    d->head = head;
    if (!d->head.endsWith('\n')) {
        d->head += '\n';
    }
}

// Gives the stored bytes, including the extra LF that payloadBody() leaves out.
QByteArray Content::body() const
{
    return d_func()->body;
}

void Content::setBody(const QByteArray &body)
{
    d_func()->setPayloadBody(body);
}

QByteArray Content::preamble() const
{
    return d_func()->preamble;
}

void Content::setPreamble(const QByteArray &preamble)
{
    d_func()->preamble = preamble;
}

QByteArray Content::epilogue() const
{
    return d_func()->epilogue;
}

void Content::setEpilogue(const QByteArray &epilogue)
{
    d_func()->epilogue = epilogue;
}

void Content::setContent(const QByteArray &content)
{
    d_func()->setContent(content);
}

void Content::setFrozen(bool frozen)
{
    d_func()->frozen = frozen;
}

bool Content::isFrozen() const
{
    return d_func()->frozen;
}

// --- Clearing ----------------------------------------------------------------

void Content::clear()
{
    Q_D(Content);
    d->deleteHeaders();
    clearContents(true);
    // Cleared directly, since setHead() would turn an empty head into a lone LF, and hasContent()
    // would then report content.
    d->head.clear();
    d->setPayloadBody(QByteArray());
}

void Content::clearContents(bool del)
{
    Q_D(Content);
    if (del) {
        d->deleteChildren();
    } else {
        // The children live on and still name this node as their parent, though it no longer lists
        // them. Deleting them is now up to the caller.
        d->childContents.clear();
    }
    d->releaseMessage();
}

bool Content::hasContent() const
{
    Q_D(const Content);
    return !d->head.isEmpty() || !d->body.isEmpty() || !contents().isEmpty();
}

// --- The tree ----------------------------------------------------------------

Content *Content::parent() const
{
    return d_func()->parent;
}

QVector<Content *> Content::contents() const
{
    Q_D(const Content);
    // An encapsulated message hides any listed children and appears as the only child, so walks
    // over the tree enter it.
    if (Content *const message = d->messageNode()) {
        return {message};
    }
    return d->childContents;
}

Content *Content::topLevel() const
{
    const Content *node = this;
    // The parent of an encapsulated message is the node that holds it, so the climb from inside
    // leads out to the enclosing message.
    while (node->parent()) {
        node = node->parent();
    }
    return const_cast<Content *>(node);
}

bool Content::isTopLevel() const
{
    return !d_func()->parent;
}

bool Content::bodyIsMessage() const
{
    // Looked up without being created; parameters do not count.
    const Headers::ContentType *ct = const_cast<Content *>(this)->contentType(false);
    return ct && ct->isMimeType("message/rfc822");
}

QSharedPointer<Message> Content::bodyAsMessage()
{
    // The type is asked every time: a node whose type changed after parsing
    // does not hand out its message as its body any more.
    return bodyIsMessage() ? d_func()->encapsulatedMessage : QSharedPointer<Message>();
}

// --- Header objects ----------------------------------------------------------

Headers::Base *Content::headerByType(const char *type) const
{
    Q_D(const Content);
    for (Headers::Base *h : d->headers) {
        if (h->is(type)) {
            return h;
        }
    }
    return nullptr;
}

QVector<Headers::Base *> Content::headersByType(const char *type) const
{
    Q_D(const Content);
    QVector<Headers::Base *> result;
    for (Headers::Base *h : d->headers) {
        if (h->is(type)) {
            result.append(h);
        }
    }
    return result;
}

QVector<Headers::Base *> Content::headers() const
{
    return d_func()->headers.items();
}

bool Content::hasHeader(const char *type) const
{
    return headerByType(type) != nullptr;
}

void Content::appendHeader(Headers::Base *h)
{
    Q_D(Content);
    // A header listed twice would be deleted twice by deleteHeaders(). Another header of the same
    // name is accepted, unlike in setHeader().
    if (h && !d->headers.items().contains(h)) {
        d->headers.edit().append(h);
    }
}

bool Content::removeHeader(const char *type)
{
    Q_D(Content);
    for (int i = 0; i < d->headers.size(); ++i) {
        if (d->headers.at(i)->is(type)) {
            // Only the first match goes, and it is deleted, so pointers to it become invalid.
            // Later headers of the same name stay.
            delete d->headers.edit().takeAt(i);
            return true;
        }
    }
    return false;
}

void Content::setHeader(Headers::Base *h)
{
    Q_D(Content);
    if (!h) {
        return;
    }
    const int present = d->headers.items().indexOf(h);
    if (present >= 0) {
        // A header already listed is taken out without being deleted, because removeHeader() could
        // delete the very object to be appended. Either way it ends up last: setting a new B on
        // [A, B, C] gives [A, C, B].
        d->headers.edit().remove(present);
    } else {
        removeHeader(h->type());
    }
    d->headers.edit().append(h);
}

namespace {

// What headerOfType() does for `found`, which the list gave.
template <typename T>
T *foundOrCreated(Content *node, T *found, bool create)
{
    if (found || !create) {
        return found;
    }
    T *const created = new T;
    // The node owns the new header from here on, and the caller must not delete it.
    node->appendHeader(created);
    return created;
}

} // namespace

Headers::ContentType *Content::contentType(bool create)
{
    // Answered from the lookup remembered in HeaderList, so repeated calls do not scan the headers
    // again while the list is unchanged.
    return foundOrCreated(this, d_func()->headers.contentType(), create);
}

Headers::ContentTransferEncoding *Content::contentTransferEncoding(bool create)
{
    return foundOrCreated(this, d_func()->headers.contentTransferEncoding(), create);
}

Headers::ContentDisposition *Content::contentDisposition(bool create)
{
    return headerOfType<Headers::ContentDisposition>(create);
}

Headers::ContentDescription *Content::contentDescription(bool create)
{
    return headerOfType<Headers::ContentDescription>(create);
}

Headers::ContentLocation *Content::contentLocation(bool create)
{
    return headerOfType<Headers::ContentLocation>(create);
}

Headers::ContentID *Content::contentID(bool create)
{
    return headerOfType<Headers::ContentID>(create);
}

} // namespace Velin
