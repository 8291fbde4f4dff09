#include "Velin/content.h"

#include "Velin/header_parsing.h"
#include "Velin/headers.h"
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

// The bytes of each span of `source`: the longest piece keeps the storage of
// `source`, moved to its front, and the others are copies. (A `source` that
// is shared elsewhere is copied instead, which gives the same bytes.)
QVector<QByteArray> cutInto(QByteArray source, const QVector<Parser::Span> &spans)
{
    if (spans.isEmpty()) {
        return {};
    }
    int longest = 0;
    for (int i = 1; i < spans.size(); ++i) {
        if (spans.at(i).length > spans.at(longest).length) {
            longest = i;
        }
    }
    QVector<QByteArray> pieces(spans.size());
    for (int i = 0; i < spans.size(); ++i) {
        if (i != longest) {
            pieces[i] = source.mid(spans.at(i).offset, spans.at(i).length);
        }
    }
    const Parser::Span kept = spans.at(longest);
    source.truncate(kept.offset + kept.length);
    source.remove(0, kept.offset);
    pieces[longest] = std::move(source);
    return pieces;
}

// How much of an entity the head and body split must see: an entity that
// starts with an empty line has no head; otherwise the head ends at the
// first empty line, and one byte more shows how the body begins. What lies
// beyond belongs to the body unchanged.
int splitPrefixLength(const QByteArray &entity)
{
    if (entity.startsWith('\n')) {
        return 1;
    }
    const int emptyLine = entity.indexOf("\n\n");
    return emptyLine < 0 ? entity.size() : qMin(entity.size(), emptyLine + 3);
}

} // namespace

// Without copying the body: the split runs on a prefix, and the body is the
// rest of `entity`, whose storage it takes over.
void ContentPrivate::takeContent(QByteArray entity)
{
    const int prefixLength = splitPrefixLength(entity);
    if (prefixLength == entity.size()) {
        setContent(entity);
        return;
    }
    QByteArray bodyStart;
    HeaderParsing::extractHeaderAndBody(entity.left(prefixLength), head, bodyStart);
    entity.replace(0, prefixLength, bodyStart);
    body = std::move(entity);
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
    // With the splitter gone the body is cut into the parts, the longest in
    // place, and each part becomes a child's head and body without a copy:
    // however deep the nesting, a byte is held once while the children
    // below are parsed, not once per level.
    QVector<QByteArray> parts = cutInto(std::exchange(body, QByteArray()), spans);
    bodyHasSplitLF = false;
    const Headers::contentCategory category = ct->isSubtype("alternative")
        ? Headers::CategoryAlternativeChild
        : Headers::CategoryMixedChild;
    for (QByteArray &part : parts) {
        Content *const child = new Content(node);
        get(child)->takeContent(std::exchange(part, QByteArray()));
        child->setFrozen(frozen);
        child->parse();
        child->contentType(true)->setCategory(category);
        childContents.append(child);
    }
    return true;
}

} // namespace Velin
