#include "Velin/content.h"

#include "Velin/headers.h"
#include "content_p.h"
#include "header_parsing_p.h"
#include "parsers_p.h"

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

} // namespace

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
    QVector<QByteArray> parts;
    {
        Parser::BoundarySplitter splitter(body, boundary);
        if (!splitter.parse()) {
            return false;
        }
        preamble = splitter.preamble();
        epilogue = splitter.epilogue();
        parts = splitter.takeParts();
    }
    // The parts are all the children need: with the splitter gone, emptying
    // the body frees it before anything below is parsed, so that nesting
    // keeps one copy of each byte, not one per level.
    body.clear();
    const Headers::contentCategory category = ct->isSubtype("alternative")
        ? Headers::CategoryAlternativeChild
        : Headers::CategoryMixedChild;
    for (QByteArray &part : parts) {
        Content *const child = new Content(node);
        child->setContent(part);
        part.clear(); // the child holds its head and body now
        child->setFrozen(frozen);
        child->parse();
        child->contentType(true)->setCategory(category);
        childContents.append(child);
    }
    return true;
}

} // namespace Velin
