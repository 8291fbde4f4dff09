#include "headers_p.h"

#include "Velin/header_parsing.h"
#include "Velin/util.h"
#include "ascii_p.h"
#include "encoding_p.h"
#include "header_parsing_p.h"
#include "logging_p.h"
#include "util_p.h"

#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace Velin {
namespace Headers {

// --- Outlook attachment encoding setting ------------------------------------

namespace {
std::atomic<bool> outlookAttachmentEncoding{false};
} // namespace

} // namespace Headers

void setUseOutlookAttachmentEncoding(bool enable)
{
    Headers::outlookAttachmentEncoding.store(enable, std::memory_order_relaxed);
}

bool useOutlookAttachmentEncoding()
{
    return Headers::outlookAttachmentEncoding.load(std::memory_order_relaxed);
}

namespace Headers {

namespace {

// Whether `bytes` equals the NUL-terminated `text` ignoring ASCII case.
bool equalsIgnoringCase(const QByteArray &bytes, const char *text)
{
    if (!text) {
        return false;
    }
    const size_t length = std::strlen(text);
    return static_cast<size_t>(bytes.size()) == length
        && Ascii::equalIgnoringCase(bytes.constData(), text, length);
}

// Skips white space and comments and reads the RFC 2045 token after them;
// false when no token follows.
bool readToken(const char *&cursor, const char *const end, bool crlf, QByteArray &token)
{
    HeaderParsing::eatCFWS(cursor, end, crlf);
    return cursor != end
        && HeaderParsing::parseToken(cursor, end, token, HeaderParsing::NoTokenFlags);
}

// readToken(), giving the bytes of the token where they stand.
bool readTokenRange(const char *&cursor, const char *const end, bool crlf,
                    QPair<const char *, int> &token)
{
    HeaderParsing::eatCFWS(cursor, end, crlf);
    return cursor != end
        && HeaderParsing::parseToken(cursor, end, token, HeaderParsing::NoTokenFlags);
}

// `bytes` as an array, a shared one when `table` holds them.
template <size_t Count>
QByteArray sharedOrCopied(const QByteArray (&table)[Count], const char *bytes, int length)
{
    return sharedOrMade(
        table,
        [bytes, length](const QByteArray &value) {
            return value.size() == length && std::memcmp(value.constData(), bytes, size_t(length)) == 0;
        },
        [bytes, length] { return QByteArray(bytes, length); });
}

} // namespace

namespace Generics {

// --- Parametrized -----------------------------------------------------------

Parametrized::Parametrized()
    : Structured(new ParametrizedPrivate)
{
}

Parametrized::Parametrized(ParametrizedPrivate *record)
    : Structured(record)
{
}

Parametrized::~Parametrized() = default;

QString Parametrized::parameter(const QString &key) const
{
    Q_D(const Parametrized);
    return d->parameterMap.value(key.toLower());
}

bool Parametrized::hasParameter(const QString &key) const
{
    Q_D(const Parametrized);
    return d->parameterMap.contains(key.toLower());
}

void Parametrized::setParameter(const QString &key, const QString &value)
{
    Q_D(Parametrized);
    d->parameterMap.insert(key.toLower(), value);
    d->markChanged();
}

void Parametrized::clear()
{
    Q_D(Parametrized);
    d->parameterMap.clear();
    d->markChanged();
}

bool Parametrized::isEmpty() const
{
    Q_D(const Parametrized);
    return d->parameterMap.isEmpty();
}

bool Parametrized::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(Parametrized);
    d->parameterMap.clear();
    QByteArray charset;
    if (!HeaderParsing::parseParameterListWithCharset(cursor, end, d->parameterMap, charset, crlf)) {
        return false;
    }
    // The list's charset replaces the stored one, also when it named none.
    d->headerCharset = charset;
    return true;
}

namespace {

// The longest "name=value" written in one piece: with the blank before it
// and the ";" after it, it fills a folded line of 78 characters. Longer
// values are cut into RFC 2231 continuation segments of that length.
constexpr int maxParameterLength = 76;
// A segment's value has this room at least, however long the name.
constexpr int minSegmentLength = 16;

// The room for an extended segment's text beside `name`, "*", a number of
// up to three digits and "*=".
int segmentRoom(const QByteArray &name)
{
    return qMax(minSegmentLength, maxParameterLength - name.size() - 6);
}

void appendSegment(QByteArray &out, const QByteArray &name, int index, bool extended,
                   const QByteArray &value)
{
    if (index > 0)
        out += "; ";
    out += name;
    out += '*';
    out += QByteArray::number(index);
    if (extended)
        out += '*';
    out += '=';
    out += value;
}

QByteArray quoted(QByteArray text)
{
    addQuotes(text, true);
    return text;
}

// A value that needs no encoding, always in double quotes (also one that
// would not need them), over several quoted segments when it is long.
void appendQuotedParameter(QByteArray &out, const QByteArray &name, const QString &value)
{
    const QByteArray bytes = value.toLatin1();
    const QByteArray whole = quoted(bytes);
    if (name.size() + 1 + whole.size() <= maxParameterLength) {
        out += name;
        out += '=';
        out += whole;
        return;
    }
    const int room = segmentRoom(name) - 1; // "=" for "*=", and the two quotes
    int start = 0;
    for (int index = 0; start < bytes.size(); ++index) {
        int end = start;
        for (int length = 0; end < bytes.size(); ++end) {
            const char c = bytes.at(end);
            length += (c == '"' || c == '\\') ? 2 : 1;
            if (length > room && end > start)
                break;
        }
        appendSegment(out, name, index, false, quoted(bytes.mid(start, end - start)));
        start = end;
    }
}

// An RFC 2231 extended value, over several segments when it is long.
void appendExtendedParameter(QByteArray &out, const QByteArray &name, const QString &value,
                             const QByteArray &charset)
{
    const QByteArray whole = encodeExtendedValue(value, charset);
    if (name.size() + 2 + whole.size() <= maxParameterLength) {
        out += name;
        out += "*=";
        out += whole;
        return;
    }
    const QVector<QByteArray> segments = encodeExtendedSegments(value, charset, segmentRoom(name));
    for (int i = 0; i < segments.size(); ++i)
        appendSegment(out, name, i, true, segments.at(i));
}

// RFC 2047 encoded words inside the quoted string, as Outlook reads them.
void appendOutlookParameter(QByteArray &out, const QByteArray &name, const QString &value,
                            const QByteArray &charset)
{
    qCDebug(VELIN_LOG) << "doing:" << value << charset;
    // The plain text beside the encoded words may hold quotes and
    // backslashes, which need escaping inside the quoted string.
    out += name;
    out += '=';
    out += quoted(encodeHeaderWords(value, charset, false));
}

bool holdsEncodedWordStart(const QString &value)
{
    return value.contains(QLatin1String("=?"));
}

} // namespace

QByteArray Parametrized::as7BitString(bool withFieldName) const
{
    Q_D(const Parametrized);
    if (isEmpty()) {
        return QByteArray();
    }
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    bool first = true;
    for (auto it = d->parameterMap.cbegin(); it != d->parameterMap.cend(); ++it) {
        // A parameter without a name (read from a bare "*=...") cannot be
        // written: "; =..." would make the rest of the list unreadable.
        if (it.key().isEmpty()) {
            continue;
        }
        if (!first) {
            result += "; ";
        }
        first = false;
        const QByteArray name = it.key().toLatin1();
        // Nothing after a NUL can be written in any form; cutting it off first
        // keeps a value that is ASCII before the NUL in the quoted form (the
        // extended form would carry blanks unquoted and spoil the list).
        const int nul = it.value().indexOf(QChar(0));
        const QString value = nul < 0 ? it.value() : it.value().left(nul);
        if (!parameterValueNeedsEncoding(value)) {
            appendQuotedParameter(result, name, value);
        } else if (useOutlookAttachmentEncoding() && !holdsEncodedWordStart(value)) {
            appendOutlookParameter(result, name, value, d->headerCharset);
        } else {
            // A value holding "=?" would be decoded a second time after the
            // quoted string is read; the extended form is read as it stands.
            appendExtendedParameter(result, name, value, d->headerCharset);
        }
    }
    return result;
}

// --- Token ------------------------------------------------------------------

namespace {

// The transfer-encoding names as mail most often spells them.
const QByteArray commonTokens[] = {
    QByteArrayLiteral("7bit"),
    QByteArrayLiteral("8bit"),
    QByteArrayLiteral("quoted-printable"),
    QByteArrayLiteral("base64"),
    QByteArrayLiteral("7BIT"),
    QByteArrayLiteral("8BIT"),
    QByteArrayLiteral("binary"),
};

} // namespace

Token::Token()
    : Structured(new TokenPrivate)
{
}

Token::Token(TokenPrivate *record)
    : Structured(record)
{
}

Token::~Token() = default;

QByteArray Token::token() const
{
    Q_D(const Token);
    return d->tokenValue;
}

void Token::setToken(const QByteArray &t)
{
    Q_D(Token);
    d->tokenValue = t;
    d->markChanged();
}

void Token::clear()
{
    Q_D(Token);
    d->tokenValue.clear();
    d->markChanged();
}

bool Token::isEmpty() const
{
    Q_D(const Token);
    return d->tokenValue.isEmpty();
}

bool Token::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(Token);
    clear();
    QPair<const char *, int> token;
    if (!readTokenRange(cursor, end, crlf, token)) {
        return false;
    }
    d->tokenValue = sharedOrCopied(commonTokens, token.first, token.second);
    HeaderParsing::eatCFWS(cursor, end, crlf);
    if (cursor != end) {
        HeaderParsing::tokenizerWarning(
            "trailing garbage after token in header allowing only a single token!");
    }
    return true;
}

QByteArray Token::as7BitString(bool withFieldName) const
{
    Q_D(const Token);
    if (isEmpty()) {
        return QByteArray();
    }
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    result += d->tokenValue;
    return result;
}

} // namespace Generics

namespace {

// Appends "; " and the parameter list, when there is one, to a type or
// disposition.
void appendParameters(QByteArray &field, const QByteArray &parameters)
{
    if (!parameters.isEmpty()) {
        field += "; ";
        field += parameters;
    }
}

} // namespace

// --- ContentType ------------------------------------------------------------

namespace {

// The types most parts have.
const QByteArray commonMimeTypes[] = {
    QByteArrayLiteral("text/plain"),
    QByteArrayLiteral("text/html"),
    QByteArrayLiteral("multipart/alternative"),
    QByteArrayLiteral("multipart/mixed"),
    QByteArrayLiteral("multipart/related"),
    QByteArrayLiteral("multipart/signed"),
    QByteArrayLiteral("application/pgp-signature"),
    QByteArrayLiteral("application/octet-stream"),
    QByteArrayLiteral("message/rfc822"),
};

// "media/sub" in lower case; tokens are US-ASCII, lowered byte by byte.
QByteArray loweredMimeType(const QPair<const char *, int> &media,
                           const QPair<const char *, int> &sub)
{
    const int length = media.second + 1 + sub.second;
    QVarLengthArray<char, 64> lowered(length);
    char *out = lowered.data();
    out = std::transform(media.first, media.first + media.second, out, Ascii::toLower);
    *out++ = '/';
    std::transform(sub.first, sub.first + sub.second, out, Ascii::toLower);
    return sharedOrCopied(commonMimeTypes, lowered.constData(), length);
}

} // namespace

ContentType::ContentType()
    : Generics::Parametrized(new ContentTypePrivate)
{
}

ContentType::~ContentType() = default;

VELIN_DEFINE_HEADER_TYPE(ContentType, "Content-Type")

void ContentType::clear()
{
    Q_D(ContentType);
    d->partRole = CategoryLeaf;
    d->fullType.clear();
    Parametrized::clear();
}

bool ContentType::isEmpty() const
{
    Q_D(const ContentType);
    return d->fullType.isEmpty();
}

bool ContentType::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(ContentType);
    using namespace HeaderParsing;
    clear();
    QPair<const char *, int> media;
    if (!readTokenRange(cursor, end, crlf, media)) {
        return false;
    }
    eatCFWS(cursor, end, crlf);
    if (cursor == end || *cursor != '/') {
        return false;
    }
    ++cursor;
    QPair<const char *, int> sub;
    if (!readTokenRange(cursor, end, crlf, sub)) {
        return false;
    }
    d->fullType = loweredMimeType(media, sub);

    eatCFWS(cursor, end, crlf);
    if (cursor != end) {
        // The type is kept even when what follows it does not read.
        if (*cursor != ';') {
            return false;
        }
        ++cursor;
        if (!Parametrized::parse(cursor, end, crlf)) {
            return false;
        }
    }
    d->partRole = isMultipart() ? CategoryMultipart : CategoryLeaf;
    return true;
}

QByteArray ContentType::as7BitString(bool withFieldName) const
{
    Q_D(const ContentType);
    if (isEmpty()) {
        return QByteArray();
    }
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    result += d->fullType;
    appendParameters(result, Parametrized::as7BitString(false));
    return result;
}

QByteArray ContentType::mimeType() const
{
    Q_D(const ContentType);
    return d->fullType;
}

QByteArray ContentType::mediaType() const
{
    Q_D(const ContentType);
    const int slash = d->fullType.indexOf('/');
    return slash < 0 ? d->fullType : d->fullType.left(slash);
}

QByteArray ContentType::subType() const
{
    Q_D(const ContentType);
    const int slash = d->fullType.indexOf('/');
    return slash < 0 ? QByteArray() : d->fullType.mid(slash + 1);
}

void ContentType::setMimeType(const QByteArray &mimeType)
{
    Q_D(ContentType);
    d->fullType = mimeType;
    d->partRole = isMultipart() ? CategoryMultipart : CategoryLeaf;
    d->markChanged();
}

bool ContentType::isMediatype(const char *mediatype) const
{
    Q_D(const ContentType);
    if (!mediatype) {
        return false;
    }
    const size_t length = std::strlen(mediatype);
    const size_t size = static_cast<size_t>(d->fullType.size());
    return size >= length && Ascii::equalIgnoringCase(d->fullType.constData(), mediatype, length)
        && (size == length || d->fullType.at(static_cast<int>(length)) == '/');
}

bool ContentType::isSubtype(const char *subtype) const
{
    Q_D(const ContentType);
    const int slash = d->fullType.indexOf('/');
    if (slash < 0 || !subtype) {
        return false;
    }
    const size_t length = std::strlen(subtype);
    return static_cast<size_t>(d->fullType.size() - slash - 1) == length
        && Ascii::equalIgnoringCase(d->fullType.constData() + slash + 1, subtype, length);
}

bool ContentType::isMimeType(const char *mimeType) const
{
    Q_D(const ContentType);
    return equalsIgnoringCase(d->fullType, mimeType);
}

bool ContentType::isText() const
{
    return isMediatype("text") || isEmpty();
}

bool ContentType::isPlainText() const
{
    return isMimeType("text/plain") || isEmpty();
}

bool ContentType::isHTMLText() const
{
    return isMimeType("text/html");
}

bool ContentType::isImage() const
{
    return isMediatype("image");
}

bool ContentType::isMultipart() const
{
    return isMediatype("multipart");
}

bool ContentType::isPartial() const
{
    return isMimeType("message/partial");
}

QByteArray ContentType::charset() const
{
    const QByteArray value = parameter(QStringLiteral("charset")).toLatin1();
    return value.isEmpty() ? libraryDefaultCharset() : value;
}

void ContentType::setCharset(const QByteArray &s)
{
    setParameter(QStringLiteral("charset"), QString::fromLatin1(s));
}

QByteArray ContentType::boundary() const
{
    return parameter(QStringLiteral("boundary")).toLatin1();
}

void ContentType::setBoundary(const QByteArray &s)
{
    setParameter(QStringLiteral("boundary"), QString::fromLatin1(s));
}

QString ContentType::name() const
{
    return parameter(QStringLiteral("name"));
}

void ContentType::setName(const QString &s, const QByteArray &cs)
{
    Q_D(ContentType);
    d->headerCharset = cs;
    setParameter(QStringLiteral("name"), s);
}

QByteArray ContentType::id() const
{
    return parameter(QStringLiteral("id")).toLatin1();
}

void ContentType::setId(const QByteArray &s)
{
    setParameter(QStringLiteral("id"), QString::fromLatin1(s));
}

namespace {

// A numeric parameter: -1 when absent or empty, 0 when it is no number.
int numberParameter(const QString &value)
{
    return value.isEmpty() ? -1 : value.toInt();
}

} // namespace

int ContentType::partialNumber() const
{
    return numberParameter(parameter(QStringLiteral("number")));
}

int ContentType::partialCount() const
{
    return numberParameter(parameter(QStringLiteral("total")));
}

void ContentType::setPartialParams(int total, int number)
{
    setParameter(QStringLiteral("number"), QString::number(number));
    setParameter(QStringLiteral("total"), QString::number(total));
}

contentCategory ContentType::category() const
{
    Q_D(const ContentType);
    return d->partRole;
}

// The category is not part of the field, so the field's bytes stay valid:
// parsing sets it on every child it makes.
void ContentType::setCategory(contentCategory c)
{
    Q_D(ContentType);
    d->partRole = c;
}

// --- ContentDisposition -----------------------------------------------------

ContentDisposition::ContentDisposition()
    : Generics::Parametrized(new ContentDispositionPrivate)
{
}

ContentDisposition::~ContentDisposition() = default;

VELIN_DEFINE_HEADER_TYPE(ContentDisposition, "Content-Disposition")

void ContentDisposition::clear()
{
    Q_D(ContentDisposition);
    d->dispositionKind = DispositionNone;
    Parametrized::clear();
}

bool ContentDisposition::isEmpty() const
{
    Q_D(const ContentDisposition);
    return d->dispositionKind == DispositionNone;
}

bool ContentDisposition::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(ContentDisposition);
    using namespace HeaderParsing;
    clear();
    QByteArray token;
    if (!readToken(cursor, end, crlf, token)) {
        return false;
    }
    token = token.toLower();
    if (token == "inline") {
        d->dispositionKind = DispositionInline;
    } else if (token == "attachment") {
        d->dispositionKind = DispositionAttachment;
    } else {
        return false;
    }
    eatCFWS(cursor, end, crlf);
    if (cursor == end) {
        return true;
    }
    // The disposition is kept even when what follows it does not read.
    if (*cursor != ';') {
        return false;
    }
    ++cursor;
    return Parametrized::parse(cursor, end, crlf);
}

QByteArray ContentDisposition::as7BitString(bool withFieldName) const
{
    Q_D(const ContentDisposition);
    const char *keyword = nullptr;
    switch (d->dispositionKind) {
    case DispositionInline:
        keyword = "inline";
        break;
    case DispositionAttachment:
        keyword = "attachment";
        break;
    default:
        return QByteArray();
    }
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    result += keyword;
    appendParameters(result, Parametrized::as7BitString(false));
    return result;
}

contentDisposition ContentDisposition::disposition() const
{
    Q_D(const ContentDisposition);
    return d->dispositionKind;
}

void ContentDisposition::setDisposition(contentDisposition kind)
{
    Q_D(ContentDisposition);
    d->dispositionKind = kind;
    d->markChanged();
}

QString ContentDisposition::filename() const
{
    return parameter(QStringLiteral("filename"));
}

void ContentDisposition::setFilename(const QString &s)
{
    setParameter(QStringLiteral("filename"), s);
}

// --- ContentTransferEncoding ------------------------------------------------

namespace {

struct EncodingName {
    const char *name;
    contentEncoding encoding;
};

// Transfer-encoding names, walked from the top in both directions; the
// entry with a null name ends the table.
constexpr EncodingName encodingNames[] = {
    {"7Bit", Encoding7Bit},
    {"8Bit", Encoding8Bit},
    {"quoted-printable", EncodingQuotedPrintable},
    {"base64", EncodingBase64},
    {"x-uuencode", EncodingUuencode},
    {"binary", EncodingBinary},
    {nullptr, Encoding7Bit},
};

} // namespace

ContentTransferEncoding::ContentTransferEncoding()
    : Generics::Token(new ContentTransferEncodingPrivate)
{
}

ContentTransferEncoding::~ContentTransferEncoding() = default;

VELIN_DEFINE_HEADER_TYPE(ContentTransferEncoding, "Content-Transfer-Encoding")

void ContentTransferEncoding::clear()
{
    Q_D(ContentTransferEncoding);
    d->bodyDecoded = true;
    d->transferEncoding = Encoding7Bit;
    Token::clear();
}

bool ContentTransferEncoding::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(ContentTransferEncoding);
    // Token::parse starts with the virtual clear(), which resets this class too.
    if (!Token::parse(cursor, end, crlf)) {
        return false;
    }
    // An unknown name keeps 7-bit and its own text, which is written back.
    for (const EncodingName *entry = encodingNames; entry->name; ++entry) {
        if (equalsIgnoringCase(d->tokenValue, entry->name)) {
            d->transferEncoding = entry->encoding;
            break;
        }
    }
    d->bodyDecoded = d->transferEncoding == Encoding7Bit || d->transferEncoding == Encoding8Bit;
    return true;
}

contentEncoding ContentTransferEncoding::encoding() const
{
    Q_D(const ContentTransferEncoding);
    return d->transferEncoding;
}

void ContentTransferEncoding::setEncoding(contentEncoding e)
{
    Q_D(ContentTransferEncoding);
    d->transferEncoding = e;
    for (const EncodingName *entry = encodingNames; entry->name; ++entry) {
        if (entry->encoding == e) {
            d->tokenValue = entry->name;
            break;
        }
    }
    d->markChanged();
}

bool ContentTransferEncoding::isDecoded() const
{
    Q_D(const ContentTransferEncoding);
    return d->bodyDecoded;
}

// Whether the body is held decoded is not part of the field, so the field's
// bytes stay valid.
void ContentTransferEncoding::setDecoded(bool d)
{
    d_func()->bodyDecoded = d;
}

bool ContentTransferEncoding::needToEncode() const
{
    Q_D(const ContentTransferEncoding);
    return d->bodyDecoded
        && (d->transferEncoding == EncodingQuotedPrintable || d->transferEncoding == EncodingBase64);
}

} // namespace Headers
} // namespace Velin
