// The identifier headers: Message-ID, Content-ID, Supersedes, In-Reply-To
// and References, with their generic bases.
#include "headers_p.h"

#include "ascii_p.h"
#include "header_parsing_p.h"
#include "logging_p.h"
#include "util_p.h"

#include <QUrl>

namespace Velin {
namespace Headers {

namespace {

using HeaderParsing::tokenizerWarning;

// ---------------------------------------------------------------------------
// Reading one identifier
// ---------------------------------------------------------------------------

// What one "<...>" of a field gives.
enum class Bracketed {
    MsgId, // a valid identifier
    Kept, // text that is no msg-id, kept as it stands
    Skipped, // nothing to keep
};

constexpr Ascii::ByteSet angleBrackets = Ascii::ByteSet::of("<>");

const char *nextAngleBracket(const char *cursor, const char *const end)
{
    while (cursor != end && !angleBrackets.contains(static_cast<unsigned char>(*cursor)))
        ++cursor;
    return cursor;
}

// [begin, end) without the white space at either end.
QByteArray trimmedText(const char *begin, const char *end)
{
    while (begin != end && HeaderParsing::isWhiteSpace(*begin))
        ++begin;
    while (end != begin && HeaderParsing::isWhiteSpace(end[-1]))
        --end;
    return QByteArray(begin, int(end - begin));
}

// Past the ">" that closes the US-ASCII atoms joined by single dots at `p`,
// or null when anything else stands there.
const char *pastPlainHostNameAndClose(const char *p, const char *const end)
{
    while (true) {
        const char *const atom = p;
        while (p != end && HeaderParsing::isAText(*p))
            ++p;
        if (p == atom || p == end)
            return nullptr;
        if (*p == '>')
            return p + 1;
        if (*p != '.')
            return nullptr;
        ++p;
    }
}

// The common "<local@host.name>" at `p`, which is on its "<", whose local
// part is US-ASCII atext and dots and whose host is US-ASCII atoms joined by
// single dots, with no blank or comment anywhere: past its ">", or null. The
// address grammar below reads it as it stands and writes it back unchanged,
// so the bytes between the brackets are the identifier. Neither bracket is
// atext, so the ">" is the first one after the "<".
const char *pastPlainMsgId(const char *p, const char *const end)
{
    const char *const local = ++p;
    while (p != end && HeaderParsing::isDotAtomChar(*p))
        ++p;
    if (p == local || p == end || *p != '@')
        return nullptr;
    return pastPlainHostNameAndClose(p + 1, end);
}

// Whether [begin, end), a "<" up to a ">", is one plain msg-id.
bool isPlainMsgId(const char *begin, const char *const end)
{
    return pastPlainMsgId(begin, end) == end;
}

// Whether [begin, end) is plain msg-ids (pastPlainMsgId()), at most `most` of
// them when `most` is not 0, with blanks or commas between them (line breaks
// before blanks as well when `folded`) and nothing else: readIdentifierList()
// reads them, once unfolded, without a diagnostic, whenever it does.
bool isPlainIdentList(const char *p, const char *const end, bool folded, int most)
{
    int count = 0;
    while (true) {
        while (p != end && (*p == ',' || HeaderParsing::isPlainBlankAt(p, end, folded)))
            ++p;
        if (p == end)
            return count > 0;
        if (*p != '<')
            return false;
        p = pastPlainMsgId(p, end);
        if (!p)
            return false;
        ++count;
        if (most && count > most)
            return false;
    }
}

// A msg-id filling all of [begin, end), which ends with its ">".
bool readMsgId(const char *begin, const char *const end, bool crlf, QByteArray &id)
{
    if (isPlainMsgId(begin, end)) {
        id = QByteArray(begin + 1, int(end - begin) - 2);
        return true;
    }
    const char *cursor = begin;
    Types::AddrSpec addrSpec;
    if (!HeaderParsing::parseAngleAddr(cursor, end, addrSpec, crlf) || cursor != end)
        return false;
    // UTF-8, as the grammar reads 8-bit header text.
    id = addrSpec.asString().toUtf8();
    return !id.isEmpty();
}

// "<" dot-atom ">" filling all of [begin, end): an identifier without "@".
bool readDotAtomId(const char *begin, const char *const end, bool crlf, QByteArray &id)
{
    const char *cursor = begin + 1;
    QByteArray text;
    if (!HeaderParsing::parseDotAtom(cursor, end, text, crlf))
        return false;
    HeaderParsing::eatCFWS(cursor, end, crlf);
    if (cursor == end || *cursor != '>' || cursor + 1 != end)
        return false;
    id = text;
    return true;
}

// Reads the "<...>" at `cursor` into `id` and moves past it. It ends at the
// first ">", unless a "<" comes first: a msg-id holds neither bracket (not
// even in a quoted local part, which is not worth the cost), so a broken one
// is read in no more than its own bytes. A "<" that no ">" closes is skipped
// up to the next "<".
Bracketed readBracketed(const char *&cursor, const char *const end, bool crlf, bool dotAtoms,
                        QByteArray &id)
{
    const char *const open = cursor;
    const char *const close = nextAngleBracket(open + 1, end);
    if (close == end || *close == '<') {
        tokenizerWarning("msg-id without closing \">\" skipped!");
        cursor = close;
        return Bracketed::Skipped;
    }
    cursor = close + 1;
    if (readMsgId(open, cursor, crlf, id) || (dotAtoms && readDotAtomId(open, cursor, crlf, id)))
        return Bracketed::MsgId;
    const char *content = open + 1;
    HeaderParsing::eatCFWS(content, close, crlf);
    if (content == close) {
        tokenizerWarning("empty msg-id skipped!");
        return Bracketed::Skipped;
    }
    tokenizerWarning("msg-id that does not parse kept as written!");
    id = trimmedText(open + 1, close);
    return Bracketed::Kept;
}

// Moves past one word outside angle brackets: a quoted string, or a run of
// bytes up to a blank, "<", ",", a quote or a comment. A quote that is not
// closed is a word of its own, so that what follows is still read; an
// unclosed comment runs to the end. `quoteScanned` is where the reading of
// the last unclosed quoted string stopped: a quote before it is not read
// as the start of another, so that no byte is scanned twice that way.
constexpr Ascii::ByteSet wordStops = Ascii::ByteSet::of(" \t\r\n<,\"(");

void skipWord(const char *&cursor, const char *const end, bool crlf, const char *&quoteScanned)
{
    if (*cursor == '(') {
        cursor = end;
        return;
    }
    if (*cursor == '"') {
        const char *const afterQuote = ++cursor;
        if (afterQuote <= quoteScanned)
            return;
        QString scratch;
        if (!HeaderParsing::parseGenericQuotedString(cursor, end, scratch, crlf, '"', '"')) {
            quoteScanned = cursor;
            cursor = afterQuote;
        }
        return;
    }
    while (cursor != end && !wordStops.contains(static_cast<unsigned char>(*cursor)))
        ++cursor;
}

// Reads the identifier list in [cursor, end) and appends the identifiers to
// `ids`. A word outside angle brackets or a "<...>" that is no msg-id does
// not end the list; it makes the result false. Empty elements (",,") are
// skipped.
bool readIdentifierList(const char *&cursor, const char *const end, bool crlf, bool dotAtoms,
                        QVector<QByteArray> &ids)
{
    bool clean = true;
    bool wordsSkipped = false;
    const char *quoteScanned = cursor;
    while (true) {
        HeaderParsing::eatCFWS(cursor, end, crlf);
        if (cursor == end)
            break;
        if (*cursor == ',') {
            ++cursor;
            continue;
        }
        if (*cursor != '<') {
            skipWord(cursor, end, crlf, quoteScanned);
            wordsSkipped = true;
            continue;
        }
        QByteArray id;
        const Bracketed read = readBracketed(cursor, end, crlf, dotAtoms, id);
        if (read != Bracketed::Skipped)
            ids.append(id);
        clean = clean && read == Bracketed::MsgId;
    }
    if (!wordsSkipped)
        return clean;
    tokenizerWarning("words outside angle brackets skipped in msg-id list!");
    return false;
}

// `text` as one identifier, angle brackets added where missing: what reading
// it gives, or Skipped when it is not one identifier alone.
Bracketed readOneIdentifier(const QByteArray &text, bool dotAtoms, QByteArray &id)
{
    QByteArray bracketed = text;
    if (!bracketed.startsWith('<'))
        bracketed.prepend('<');
    if (!bracketed.endsWith('>'))
        bracketed.append('>');
    const char *cursor = bracketed.cbegin();
    const char *const end = bracketed.cend();
    const Bracketed read = readBracketed(cursor, end, false, dotAtoms, id);
    HeaderParsing::eatCFWS(cursor, end, false);
    return cursor == end ? read : Bracketed::Skipped;
}

void warnUnparsable()
{
    qCWarning(VELIN_LOG) << "Unable to parse address spec!";
}

// The host name as it stands in a msg-id: US-ASCII as given, other names in
// their ASCII-compatible form (empty when they have none).
QByteArray asciiHostName(const QByteArray &hostName)
{
    for (const char c : hostName) {
        if (HeaderParsing::isEightBit(c))
            return QUrl::toAce(QString::fromUtf8(hostName));
    }
    return hostName;
}

} // namespace

namespace Generics {

// --- Ident ------------------------------------------------------------------

Ident::Ident()
    : Address(new IdentPrivate)
{
}

Ident::Ident(IdentPrivate *record)
    : Address(record)
{
}

Ident::~Ident() = default;

QByteArray Ident::as7BitString(bool withFieldName) const
{
    Q_D(const Ident);
    if (d->identifiers().isEmpty())
        return QByteArray();
    QByteArray result = withFieldName ? typeIntro() : QByteArray();
    for (const QByteArray &id : d->identifiers()) {
        result += '<';
        result += id;
        result += "> ";
    }
    result.chop(1);
    return result;
}

QString Ident::asUnicodeString() const
{
    const QByteArray text = as7BitString(false);
    QString result;
    HeaderParsing::appendHeaderText(result, text.cbegin(), text.cend());
    return result;
}

void Ident::clear()
{
    Q_D(Ident);
    d->identifiers().clear();
    d->markChanged();
}

bool Ident::isEmpty() const
{
    Q_D(const Ident);
    return d->identifiers().isEmpty();
}

QVector<QByteArray> Ident::identifiers() const
{
    Q_D(const Ident);
    return d->identifiers();
}

void Ident::appendIdentifier(const QByteArray &id)
{
    Q_D(Ident);
    QByteArray read;
    if (readOneIdentifier(id, d->takesDotAtoms, read) == Bracketed::Skipped) {
        warnUnparsable();
        return;
    }
    d->identifiers().append(read);
    d->markChanged();
}

void Ident::fromIdent(const Ident *ident)
{
    Q_D(Ident);
    if (!ident)
        return;
    const IdentPrivate *const other = ident->d_func();
    d->headerCharset = other->headerCharset;
    d->identifiers() = other->identifiers();
    d->markChanged();
}

bool IdentPrivate::deferValue(const char *value, int start, int length, bool folded)
{
    if (!isPlainIdentList(value, value + length, folded, mostDeferredIdentifiers))
        return false;
    takeReadingCharset();
    noteDeferredValue(start, length, folded);
    return true;
}

void IdentPrivate::readValueNow()
{
    valueDeferred = false;
    QByteArray unfolded;
    int length = 0;
    const char *cursor = deferredValue(unfolded, length);
    readIdentifiers(cursor, cursor + length, false);
}

bool IdentPrivate::readIdentifiers(const char *&cursor, const char *const end, bool crlf)
{
    identifierList.clear();
    return readIdentifierList(cursor, end, crlf, takesDotAtoms, identifierList);
}

bool Ident::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(Ident);
    return d->readIdentifiers(cursor, end, crlf);
}

// --- SingleIdent ------------------------------------------------------------

SingleIdent::SingleIdent()
    : Ident(new SingleIdentPrivate)
{
}

SingleIdent::SingleIdent(SingleIdentPrivate *record)
    : Ident(record)
{
}

SingleIdent::~SingleIdent() = default;

QByteArray SingleIdent::identifier() const
{
    Q_D(const SingleIdent);
    return d->identifiers().isEmpty() ? QByteArray() : d->identifiers().first();
}

void SingleIdent::setIdentifier(const QByteArray &id)
{
    clear();
    appendIdentifier(id);
}

bool SingleIdent::parse(const char *&cursor, const char *const end, bool crlf)
{
    const bool clean = Ident::parse(cursor, end, crlf);
    // All of them are kept.
    if (identifiers().size() > 1)
        tokenizerWarning("more than one msg-id in header allowing only a single one!");
    return clean;
}

} // namespace Generics

// --- MessageID --------------------------------------------------------------

MessageID::MessageID() = default;

MessageID::~MessageID() = default;

VELIN_DEFINE_HEADER_TYPE(MessageID, "Message-ID")

void MessageID::generate(const QByteArray &hostName)
{
    clear();
    const QByteArray text = '<' + makeUniqueToken() + '@' + asciiHostName(hostName) + '>';
    QByteArray id;
    // Only a valid msg-id will do, not text kept as it stands.
    if (!readMsgId(text.cbegin(), text.cend(), false, id)) {
        warnUnparsable();
        return;
    }
    appendIdentifier(id);
}

// --- ContentID --------------------------------------------------------------

ContentID::ContentID()
    : Generics::SingleIdent(new ContentIDPrivate)
{
}

ContentID::~ContentID() = default;

VELIN_DEFINE_HEADER_TYPE(ContentID, "Content-ID")

// --- Supersedes, InReplyTo, References --------------------------------------

VELIN_DEFINE_NAMED_HEADER(Supersedes, "Supersedes")
VELIN_DEFINE_NAMED_HEADER(InReplyTo, "In-Reply-To")
VELIN_DEFINE_NAMED_HEADER(References, "References")

} // namespace Headers
} // namespace Velin
