#include "Velin/content.h"

#include "Velin/header_parsing.h"
#include "Velin/headers.h"
#include "ascii_p.h"
#include "content_p.h"
#include "headerblock_p.h"
#include "headers_p.h"
#include "parsers_p.h"

#include <utility>

namespace Velin {

namespace {

// The number of levels above `node`.
int nestingDepth(const Content *node)
{
    int depth = 0;
    for (const Content *n = node->parent(); n; n = n->parent()) {
        ++depth;
    }
    return depth;
}

// The bytes of `source` from `from` to `to`. They keep the storage of
// `source`, moved to its front, unless it is shared elsewhere: then they are
// copied, which gives the same bytes without copying what is cut off.
QByteArray takeBytes(QByteArray source, int from, int to)
{
    if (!source.isDetached()) {
        return source.mid(from, to - from);
    }
    source.truncate(to);
    source.remove(0, from);
    return source;
}

// How much of the `length` bytes at `entity` the head and body split must
// see: an entity that starts with an empty line has no head; otherwise the
// head ends at the first empty line, and one byte more shows how the body
// begins. What lies beyond belongs to the body unchanged.
int splitPrefixLength(const char *entity, int length)
{
    if (length > 0 && entity[0] == '\n') {
        return 1;
    }
    // The second LF of the first empty line.
    const char *const emptyLine = Ascii::findLineStartingWith<'\n'>(entity, entity + length);
    return emptyLine ? qMin(length, int(emptyLine - entity) + 2) : length;
}

} // namespace

// An entity that is all prefix is split whole, as setContent() splits it.
// Otherwise the split runs on a copy of the prefix only. The body it gives is
// always a tail of that prefix (the bytes after the empty line, or from its
// second LF when the body begins with one more), so the body is the entity
// from there on: taken from `source` in one piece, without a copy when
// `source` is not shared.
void ContentPrivate::takeContent(QByteArray source, int offset, int length)
{
    const int prefixLength = splitPrefixLength(source.constData() + offset, length);
    if (prefixLength == length) {
        setContent(offset == 0 && length == source.size() ? source : source.mid(offset, length));
        return;
    }
    const QByteArray prefix = source.mid(offset, prefixLength);
    QByteArray bodyStart;
    HeaderParsing::extractHeaderAndBody(prefix, head, bodyStart);
    Q_ASSERT(prefix.endsWith(bodyStart));
    const int bodyOffset = offset + prefixLength - int(bodyStart.size());
    bodyStart.clear();
    body = takeBytes(std::move(source), bodyOffset, offset + length);
    noteSplitLF();
}

// --- Parsing -----------------------------------------------------------------

namespace {

// Parsing reads a Content-Type it cannot use (none, one that does not read,
// a multipart it cannot split) as plain text. That reading is not written
// back: a field read from the head stays as it stood, and one that parsing
// made stands for no field, until something changes them. So a message
// parsed and assembled without edits keeps its bytes, and reads the same.
void readAsPlainText(Headers::ContentType *ct, const char *charset)
{
    Headers::BasePrivate *const d = Headers::BasePrivate::get(ct);
    const bool read = d->hasRawField();
    const QByteArray rawHead = d->rawHead;
    const int rawStart = d->rawStart;
    const int rawLength = d->rawLength;
    ct->setMimeType("text/plain");
    ct->setCharset(charset);
    if (read) {
        d->keepRawField(rawHead, rawStart, rawLength);
    } else {
        d->keepNoField();
    }
}

} // namespace

void Content::parse()
{
    Q_D(Content);
    d->deleteHeaders();
    d->headers.edit() = HeaderParsing::readHeaderList(d->head);
    if (d->frozen) {
        d->savedRawBody = d->body;
    }
    d->deleteChildren();
    d->releaseMessage();
    d->claimsUnsplitMultipart = false;

    Headers::ContentType *const ct = contentType(true);
    if (ct->isEmpty()) {
        readAsPlainText(ct, "us-ascii");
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
            // Read as plain text, and written as such when its field cannot
            // stand as read, the body is looked at for files as any text.
            readAsPlainText(ct, "US-ASCII");
            d->claimsUnsplitMultipart = !d->convertNonMimeBody(this);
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
    QVector<Parser::Span> spans;
    {
        Parser::BoundarySplitter splitter(body, boundary);
        if (!splitter.parse()) {
            return false;
        }
        preamble = splitter.preamble();
        epilogue = splitter.epilogue();
        spans = splitter.partSpans();
    }
    // With the splitter gone each part becomes a child's head and body: the
    // longest part's body keeps the storage of this body, and the others are
    // copied from it first. However deep the nesting, a byte is held once
    // while the children below are parsed, not once per level.
    Q_ASSERT(!spans.isEmpty()); // the splitter succeeds only with parts
    QByteArray source = std::exchange(body, QByteArray());
    bodyHasSplitLF = false;
    int longest = 0;
    for (int i = 1; i < spans.size(); ++i) {
        if (spans.at(i).length > spans.at(longest).length) {
            longest = i;
        }
    }
    QVector<Content *> children(spans.size());
    for (int i = 0; i < spans.size(); ++i) {
        children[i] = new Content(node);
        if (i != longest) {
            get(children.at(i))->takeContent(source, spans.at(i).offset, spans.at(i).length);
        }
    }
    get(children.at(longest))
        ->takeContent(std::move(source), spans.at(longest).offset, spans.at(longest).length);
    const Headers::contentCategory category = ct->isSubtype("alternative")
        ? Headers::CategoryAlternativeChild
        : Headers::CategoryMixedChild;
    for (Content *const child : qAsConst(children)) {
        child->setFrozen(frozen);
        child->parse();
        child->contentType(true)->setCategory(category);
        childContents.append(child);
    }
    return true;
}

} // namespace Velin
