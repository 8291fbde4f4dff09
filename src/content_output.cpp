#include "Velin/content.h"

#include "Velin/headers.h"
#include "Velin/util.h"
#include "codecs/textcodec_p.h"
#include "codecs/velincodecs.h"
#include "ascii_p.h"
#include "content_p.h"
#include "headerblock_p.h"
#include "headers_p.h"
#include "parsers_p.h"
#include "treewalk_p.h"

#include <QTextCodec>

#include <algorithm>
#include <cstring>
#include <memory>

namespace Velin {

namespace {

// How the encoded body of an entity meets its head.
enum class BodyStart {
    // The body is payload: the empty line after the head is written.
    Payload,
    // The body begins with the LF that the head/body split put in front of
    // it (ContentPrivate::bodyHasSplitLF), which stands for the empty line.
    SplitLF,
    // Bytes as read (a frozen node) or a multipart structure: a leading LF
    // of the body is the empty line. (A multipart body without preamble
    // begins with the LF of its first delimiter.)
    Bytes,
};

// Puts the head and the encoded body of an entity together with the empty
// line between them. An entity without a head starts with that empty line,
// which is what marks it as headless when it is read back. A non-empty head
// without a final LF gets its line end, and the empty line only from a body
// that brings one.
QByteArray joinHeadAndBody(QByteArray head, const QByteArray &body, BodyStart start)
{
    if (start == BodyStart::SplitLF) {
        // A head that ends with an empty line already needs no other.
        if (head.endsWith("\n\n")) {
            head += body.mid(1);
            return head;
        }
        if (!head.isEmpty() && !head.endsWith('\n')) {
            head += '\n';
        }
        head += body;
        return head;
    }
    const bool bodySeparates = start == BodyStart::Bytes
        && (body.startsWith("\n\n") || (head.endsWith('\n') && body.startsWith('\n')));
    const bool separated = !head.isEmpty() && (head.endsWith("\n\n") || bodySeparates);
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

// Whether `h` is written as the field it was read from: it is unchanged,
// and its bytes may stand in a header block as they are. A field that would
// have to be cleaned (a NUL, a bare CR) reads differently once cleaned, so
// it is written from what was read of it instead.
bool writtenAsRead(const Headers::Base *h)
{
    const Headers::BasePrivate *const d = Headers::BasePrivate::get(h);
    if (!d->hasRawField()) {
        return false;
    }
    // Looked at in place, without a copy.
    const QByteArray field =
        QByteArray::fromRawData(d->rawHead.constData() + d->rawStart, d->rawLength);
    return field.isEmpty() || isSafeField(field);
}

// Rewrites the name that a rebuilt field begins with, its first `length`
// bytes. Read from a broken head, a name may hold a line break, a CR or a
// colon, or begin with white space; made safe as such, the field would read
// back under another name, perhaps one that means something (" \nContent-Type"
// would become a real "Content-Type"). Those bytes are written as "?", as
// reading writes a NUL in a name, so that the field reads back as the header
// it was.
void makeNameWritable(QByteArray &field, int length)
{
    bool leading = true;
    for (int i = 0; i < length; ++i) {
        const char c = field.at(i);
        if (c == '\n' || c == '\r' || c == ':' || (leading && (c == ' ' || c == '\t'))) {
            field[i] = '?';
        } else {
            leading = false;
        }
    }
}

// One header as it goes into an assembled head: an unchanged header read
// from a head as it stood there (also with an empty value), any other one
// rebuilt from its values and folded; empty when there is nothing to write.
QByteArray assembledField(const Headers::Base *h)
{
    if (writtenAsRead(h)) {
        return Headers::BasePrivate::get(h)->rawField();
    }
    if (h->isEmpty()) {
        return QByteArray();
    }
    QByteArray field = h->as7BitString(true);
    const char *const name = h->type();
    const int nameLength = name ? int(std::strlen(name)) : 0;
    if (nameLength > 0 && field.startsWith(name)) {
        makeNameWritable(field, nameLength);
    }
    return safeFieldLines(foldHeader(field));
}

// The texts that a container writes between its delimiter lines: the
// preamble, before the first, and its children's entities.
struct MultipartTexts {
    const QByteArray &preamble;
    const QVector<QByteArray> &parts;
};

// Whether one of `texts` holds a delimiter line of `boundary`, which would
// cut it when the multipart is read: a part would split, and a preamble
// would end early, or end the multipart with its close delimiter.
bool anyTextHolds(const MultipartTexts &texts, const QByteArray &boundary)
{
    const Parser::DelimiterLines lines(boundary);
    const auto holds = [&lines](const QByteArray &text) {
        return lines.find(text.constData(), text.size(), 0) >= 0;
    };
    return holds(texts.preamble) || std::any_of(texts.parts.cbegin(), texts.parts.cend(), holds);
}

// A new boundary that none of `texts` holds a delimiter line of.
QByteArray freshBoundary(const MultipartTexts &texts)
{
    QByteArray boundary;
    do {
        boundary = multiPartBoundary();
    } while (anyTextHolds(texts, boundary));
    return boundary;
}

// Gives a container that has no boundary a new one, so that its delimiter
// lines are never "--" alone. A container whose type went (its field
// removed) is a "multipart/mixed": without a type no field would be written
// to name the boundary, and its parts would read back as one text.
void ensureBoundary(Content *node)
{
    Headers::ContentType *const ct = node->contentType(true);
    if (ct->isEmpty()) {
        ct->setMimeType("multipart/mixed");
    }
    if (ct->boundary().isEmpty()) {
        ct->setBoundary(freshBoundary({QByteArray(), {}}));
    }
}

// Whether the Content-Type field written for `ct` reads back with
// `boundary`. A field written as read does; one rebuilt from its values may
// not carry every byte a boundary read from a broken field holds (nothing
// after a NUL is written), so it is read back as a head would read it.
bool fieldNamesBoundary(const Headers::ContentType *ct, const QByteArray &boundary)
{
    if (writtenAsRead(ct)) {
        return true;
    }
    int end = 0;
    const std::unique_ptr<Headers::Base> read(HeaderParsing::readHeaderAt(assembledField(ct), 0, end));
    return read && read->is(Headers::ContentType::staticType())
        && static_cast<const Headers::ContentType *>(read.get())->boundary() == boundary;
}

// The boundary that a container's delimiter lines are written with, around
// its preamble and the entities of its children: its own, unless it is
// missing, its field would not name it as written, or one of those texts
// holds a line that would read as its delimiter. Then the container gets a
// fresh one, and its head is rebuilt to name it.
QByteArray boundaryAround(Content *node, const QVector<QByteArray> &parts)
{
    ContentPrivate *const d = ContentPrivate::get(node);
    const MultipartTexts texts{d->preamble, parts};
    Headers::ContentType *const ct = node->contentType(true);
    const QByteArray boundary = ct->boundary();
    if (!boundary.isEmpty() && fieldNamesBoundary(ct, boundary) && !anyTextHolds(texts, boundary)) {
        return boundary;
    }
    const QByteArray fresh = freshBoundary(texts);
    ct->setBoundary(fresh);
    d->assembleHead(node);
    return fresh;
}

// Whether `body`, read under a multipart Content-Type with `boundary`,
// would be split into parts.
bool splitsAt(const QByteArray &body, const QByteArray &boundary)
{
    return !boundary.isEmpty() && Parser::BoundarySplitter(body, boundary).parse();
}

// A leaf whose head still names the multipart type that parsing could not
// split keeps that field while its written body does not split under it
// either. A body decoded in place is written encoded again, and that may
// hold delimiter lines that the bytes as read did not (quoted-printable
// "=2D-b" written as "--b"): then the field is to be written from what the
// node was read as, plain text. True when the field was given up and the
// head needs rebuilding.
bool dropsUnsplitClaim(Content *node, const QByteArray &encodedBody)
{
    Headers::ContentType *const ct = node->contentType(true);
    if (!ContentPrivate::get(node)->claimsUnsplitMultipart || !writtenAsRead(ct)
        || !splitsAt(encodedBody, ct->boundary())) {
        return false;
    }
    Headers::BasePrivate::get(ct)->markChanged();
    return true;
}

bool holdsEightBit(const QByteArray &bytes)
{
    return std::any_of(bytes.cbegin(), bytes.cend(), Ascii::isEightBit);
}

// Output never uuencodes: a decoded body labelled x-uuencode would go out
// raw under that label and read back as nothing. Such a body is labelled
// 7bit or 8bit instead.
void dropUuencodeLabel(Headers::ContentTransferEncoding *cte, const QByteArray &body)
{
    if (cte->encoding() != Headers::EncodingUuencode || !cte->isDecoded()) {
        return;
    }
    cte->setEncoding(holdsEightBit(body) ? Headers::Encoding8Bit : Headers::Encoding7Bit);
}

// The transfer-encoded body of a leaf, and how it meets the head.
QByteArray encodedOwnBody(Content *node, BodyStart &start)
{
    const ContentPrivate *const d = ContentPrivate::get(node);
    start = d->bodyHasSplitLF ? BodyStart::SplitLF : BodyStart::Payload;
    if (d->body.isEmpty()) {
        return QByteArray();
    }
    Headers::ContentTransferEncoding *const cte = node->contentTransferEncoding(true);
    if (!cte->needToEncode()) {
        return d->body;
    }
    // The LF of the split is no payload: it is put back in front of the
    // encoded bytes, where it stands for the empty line again.
    const QByteArray payload = d->payloadBody();
    QByteArray result = d->bodyHasSplitLF ? QByteArray(1, '\n') : QByteArray();
    if (cte->encoding() == Headers::EncodingQuotedPrintable) {
        result += VelinCodecs::quotedPrintableEncode(payload, false);
        return result;
    }
    QByteArray encoded;
    VelinCodecs::base64Encode(payload, encoded, true);
    result += encoded;
    result += '\n';
    return result;
}

} // namespace

// --- Output ------------------------------------------------------------------

void ContentPrivate::assembleHead(Content *node)
{
    head = node->assembleHeaders();
}

QByteArray Content::assembleHeaders()
{
    Q_D(Content);
    QByteArray result;
    for (const Headers::Base *h : d->headers.items()) {
        const QByteArray field = assembledField(h);
        if (!field.isEmpty()) {
            result += field;
            result += '\n';
        }
    }
    return result;
}

namespace {

// One node whose encoded body is being put together.
struct EncodingFrame {
    Content *node = nullptr;
    QByteArray body; // the own encoded body; for a container, the preamble follows
    BodyStart start = BodyStart::Payload;
    QVector<Content *> children; // still to be written, in order
    int next = 0;
    // A container: its children's entities are kept in `parts` until all are
    // written, since they decide the boundary of the delimiter lines.
    bool multipart = false;
    QVector<QByteArray> parts;
};

// The encapsulated message that `node` writes as its body: the one it
// holds while its type still says "message/rfc822".
Content *writtenMessage(Content *node)
{
    Content *const message = ContentPrivate::get(node)->messageNode();
    return message && node->bodyIsMessage() ? message : nullptr;
}

EncodingFrame startEncoding(Content *node)
{
    ContentPrivate *const d = ContentPrivate::get(node);
    EncodingFrame frame;
    frame.node = node;
    if (d->frozen) {
        frame.body = d->savedRawBody.isEmpty() ? d->body : d->savedRawBody;
        frame.start = BodyStart::Bytes;
        return frame;
    }
    if (Content *const message = writtenMessage(node)) {
        frame.children = {message};
        return frame;
    }
    frame.body = encodedOwnBody(node, frame.start);
    if (d->childContents.isEmpty()) {
        if (dropsUnsplitClaim(node, frame.body)) {
            d->assembleHead(node);
        }
    } else {
        frame.body += d->preamble;
        frame.start = BodyStart::Bytes;
        frame.children = d->childContents;
        frame.multipart = true;
        frame.parts.reserve(frame.children.size());
    }
    return frame;
}

// Appends the children's entities between delimiter lines, the closing
// delimiter and the epilogue.
void writeMultipart(EncodingFrame &frame)
{
    const QByteArray delimiter = "\n--" + boundaryAround(frame.node, frame.parts);
    const QByteArray &epilogue = ContentPrivate::get(frame.node)->epilogue;
    qsizetype size = frame.body.size() + (frame.parts.size() + 1) * (delimiter.size() + 1) + 2
        + epilogue.size();
    for (const QByteArray &part : qAsConst(frame.parts)) {
        size += part.size();
    }
    frame.body.reserve(int(qMin<qsizetype>(size, INT_MAX)));
    for (const QByteArray &part : qAsConst(frame.parts)) {
        frame.body += delimiter;
        frame.body += '\n';
        frame.body += part;
    }
    frame.parts.clear();
    frame.body += delimiter;
    frame.body += "--\n";
    frame.body += epilogue;
}

// The encoded body of `top`, walking the subtree with an explicit stack;
// `start` tells how it meets the head of `top`.
QByteArray encodeBodyTree(Content *top, BodyStart &start)
{
    QVector<EncodingFrame> stack;
    stack.append(startEncoding(top));
    while (true) {
        EncodingFrame &frame = stack.last();
        if (frame.next < frame.children.size()) {
            Content *const child = frame.children.at(frame.next++);
            stack.append(startEncoding(child));
            continue;
        }
        if (frame.multipart) {
            writeMultipart(frame);
        }
        if (stack.size() == 1) {
            start = frame.start;
            return std::move(frame.body);
        }
        QByteArray entity =
            joinHeadAndBody(ContentPrivate::get(frame.node)->head, frame.body, frame.start);
        stack.removeLast();
        EncodingFrame &parent = stack.last();
        if (parent.multipart) {
            parent.parts.append(std::move(entity));
        } else {
            parent.body += entity;
        }
    }
}

} // namespace

void Content::assemble()
{
    bool containers = false;
    forEachNode(this, [&containers](Content *node, int) {
        ContentPrivate *const d = ContentPrivate::get(node);
        if (d->frozen) {
            // Its head and everything below it stay as parsed.
            return WalkStep::SkipChildren;
        }
        if (!d->childContents.isEmpty()) {
            ensureBoundary(node);
            containers = true;
        } else {
            if (Headers::ContentTransferEncoding *cte = node->contentTransferEncoding(false)) {
                dropUuencodeLabel(cte, d->body);
            }
            if (d->claimsUnsplitMultipart) {
                BodyStart start;
                dropsUnsplitClaim(node, encodedOwnBody(node, start));
            }
        }
        d->assembleHead(node);
        return WalkStep::Descend;
    });
    // Writing the tree once settles the boundaries: a container whose
    // children hold one of its delimiter lines gets a fresh boundary (and
    // its head is rebuilt) before anything is written.
    if (containers) {
        BodyStart start;
        encodeBodyTree(this, start);
    }
}

QByteArray Content::encodedBody()
{
    BodyStart start;
    return encodeBodyTree(this, start);
}

QByteArray Content::encodedContent(bool asCrLf)
{
    // The body first: writing it may give a container a fresh boundary and
    // rebuild its head.
    BodyStart start;
    const QByteArray body = encodeBodyTree(this, start);
    const QByteArray entity = joinHeadAndBody(d_func()->head, body, start);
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

// The payload of `d` in place: the body without the LF of the head/body
// split. It reads the body's storage, so it lives no longer than the body
// stays unchanged.
QByteArray payloadInPlace(const ContentPrivate *d)
{
    if (!d->bodyHasSplitLF) {
        return d->body;
    }
    return QByteArray::fromRawData(d->body.constData() + 1, d->body.size() - 1);
}

// The payload of `d` with the transfer encoding `encoding` undone: exactly
// the data it holds, nothing chopped. 7bit, 8bit, binary and encodings
// without a decoder are the data themselves.
QByteArray transferDecoded(const ContentPrivate *d, Headers::contentEncoding encoding)
{
    switch (encoding) {
    case Headers::EncodingQuotedPrintable:
        return VelinCodecs::quotedPrintableDecode(payloadInPlace(d));
    case Headers::EncodingBase64:
        return VelinCodecs::base64Decode(payloadInPlace(d));
    case Headers::EncodingUuencode: {
        QByteArray result;
        VelinCodecs::uudecode(payloadInPlace(d), result);
        return result;
    }
    default:
        return d->payloadBody();
    }
}

} // namespace

QByteArray Content::decodedContent()
{
    Q_D(Content);
    // The body went into the message; its bytes are the payload, as the
    // node writes them (no transfer encoding is undone: parsing opens only
    // messages that have none).
    if (Content *const message = writtenMessage(this)) {
        return message->encodedContent(false);
    }
    Headers::ContentTransferEncoding *const cte = contentTransferEncoding(true);
    if (d->body.isEmpty()) {
        return QByteArray();
    }
    if (cte->isDecoded()) {
        return d->payloadBody();
    }
    return transferDecoded(d, cte->encoding());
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
    setPayloadBody(transferDecoded(this, cte->encoding()));
    cte->setDecoded(true);
    dropUuencodeLabel(cte, body);
    return true;
}

QString Content::decodedText(bool trimSpaces, bool dropNewlines)
{
    Q_D(Content);
    if (!d->decodeText(this)) {
        return QString();
    }
    const QByteArray payload = payloadInPlace(d);
    QString text = VelinCodecs::textToUnicode(codecForNode(this), payload.constData(), payload.size());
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
    d->setPayloadBody(codecForNode(this)->fromUnicode(s));
    Headers::ContentTransferEncoding *const cte = contentTransferEncoding(true);
    cte->setDecoded(true);
    dropUuencodeLabel(cte, d->body);
}

void Content::changeEncoding(Headers::contentEncoding e)
{
    Q_D(Content);
    Headers::ContentTransferEncoding *const cte = contentTransferEncoding(true);
    // Output cannot uuencode, so a body is never switched to it. A 7bit
    // target is looked at even when it is the label already: it may stand
    // on 8-bit data.
    if ((cte->encoding() == e && e != Headers::Encoding7Bit) || e == Headers::EncodingUuencode) {
        return;
    }
    if (d->decodeText(this)) {
        // Text is decoded in place and encoded on output; 7bit cannot carry
        // 8-bit data, which is labelled 8bit.
        const Headers::contentEncoding target =
            e == Headers::Encoding7Bit && holdsEightBit(payloadInPlace(d)) ? Headers::Encoding8Bit : e;
        if (target != cte->encoding()) {
            cte->setEncoding(target);
        }
        return;
    }
    // A message is carried with no transfer encoding of its own (RFC 2046),
    // and its node writes the message, not a body.
    if (e == Headers::EncodingBase64 && !writtenMessage(this)) {
        QByteArray encoded;
        VelinCodecs::base64Encode(decodedContent(), encoded, true);
        d->setPayloadBody(encoded);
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
