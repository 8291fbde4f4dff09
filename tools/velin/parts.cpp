/*
 * Flattens a message tree into a list of addressed parts, finds a node again from its address, and
 * turns a node into a summary line, readable text or a file extension. A Part holds a bare pointer
 * into the tree, so the message has to outlive the list. decodedText() tries the declared charset
 * first and falls back to a guess when that charset is unknown or contradicted by the bytes; it
 * always returns text and reports trouble only through `problem`.
 */
#include "parts.h"

#include "display.h"
#include "messageinfo.h"

#include <Velin/content.h>
#include <Velin/contentindex.h>
#include <Velin/headers.h>

#include <QTextCodec>

#include <cstring>

namespace VelinTool {
namespace Parts {

using Velin::Content;

namespace {

// Qt knows no registered charset name longer than this; longer names are
// taken as unknown without asking it.
constexpr int maxCharsetNameLength = 40;
// MIB numbers as QTextCodec::mibEnum() returns them. Comparing these instead of names also covers
// the aliases of a charset.
constexpr int mibUsAscii = 3;
constexpr int mibUtf8 = 106;

struct Extension {
    const char *type;
    const char *extension;
};

// Searched from the top by extensionFor(), which lower-cases only the type it is given, so entries
// here must be in lower case. A text type needs an entry only when its extension is not "txt".
const Extension extensions[] = {
    {"text/plain", "txt"},
    {"text/html", "html"},
    {"text/calendar", "ics"},
    {"text/csv", "csv"},
    {"text/xml", "xml"},
    {"text/x-vcard", "vcf"},
    {"text/vcard", "vcf"},
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/jpg", "jpg"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/bmp", "bmp"},
    {"image/tiff", "tif"},
    {"image/svg+xml", "svg"},
    {"audio/mpeg", "mp3"},
    {"audio/ogg", "ogg"},
    {"audio/wav", "wav"},
    {"video/mp4", "mp4"},
    {"video/mpeg", "mpg"},
    {"application/pdf", "pdf"},
    {"application/zip", "zip"},
    {"application/gzip", "gz"},
    {"application/x-gzip", "gz"},
    {"application/x-tar", "tar"},
    {"application/json", "json"},
    {"application/xml", "xml"},
    {"application/rtf", "rtf"},
    {"application/msword", "doc"},
    {"application/vnd.ms-excel", "xls"},
    {"application/vnd.ms-powerpoint", "ppt"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
    {"application/vnd.oasis.opendocument.text", "odt"},
    {"application/pgp-signature", "asc"},
    {"application/pgp-encrypted", "asc"},
    {"application/pgp-keys", "asc"},
    {"application/pkcs7-signature", "p7s"},
    {"application/x-pkcs7-signature", "p7s"},
    {"application/pkcs7-mime", "p7m"},
    {"application/x-pkcs7-mime", "p7m"},
    {"application/ics", "ics"},
    {"message/rfc822", "eml"},
    {"message/delivery-status", "txt"},
    {"message/disposition-notification", "txt"},
};

bool isAscii(const QByteArray &bytes)
{
    // Eight bytes at a time, then the rest.
    const char *p = bytes.constData();
    // Bytes are ASCII when none has its top bit set. For 19 bytes the first loop tests two words
    // and the second the last three bytes; empty input counts as ASCII.
    const char *const end = p + bytes.size();
    for (; end - p >= 8; p += 8) {
        quint64 word;
        // Copied rather than read through a cast pointer, which could break alignment and aliasing
        // rules. Byte order does not matter, as the mask tests the same bit in all eight bytes.
        std::memcpy(&word, p, sizeof word);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; p < end; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    }
    return true;
}

// Charsets in which ASCII bytes do not stand for themselves.
bool isAsciiTransparent(const QByteArray &charset)
{
    const QByteArray name = charset.toLower();
    // False for these families, whose bytes can all be below 0x80 and still mean something else:
    // in big-endian UTF-16 the bytes 0x41 0x42 are the single character U+4142, and ISO-2022
    // switches character sets with escape sequences.
    return !name.startsWith("utf-16") && !name.startsWith("utf-32") && !name.startsWith("utf-7")
        && !name.startsWith("ucs") && !name.startsWith("iso-2022") && !name.startsWith("hz");
}

QString readLeniently(const QByteArray &bytes, QString &how)
{
    // UTF-8 has to be tried first: ISO-8859-1 gives every byte a character and so never fails.
    // `how` receives the name of the charset used, for the caller's message.
    if (Display::isWellFormedUtf8(bytes)) {
        how = QStringLiteral("UTF-8");
        return QString::fromUtf8(bytes);
    }
    how = QStringLiteral("ISO-8859-1");
    return QString::fromLatin1(bytes);
}

// U+FFFD written in UTF-8, for text that brings its own.
const char utf8Replacement[] = "\xEF\xBF\xBD";

// Decodes without keeping state, so that an incomplete sequence at the end
// is shown as U+FFFD too, and counts the U+FFFD that stand for bytes the
// charset could not decode: Qt's own codecs and the ICU ones both put it
// there, only some of them count.
QString decodeWith(QTextCodec *codec, const QByteArray &bytes, int &undecodable)
{
    const QString text = codec->toUnicode(bytes);
    undecodable = int(text.count(QChar(QChar::ReplacementCharacter)));
    // A U+FFFD that was properly encoded in the input is no decoding failure. For the bytes FF EF
    // BF BD the text holds two U+FFFD, one of them genuine, so the count becomes 1.
    if (codec->mibEnum() == mibUtf8)
        undecodable -= int(bytes.count(utf8Replacement));
    return text;
}

} // namespace

QVector<Part> allParts(Content *message)
{
    QVector<Part> parts;
    // A stack instead of recursion, so deep nesting does not use up the call stack. `message` must
    // not be null, since its children are asked for at once.
    QVector<Part> pending{{message, QStringLiteral("0"), 0}};
    while (!pending.isEmpty()) {
        const Part part = pending.takeLast();
        parts.append(part);
        const QVector<Content *> children = part.node->contents();
        // The root's "0" is left out of its children's addresses: they are "1" and "2", and the
        // first child of "2" is "2.1".
        const QString prefix = part.depth == 0 ? QString() : part.index + QLatin1Char('.');
        // Pushed last to first, so that the first child is taken next and its whole subtree is
        // listed before its siblings: 0, 1, 2, 2.1, 3.
        for (int i = children.size() - 1; i >= 0; --i)
            pending.append({children.at(i), prefix + QString::number(i + 1), part.depth + 1});
    }
    return parts;
}

bool isIndex(const QString &text)
{
    return text.trimmed() == QLatin1String("0") || Velin::ContentIndex(text).isValid();
}

Content *partAt(Content *message, const QString &index, bool &valid)
{
    // Set before any return, so a caller can tell a malformed index (false) from a well-formed one
    // that addresses no node (true with a null result).
    valid = isIndex(index);
    if (!valid)
        return nullptr;
    if (index.trimmed() == QLatin1String("0"))
        return message;
    return message->content(Velin::ContentIndex(index));
}

QByteArray transferEncoding(Content *part)
{
    Velin::Headers::ContentTransferEncoding *encoding = part->contentTransferEncoding(false);
    // A missing header and one with an empty token both end up as "7bit". The token is
    // lower-cased, so "Base64" is returned as "base64".
    const QByteArray token = encoding ? encoding->token().toLower() : QByteArray();
    return token.isEmpty() ? QByteArrayLiteral("7bit") : token;
}

QString describe(const Part &part)
{
    Content *node = part.node;
    const QByteArray type = MessageInfo::mimeType(node);
    QString line = part.index + QLatin1Char(' ') + Display::oneLine(QString::fromLatin1(type));
    // Containers stop after index and type; the fields below describe a single body.
    if (MessageInfo::isContainer(node))
        return line;
    Velin::Headers::ContentType *contentType = node->contentType(false);
    // A part without a Content-Type is treated as US-ASCII text, here and in decodedText().
    if (!contentType || contentType->isText()) {
        const QByteArray charset = contentType ? contentType->charset() : QByteArrayLiteral("us-ascii");
        line += QLatin1String(" charset=") + Display::oneLine(QString::fromLatin1(charset.toLower()));
    }
    line += QLatin1String(" encoding=") + Display::oneLine(QString::fromLatin1(transferEncoding(node)));
    line += QLatin1String(" size=") + QString::number(MessageInfo::payload(node).size());
    const QString filename = MessageInfo::dispositionFileName(node);
    const QString name = MessageInfo::typeName(node);
    if (!filename.isEmpty())
        line += QLatin1String(" filename=") + Display::quoted(filename);
    // The second name is shown only when it adds something; when there is no filename it stands
    // alone.
    if (!name.isEmpty() && name != filename)
        line += QLatin1String(" name=") + Display::quoted(name);
    return line;
}

QString decodedText(Content *part, QString &problem)
{
    return decodedText(part, part->decodedContent(), problem);
}

QString decodedText(Content *part, const QByteArray &bytes, QString &problem)
{
    // Cleared first, so an empty `problem` afterwards means that the text was read as declared.
    problem.clear();
    Velin::Headers::ContentType *type = part->contentType(false);
    const QByteArray charset = type ? type->charset().trimmed() : QByteArrayLiteral("us-ascii");
    // An overlong name gives a null codec as well, and so takes the same path as a name Qt does
    // not know. That path comes before the ASCII shortcut, so an unknown charset is reported even
    // for plain ASCII bytes.
    QTextCodec *codec = charset.size() <= maxCharsetNameLength ? QTextCodec::codecForName(charset) : nullptr;
    QString how;
    if (!codec) {
        const QString text = readLeniently(bytes, how);
        problem = QStringLiteral("unknown charset \"%1\", read as %2").arg(QString::fromLatin1(charset), how);
        return text;
    }
    // Pure ASCII reads the same in the remaining charsets, so the codec can be skipped. This also
    // has to precede the US-ASCII test below, which takes it that 8-bit bytes are present.
    if (isAscii(bytes) && isAsciiTransparent(charset))
        return QString::fromLatin1(bytes);
    if (codec->mibEnum() == mibUsAscii) {
        const QString text = readLeniently(bytes, how);
        problem = QStringLiteral("8-bit bytes in a part declared \"%1\", read as %2")
                      .arg(QString::fromLatin1(charset), how);
        return text;
    }
    int undecodable = 0;
    const QString text = decodeWith(codec, bytes, undecodable);
    if (undecodable > 0) {
        problem = QStringLiteral("%1 byte sequence(s) not valid in charset \"%2\", shown as U+FFFD")
                      .arg(undecodable)
                      .arg(QString::fromLatin1(charset));
    }
    return text;
}

QByteArray extensionFor(const QByteArray &mimeType)
{
    const QByteArray type = mimeType.toLower();
    for (const Extension &entry : extensions) {
        if (type == entry.type)
            return entry.extension;
    }
    // Fallbacks by main type, tried only after the table: "text/html" has already returned "html",
    // while an unlisted text type gets "txt".
    if (type.startsWith("text/"))
        return QByteArrayLiteral("txt");
    if (type.startsWith("multipart/"))
        return QByteArrayLiteral("eml");
    return QByteArrayLiteral("bin");
}

} // namespace Parts
} // namespace VelinTool
