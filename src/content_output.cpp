#include "Velin/content.h"

#include "Velin/headers.h"
#include "Velin/util.h"
#include "codecs/textcodec_p.h"
#include "codecs/velincodecs.h"
#include "ascii_p.h"
#include "content_p.h"
#include "headers_p.h"
#include "treewalk_p.h"

#include <QTextCodec>

#include <algorithm>
#include <memory>

namespace Velin {

namespace {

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
    for (const char *lf = Ascii::findByte(copied, end, '\n'); lf;
         lf = Ascii::findByte(lf + 1, end, '\n')) {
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
    if (n == 0 || Ascii::isWhiteSpace(field.at(0))) {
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
    while (start < cleaned.size() && Ascii::isWhiteSpace(cleaned.at(start))) {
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

// One header as it goes into an assembled head: an unchanged header read
// from a head as it stood there (also with an empty value), any other one
// rebuilt from its values and folded; empty when there is nothing to write.
QByteArray assembledField(const Headers::Base *h)
{
    const Headers::BasePrivate *const d = Headers::BasePrivate::get(h);
    if (d->hasRawField()) {
        return safeFieldLines(d->rawField());
    }
    if (h->isEmpty()) {
        return QByteArray();
    }
    return safeFieldLines(foldHeader(h->as7BitString(true)));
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

} // namespace

// --- Output ------------------------------------------------------------------

QByteArray Content::assembleHeaders()
{
    Q_D(Content);
    QByteArray result;
    for (const Headers::Base *h : qAsConst(d->headers)) {
        const QByteArray field = assembledField(h);
        if (!field.isEmpty()) {
            result += field;
            result += '\n';
        }
    }
    return result;
}

void Content::assemble()
{
    forEachNode(this, [](Content *node, int) {
        ContentPrivate *const d = ContentPrivate::get(node);
        if (d->frozen) {
            // Its head and everything below it stay as parsed.
            return WalkStep::SkipChildren;
        }
        if (!d->childContents.isEmpty()) {
            ensureBoundary(node);
        }
        d->head = node->assembleHeaders();
        return WalkStep::Descend;
    });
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

namespace {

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

// Output never uuencodes: a decoded body labelled x-uuencode would go out
// raw under that label and read back as nothing. Such a body is labelled
// 7bit or 8bit instead.
void dropUuencodeLabel(Headers::ContentTransferEncoding *cte, const QByteArray &body)
{
    if (cte->encoding() != Headers::EncodingUuencode) {
        return;
    }
    const bool eightBit = std::any_of(body.cbegin(), body.cend(),
                                      Ascii::isEightBit);
    cte->setEncoding(eightBit ? Headers::Encoding8Bit : Headers::Encoding7Bit);
}

} // namespace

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
    forEachNode(this, [&total](const Content *node, int) {
        const ContentPrivate *const d = ContentPrivate::get(node);
        total += d->head.size();
        if (node->contents().isEmpty()) {
            total += d->body.size(); // a container's bytes are its children's
        }
    });
    return int(qMin<qint64>(total, INT_MAX));
}

int Content::lineCount() const
{
    qint64 total = 0;
    forEachNode(this, [&total](const Content *node, int) {
        const ContentPrivate *const d = ContentPrivate::get(node);
        total += d->body.count('\n');
        if (!node->isTopLevel()) {
            total += d->head.count('\n');
        }
    });
    return int(qMin<qint64>(total, INT_MAX));
}

} // namespace Velin
