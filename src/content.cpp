#include "Velin/content.h"

#include "Velin/header_parsing.h"
#include "Velin/headers.h"
#include "Velin/util.h"
#include "codecs/textcodec_p.h"
#include "codecs/velincodecs.h"
#include "content_p.h"
#include "encoding_p.h"
#include "header_parsing_p.h"
#include "parsers_p.h"

#include <QTextCodec>

#include <algorithm>
#include <memory>

namespace Velin {

namespace {

// Whether `ancestor` is `node` or lies above it.
bool isSelfOrAncestor(const Content *ancestor, const Content *node)
{
    for (const Content *n = node; n; n = n->parent()) {
        if (n == ancestor) {
            return true;
        }
    }
    return false;
}

// The number of levels above `node`.
int nestingDepth(const Content *node)
{
    int depth = 0;
    for (const Content *n = node->parent(); n; n = n->parent()) {
        ++depth;
    }
    return depth;
}

// Puts the head and the encoded body of an entity together: an empty line
// separates them unless one of them already provides it. An entity without
// a head always starts with that empty line, which is what marks it as
// headless when it is read back; a body that itself began with empty lines
// keeps them all.
QByteArray joinHeadAndBody(QByteArray head, const QByteArray &body)
{
    const bool separated = !head.isEmpty()
        && (head.endsWith("\n\n") || body.startsWith("\n\n")
            || (head.endsWith('\n') && body.startsWith('\n')));
    if (!separated) {
        head += '\n';
    }
    head += body;
    return head;
}

// CR LF at every line end: every LF that has no CR before it gets one.
QByteArray toCrLf(const QByteArray &text)
{
    int bareLFs = 0;
    for (int i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) {
        if (i == 0 || text.at(i - 1) != '\r') {
            ++bareLFs;
        }
    }
    if (bareLFs == 0) {
        return text;
    }
    QByteArray result;
    result.reserve(text.size() + bareLFs);
    const char *const begin = text.constData();
    const char *const end = begin + text.size();
    const char *copied = begin;
    for (const char *lf = static_cast<const char *>(memchr(copied, '\n', end - copied)); lf;
         lf = static_cast<const char *>(memchr(lf + 1, '\n', end - lf - 1))) {
        if (lf == begin || lf[-1] != '\r') {
            result.append(copied, int(lf - copied));
            result.append("\r\n", 2);
            copied = lf + 1;
        }
        if (lf + 1 == end) {
            break;
        }
    }
    result.append(copied, int(end - copied));
    return result;
}

// Whether `field` may stand in a header block as it is: it starts with its
// name (white space first would join it to the field before or leave an
// empty line), every LF starts a continuation line (a blank or a tab follows
// it), every CR ends a line (an LF follows it, or it is the field's last
// byte) and there is no NUL.
bool isSafeField(const QByteArray &field)
{
    const int n = field.size();
    if (n == 0 || HeaderParsing::isWhiteSpace(field.at(0))) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        const char c = field.at(i);
        const char next = i + 1 < n ? field.at(i + 1) : '\0';
        if (c == '\0' || (c == '\n' && next != ' ' && next != '\t')
            || (c == '\r' && next != '\n' && i + 1 < n)) {
            return false;
        }
    }
    return true;
}

// One assembled field as it may stand in a header block. Values set through
// the API or decoded from the input may hold CR, LF or NUL; written raw they
// could start a new field or end the header block. Here NULs go, a CR LF
// becomes an LF and any other CR inside the field a blank, white space
// before the name and empty lines go, and every other line after the first
// begins with a blank. A safe field comes back unchanged; an empty result
// is not written.
QByteArray safeFieldLines(const QByteArray &field)
{
    if (isSafeField(field)) {
        return field;
    }
    QByteArray cleaned;
    cleaned.reserve(field.size());
    const int n = field.size();
    for (int i = 0; i < n; ++i) {
        const char c = field.at(i);
        if (c == '\0') {
            continue;
        }
        if (c == '\r' && i + 1 < n) {
            int next = i + 1;
            while (next < n && field.at(next) == '\0') {
                ++next;
            }
            if (next < n && field.at(next) == '\n') {
                continue; // CR LF: the LF alone stays
            }
            if (next < n) {
                cleaned += ' ';
                continue;
            }
        }
        cleaned += c;
    }
    int start = 0;
    while (start < cleaned.size() && HeaderParsing::isWhiteSpace(cleaned.at(start))) {
        ++start;
    }
    const QList<QByteArray> lines = cleaned.mid(start).split('\n');
    QByteArray result = lines.first();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line.isEmpty()) {
            continue;
        }
        result += '\n';
        if (line.at(0) != ' ' && line.at(0) != '\t') {
            result += ' ';
        }
        result += line;
    }
    return result;
}

// The encoded body of a node before its children: the frozen bytes, or the
// transfer-encoded body.
QByteArray encodedOwnBody(Content *node, const QByteArray &body)
{
    if (body.isEmpty()) {
        return QByteArray();
    }
    Headers::ContentTransferEncoding *const cte = node->contentTransferEncoding(true);
    if (!cte->needToEncode()) {
        return body;
    }
    if (cte->encoding() == Headers::EncodingQuotedPrintable) {
        return VelinCodecs::quotedPrintableEncode(body, false);
    }
    QByteArray result;
    VelinCodecs::base64Encode(body, result, true);
    result += '\n';
    return result;
}

// The boundary of a container, made up when the content type has none, so
// that the delimiter lines are never "--" alone.
QByteArray ensureBoundary(Content *node)
{
    Headers::ContentType *const ct = node->contentType(true);
    QByteArray boundary = ct->boundary();
    if (boundary.isEmpty()) {
        boundary = multiPartBoundary();
        ct->setBoundary(boundary);
    }
    return boundary;
}

// The text codec for `node`'s charset; the locale's codec, which then
// becomes the node's charset, when the charset has none.
QTextCodec *codecForNode(Content *node)
{
    Headers::ContentType *const ct = node->contentType(true);
    QTextCodec *codec = VelinCodecs::textCodecForName(ct->charset());
    if (!codec) {
        codec = QTextCodec::codecForLocale();
        ct->setCharset(codec->name());
    }
    return codec;
}

QByteArray decodeBase64Body(const QByteArray &body)
{
    const VelinCodecs::Codec *const codec = VelinCodecs::Codec::codecForName("base64");
    QByteArray result(codec->maxDecodedSizeFor(body.size(), VelinCodecs::NewlineLF),
                      Qt::Uninitialized);
    const std::unique_ptr<VelinCodecs::Decoder> decoder(
        codec->makeDecoder(VelinCodecs::NewlineLF));
    const char *source = body.constData();
    char *target = result.data();
    decoder->decode(source, source + body.size(), target, result.constData() + result.size());
    result.truncate(int(target - result.constData()));
    return result;
}

void chopOneLF(QByteArray &bytes)
{
    if (bytes.endsWith('\n')) {
        bytes.chop(1);
    }
}

// Whether the old parent of `child` would merge its last remaining child,
// `survivor`, into itself (deleting `survivor`) when `child` leaves it.
bool leavingCollapsesInto(const Content *child, const Content *survivor)
{
    const Content *const oldParent = child->parent();
    if (!oldParent || !survivor) {
        return false;
    }
    const QVector<Content *> siblings = oldParent->contents();
    if (!siblings.contains(const_cast<Content *>(child))) {
        return false;
    }
    int remaining = 0;
    bool survivorRemains = false;
    for (Content *sibling : siblings) {
        if (sibling != child) {
            ++remaining;
            survivorRemains = survivorRemains || sibling == survivor;
        }
    }
    return remaining == 1 && survivorRemains;
}

} // namespace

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
    list.swap(headers);
    qDeleteAll(list);
}

void ContentPrivate::handMessageTo(Content *owner, ContentPrivate *target)
{
    if (!messageNode) {
        return;
    }
    target->attachMessage(owner, encapsulatedMessage, messageNode);
    messageNode = nullptr;
    encapsulatedMessage.reset();
}

void ContentPrivate::attachMessage(Content *owner, const QSharedPointer<Message> &message,
                                   Content *node)
{
    releaseMessage();
    encapsulatedMessage = message;
    messageNode = message ? node : nullptr;
    if (messageNode) {
        get(messageNode)->parent = owner;
        get(messageNode)->sharedMessage = true;
    }
}

void ContentPrivate::releaseMessage()
{
    if (messageNode) {
        get(messageNode)->parent = nullptr;
    }
    messageNode = nullptr;
    encapsulatedMessage.reset();
}

// --- Construction ------------------------------------------------------------

Content::Content(Content *parent)
    : d_ptr(new ContentPrivate)
{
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
    static const QByteArray charset = internCharsetName(QByteArrayLiteral("ISO-8859-1"));
    return charset;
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

QByteArray Content::body() const
{
    return d_func()->body;
}

void Content::setBody(const QByteArray &body)
{
    d_func()->body = body;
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
    Q_D(Content);
    HeaderParsing::extractHeaderAndBody(content, d->head, d->body);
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
    d->head.clear();
    d->body.clear();
}

void Content::clearContents(bool del)
{
    Q_D(Content);
    if (del) {
        d->deleteChildren();
    } else {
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
    if (d->messageNode) {
        return {d->messageNode};
    }
    return d->childContents;
}

Content *Content::topLevel() const
{
    const Content *node = this;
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
    return d_func()->headers;
}

bool Content::hasHeader(const char *type) const
{
    return headerByType(type) != nullptr;
}

void Content::appendHeader(Headers::Base *h)
{
    Q_D(Content);
    if (h && !d->headers.contains(h)) {
        d->headers.append(h);
    }
}

bool Content::removeHeader(const char *type)
{
    Q_D(Content);
    for (int i = 0; i < d->headers.size(); ++i) {
        if (d->headers.at(i)->is(type)) {
            delete d->headers.takeAt(i);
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
    const int present = d->headers.indexOf(h);
    if (present >= 0) {
        d->headers.remove(present);
    } else {
        removeHeader(h->type());
    }
    d->headers.append(h);
}

Headers::ContentType *Content::contentType(bool create)
{
    return headerOfType<Headers::ContentType>(create);
}

Headers::ContentTransferEncoding *Content::contentTransferEncoding(bool create)
{
    return headerOfType<Headers::ContentTransferEncoding>(create);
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

// --- Editing -----------------------------------------------------------------

void Content::addContent(Content *child, bool atFront)
{
    Q_D(Content);
    // Only a node whose parent is this one can be in the list: fresh children
    // skip the scan, so adding many parts stays linear.
    if (!child || (child->parent() == this && d->childContents.contains(child))
        || isSelfOrAncestor(child, this)
        || child->d_ptr->sharedMessage || leavingCollapsesInto(child, this)) {
        return;
    }
    if (d->childContents.isEmpty() && !contentType(true)->isMultipart()) {
        Content *const main = new Content(this);
        const QVector<Headers::Base *> list = d->headers;
        for (Headers::Base *h : list) {
            if (h->isMimeHeader()) {
                d->headers.removeOne(h);
                main->setHeader(h);
            }
        }
        main->contentType(true)->setCategory(Headers::CategoryMixedChild);
        main->d_ptr->body = d->body;
        d->body.clear();
        // An encapsulated message goes with the body it came from.
        d->handMessageTo(main, main->d_ptr);
        d->childContents.append(main);
        Headers::ContentType *const ct = contentType(true);
        ct->setMimeType("multipart/mixed");
        ct->setBoundary(multiPartBoundary());
        ct->setCategory(Headers::CategoryMultipart);
        Headers::ContentTransferEncoding *const cte = contentTransferEncoding(true);
        cte->setEncoding(Headers::Encoding7Bit);
        cte->setDecoded(true);
    }
    if (atFront) {
        d->childContents.prepend(child);
    } else {
        d->childContents.append(child);
    }
    Content *const oldParent = child->parent();
    if (oldParent != this) {
        if (oldParent && oldParent->d_ptr->childContents.contains(child)) {
            oldParent->removeContent(child, false);
        }
        child->d_ptr->parent = this;
    }
}

void Content::removeContent(Content *child, bool deleteChild)
{
    Q_D(Content);
    if (!child || !d->childContents.contains(child)) {
        return;
    }
    d->childContents.removeAll(child);
    child->d_ptr->parent = nullptr;
    if (deleteChild) {
        ContentPrivate::deleteTrees({child});
    }
    if (d->childContents.size() != 1) {
        return;
    }
    // One child left: this node becomes that child, which goes.
    Content *const survivor = d->childContents.takeFirst();
    ContentPrivate *const s = survivor->d_ptr;
    // The container's MIME fields described the container, which goes: a
    // survivor without a "Content-Type" must not be left a multipart leaf.
    for (int i = d->headers.size() - 1; i >= 0; --i) {
        if (d->headers.at(i)->isMimeHeader()) {
            delete d->headers.takeAt(i);
        }
    }
    const QVector<Headers::Base *> taken = s->headers;
    s->headers.clear();
    for (Headers::Base *h : taken) {
        setHeader(h);
    }
    d->body = s->body;
    // Its own children, or its encapsulated message, come along.
    if (!s->childContents.isEmpty()) {
        d->childContents = s->childContents;
        s->childContents.clear();
        for (Content *grandChild : qAsConst(d->childContents)) {
            grandChild->d_ptr->parent = this;
        }
        d->preamble = s->preamble;
        d->epilogue = s->epilogue;
    }
    s->handMessageTo(this, d);
    ContentPrivate::deleteTrees({survivor});
}

void Content::replaceContent(Content *oldChild, Content *newChild)
{
    Q_D(Content);
    if (!oldChild || !newChild || !d->childContents.contains(oldChild) || oldChild == newChild
        || isSelfOrAncestor(newChild, this) || newChild->d_ptr->sharedMessage) {
        return;
    }
    if (d->childContents.contains(newChild)) {
        // Already a child: it just moves to the end.
        d->childContents.removeAll(newChild);
    } else if (newChild->parent()) {
        // Take it out of its former place first: it may lie below oldChild,
        // which goes next. Leaving must not merge the old parent into us.
        if (leavingCollapsesInto(newChild, this)) {
            return;
        }
        newChild->parent()->removeContent(newChild, false);
    }
    d->childContents.removeAll(oldChild);
    oldChild->d_ptr->parent = nullptr;
    ContentPrivate::deleteTrees({oldChild});
    d->childContents.append(newChild);
    newChild->d_ptr->parent = this;
}

void Content::setParent(Content *newParent)
{
    Q_D(Content);
    if (newParent == d->parent) {
        // Already there; a node only recorded as a child joins the list.
        if (newParent && !newParent->contents().isEmpty()
            && !newParent->contents().contains(this)) {
            newParent->addContent(this, false);
        }
        return;
    }
    if (isSelfOrAncestor(this, newParent) || d->sharedMessage
        || leavingCollapsesInto(this, newParent)) {
        return;
    }
    if (d->parent && d->parent->contents().contains(this)) {
        d->parent->removeContent(this, false);
    }
    d->parent = newParent;
    if (newParent && !newParent->contents().isEmpty() && !newParent->contents().contains(this)) {
        newParent->addContent(this, false);
    }
}

Content *Content::content(const ContentIndex &path) const
{
    ContentIndex rest = path;
    const Content *node = this;
    while (rest.isValid()) {
        const unsigned int number = rest.pop();
        const QVector<Content *> children = node->contents();
        if (number == 0 || number > unsigned(children.size())) {
            return nullptr;
        }
        node = children.at(int(number - 1));
    }
    return const_cast<Content *>(node);
}

ContentIndex Content::indexForContent(Content *target) const
{
    // Walking up from the target gives the one path down to it.
    ContentIndex result;
    if (!target || target == this) {
        return result;
    }
    for (const Content *node = target; node != this;) {
        const Content *const up = node->parent();
        const int position = up ? up->contents().indexOf(const_cast<Content *>(node)) : -1;
        if (position < 0) {
            return ContentIndex();
        }
        result.push(unsigned(position + 1));
        node = up;
    }
    return result;
}

ContentIndex Content::index() const
{
    return topLevel()->indexForContent(const_cast<Content *>(this));
}

Content *Content::textContent()
{
    QVector<Content *> pending{this};
    while (!pending.isEmpty()) {
        Content *const node = pending.takeLast();
        if (node->contentType(true)->isText()) {
            return node;
        }
        const QVector<Content *> children = node->contents();
        for (int i = children.size() - 1; i >= 0; --i) {
            pending.append(children.at(i));
        }
    }
    return nullptr;
}

// --- Output ------------------------------------------------------------------

QByteArray Content::assembleHeaders()
{
    Q_D(Content);
    QByteArray result;
    for (const Headers::Base *h : qAsConst(d->headers)) {
        if (h->isEmpty()) {
            continue;
        }
        const QByteArray field = safeFieldLines(foldHeader(h->as7BitString(true)));
        if (!field.isEmpty()) {
            result += field;
            result += '\n';
        }
    }
    return result;
}

void Content::assemble()
{
    QVector<Content *> pending{this};
    while (!pending.isEmpty()) {
        Content *const node = pending.takeLast();
        ContentPrivate *const d = node->d_ptr;
        if (d->frozen) {
            continue; // its head and everything below stay as parsed
        }
        if (!d->childContents.isEmpty()) {
            ensureBoundary(node);
        }
        d->head = node->assembleHeaders();
        const QVector<Content *> children = node->contents();
        for (int i = children.size() - 1; i >= 0; --i) {
            pending.append(children.at(i));
        }
    }
}

namespace {

// One node whose encoded body is being put together.
struct EncodingFrame {
    Content *node;
    QByteArray body;
    QVector<Content *> children; // still to be written, in order
    int next = 0;
    QByteArray delimiter; // "\n--boundary" for a container, else empty
};

EncodingFrame startEncoding(Content *node)
{
    ContentPrivate *const d = ContentPrivate::get(node);
    EncodingFrame frame{node, QByteArray(), {}, 0, QByteArray()};
    if (d->frozen) {
        frame.body = d->savedRawBody.isEmpty() ? d->body : d->savedRawBody;
        return frame;
    }
    if (d->messageNode && node->bodyIsMessage()) {
        frame.children = {d->messageNode};
        return frame;
    }
    frame.body = encodedOwnBody(node, d->body);
    if (!d->childContents.isEmpty()) {
        frame.delimiter = "\n--" + ensureBoundary(node);
        frame.body += d->preamble;
        frame.children = d->childContents;
    }
    return frame;
}

// The encoded body of `top`, walking the subtree with an explicit stack.
QByteArray encodeBodyTree(Content *top)
{
    QVector<EncodingFrame> stack;
    stack.append(startEncoding(top));
    while (true) {
        EncodingFrame &frame = stack.last();
        if (frame.next < frame.children.size()) {
            Content *const child = frame.children.at(frame.next++);
            if (!frame.delimiter.isEmpty()) {
                frame.body += frame.delimiter;
                frame.body += '\n';
            }
            stack.append(startEncoding(child));
            continue;
        }
        if (!frame.delimiter.isEmpty()) {
            frame.body += frame.delimiter;
            frame.body += "--\n";
            frame.body += ContentPrivate::get(frame.node)->epilogue;
        }
        if (stack.size() == 1) {
            return frame.body;
        }
        const QByteArray entity = joinHeadAndBody(ContentPrivate::get(frame.node)->head, frame.body);
        stack.removeLast();
        stack.last().body += entity;
    }
}

} // namespace

QByteArray Content::encodedBody()
{
    return encodeBodyTree(this);
}

QByteArray Content::encodedContent(bool asCrLf)
{
    const QByteArray entity = joinHeadAndBody(d_func()->head, encodedBody());
    return asCrLf ? toCrLf(entity) : entity;
}

// --- Payload -----------------------------------------------------------------

QByteArray Content::decodedContent()
{
    Q_D(Content);
    Headers::ContentTransferEncoding *const cte = contentTransferEncoding(true);
    if (d->body.isEmpty()) {
        return QByteArray();
    }
    if (cte->isDecoded()) {
        return d->body;
    }
    QByteArray result;
    switch (cte->encoding()) {
    case Headers::EncodingQuotedPrintable:
        result = VelinCodecs::quotedPrintableDecode(d->body);
        chopOneLF(result);
        break;
    case Headers::EncodingBase64:
        result = decodeBase64Body(d->body);
        break;
    case Headers::EncodingUuencode:
        VelinCodecs::uudecode(d->body, result);
        break;
    case Headers::EncodingBinary:
        result = d->body;
        break;
    default:
        result = d->body;
        chopOneLF(result);
        break;
    }
    return result;
}

namespace {

// Output never uuencodes: a decoded body labelled x-uuencode would go out
// raw under that label and read back as nothing. Such a body is labelled
// 7bit or 8bit instead.
void dropUuencodeLabel(Headers::ContentTransferEncoding *cte, const QByteArray &body)
{
    if (cte->encoding() != Headers::EncodingUuencode) {
        return;
    }
    const bool eightBit = std::any_of(body.cbegin(), body.cend(),
                                      HeaderParsing::isEightBit);
    cte->setEncoding(eightBit ? Headers::Encoding8Bit : Headers::Encoding7Bit);
}

} // namespace

bool ContentPrivate::decodeText(Content *node)
{
    if (!node->contentType(true)->isText()) {
        return false;
    }
    Headers::ContentTransferEncoding *const cte = node->contentTransferEncoding(true);
    if (cte->isDecoded()) {
        return true;
    }
    switch (cte->encoding()) {
    case Headers::EncodingQuotedPrintable:
        body = VelinCodecs::quotedPrintableDecode(body);
        break;
    case Headers::EncodingBase64:
        body = VelinCodecs::base64Decode(body);
        break;
    case Headers::EncodingUuencode:
        body = VelinCodecs::uudecode(body);
        break;
    default:
        break;
    }
    if (!body.endsWith('\n')) {
        body += '\n';
    }
    dropUuencodeLabel(cte, body);
    cte->setDecoded(true);
    return true;
}

QString Content::decodedText(bool trimSpaces, bool dropNewlines)
{
    Q_D(Content);
    if (!d->decodeText(this)) {
        return QString();
    }
    QString text = VelinCodecs::textToUnicode(codecForNode(this), d->body.constData(), d->body.size());
    if (trimSpaces) {
        int length = text.size();
        while (length > 0 && text.at(length - 1).isSpace()) {
            --length;
        }
        text.truncate(length);
    } else if (dropNewlines) {
        int length = text.size();
        while (length > 0 && text.at(length - 1) == QLatin1Char('\n')) {
            --length;
        }
        text.truncate(length);
    } else if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

void Content::fromUnicodeString(const QString &s)
{
    Q_D(Content);
    d->body = codecForNode(this)->fromUnicode(s);
    Headers::ContentTransferEncoding *const cte = contentTransferEncoding(true);
    dropUuencodeLabel(cte, d->body);
    cte->setDecoded(true);
}

void Content::changeEncoding(Headers::contentEncoding e)
{
    Q_D(Content);
    Headers::ContentTransferEncoding *const cte = contentTransferEncoding(true);
    // Output cannot uuencode, so a body is never switched to it.
    if (cte->encoding() == e || e == Headers::EncodingUuencode) {
        return;
    }
    if (d->decodeText(this)) {
        cte->setEncoding(e);
        return;
    }
    if (e == Headers::EncodingBase64) {
        QByteArray encoded;
        VelinCodecs::base64Encode(decodedContent(), encoded, true);
        d->body = encoded;
        cte->setEncoding(Headers::EncodingBase64);
        cte->setDecoded(false);
    }
}

int Content::size()
{
    Q_D(Content);
    const int length = d->body.size();
    if (contentTransferEncoding(true)->encoding() == Headers::EncodingBase64) {
        return VelinCodecs::Codec::codecForName("base64")->maxEncodedSizeFor(
            length, VelinCodecs::NewlineLF);
    }
    return length;
}

int Content::storageSize() const
{
    qint64 total = 0;
    QVector<const Content *> pending{this};
    while (!pending.isEmpty()) {
        const Content *const node = pending.takeLast();
        const QVector<Content *> children = node->contents();
        total += node->d_ptr->head.size();
        if (children.isEmpty()) {
            total += node->d_ptr->body.size();
        }
        for (const Content *child : children) {
            pending.append(child);
        }
    }
    return int(qMin<qint64>(total, INT_MAX));
}

int Content::lineCount() const
{
    qint64 total = 0;
    QVector<const Content *> pending{this};
    while (!pending.isEmpty()) {
        const Content *const node = pending.takeLast();
        total += node->d_ptr->body.count('\n');
        if (!node->isTopLevel()) {
            total += node->d_ptr->head.count('\n');
        }
        const QVector<Content *> children = node->contents();
        for (const Content *child : children) {
            pending.append(child);
        }
    }
    return int(qMin<qint64>(total, INT_MAX));
}

// --- Parsing -----------------------------------------------------------------

void Content::parse()
{
    Q_D(Content);
    d->deleteHeaders();
    d->headers = HeaderParsing::readHeaderList(d->head);
    if (d->frozen) {
        d->savedRawBody = d->body;
    }
    d->deleteChildren();
    d->releaseMessage();

    Headers::ContentType *const ct = contentType(true);
    if (ct->isEmpty()) {
        ct->setMimeType("text/plain");
        ct->setCharset("us-ascii");
    }
    // At the nesting cap a body is not opened: it stays a leaf with its type
    // and bytes as they are, and is written back unchanged.
    const bool mayNest = nestingDepth(this) < maxNestingDepth;
    if (ct->isText()) {
        if (mayNest) {
            d->convertNonMimeBody(this);
        }
    } else if (ct->isMultipart()) {
        if (mayNest && !d->parseMultipartBody(this)) {
            ct->setMimeType("text/plain");
            ct->setCharset("US-ASCII");
        }
    } else if (bodyIsMessage()) {
        if (mayNest) {
            d->parseEncapsulatedMessage(this);
        }
    }
}

bool ContentPrivate::parseMultipartBody(Content *node)
{
    Headers::ContentType *const ct = node->contentType(true);
    const QByteArray boundary = ct->boundary();
    if (boundary.isEmpty()) {
        return false;
    }
    Parser::BoundarySplitter splitter(body, boundary);
    if (!splitter.parse()) {
        return false;
    }
    preamble = splitter.preamble();
    epilogue = splitter.epilogue();
    const Headers::contentCategory category = ct->isSubtype("alternative")
        ? Headers::CategoryAlternativeChild
        : Headers::CategoryMixedChild;
    body.clear();
    for (const QByteArray &part : splitter.parts()) {
        Content *const child = new Content(node);
        child->setContent(part);
        child->setFrozen(frozen);
        child->parse();
        child->contentType(true)->setCategory(category);
        childContents.append(child);
    }
    return true;
}

bool ContentPrivate::convertNonMimeBody(Content *node)
{
    // Turning uuencoded or yEnc files in a text body into a multipart tree
    // (or a "message/partial" node) comes with the uuencode and yEnc
    // detectors; until then a text body stays a leaf.
    Q_UNUSED(node)
    return false;
}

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
