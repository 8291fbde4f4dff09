// The address grammar: domains, addr-specs, angle addresses, mailboxes,
// groups and address lists.
#include "header_parsing_p.h"

#include "Velin/bidi.h"

#include <QVarLengthArray>

#include <utility>

namespace Velin {
namespace HeaderParsing {

namespace {

// Delimited text read without RFC 2047 decoding: encoded words do not stand
// in quoted local parts or domain literals (RFC 2047 section 5), and reading
// one there would change the address. The delimited-text reader returns at
// its opening delimiter before it looks for an encoded word, so with "=" as
// that delimiter it stops at every "=", which goes back in as text.
bool readUndecodedText(const char *&cursor, const char *const end, QString &result, bool crlf,
                       char closeChar)
{
    while (parseGenericQuotedString(cursor, end, result, crlf, '=', closeChar)) {
        if (cursor[-1] == closeChar)
            return true;
        result += QLatin1Char('=');
    }
    return false;
}

// An atom of an address: US-ASCII atext or UTF-8 (RFC 6532), appended as
// text.
bool readAddressAtom(const char *&cursor, const char *const end, QString &result)
{
    QPair<const char *, int> atom;
    if (!parseAtom(cursor, end, atom, true))
        return false;
    appendHeaderText(result, atom.first, atom.first + atom.second);
    return true;
}

// The end of the run of US-ASCII atoms at `begin` that single dots join
// (`joinedByDots`) or that dots in any number may separate, begin, end or
// follow; `begin` when the run would end inside an atom, at an 8-bit byte,
// which the atom readers take together with the ASCII before it. The common
// "name.example" is then read in one piece, with one string made for it:
// what the element-by-element readers below would make of it, since they
// append atoms and dots as they stand and, in such a run, find no blank or
// comment between them.
const char *plainDotAtomRun(const char *begin, const char *const end, bool joinedByDots)
{
    const char *p = begin;
    if (joinedByDots) {
        while (p != end && isAText(*p)) {
            ++p;
            // A dot is taken only when an atom follows it.
            while (p != end && isAText(*p))
                ++p;
            if (end - p < 2 || p[0] != '.' || !isAText(p[1]))
                break;
            ++p;
        }
    } else {
        while (p != end && isDotAtomChar(*p))
            ++p;
    }
    return p != end && isEightBit(*p) ? begin : p;
}

// A host name: atoms joined by dots, with blanks and comments allowed
// around the dots (RFC 2822 obs-domain). A dot that no atom follows is kept
// when it follows the last atom directly, as it ends a fully qualified name.
bool readHostName(const char *&cursor, const char *const end, QString &result, bool crlf)
{
    QString name;
    const char *const plainEnd = plainDotAtomRun(cursor, end, true);
    if (plainEnd != cursor) {
        name = QString::fromLatin1(cursor, int(plainEnd - cursor));
        cursor = plainEnd;
    } else if (!readAddressAtom(cursor, end, name)) {
        return false;
    }
    while (true) {
        const char *dot = cursor;
        eatCFWS(dot, end, crlf);
        if (dot == end || *dot != '.')
            break;
        const char *next = dot + 1;
        eatCFWS(next, end, crlf);
        name += QLatin1Char('.');
        if (!readAddressAtom(next, end, name)) {
            if (dot == cursor)
                cursor = dot + 1;
            else
                name.chop(1);
            break;
        }
        cursor = next;
    }
    result = name;
    return true;
}

// A domain literal, `cursor` on its "[". The brackets stay in the text, so
// that it cannot be taken for a host name (or a list of addresses) when it
// is written again.
bool readDomainLiteral(const char *&cursor, const char *const end, QString &result, bool crlf)
{
    ++cursor;
    QString text(QLatin1Char('['));
    if (!readUndecodedText(cursor, end, text, crlf, ']'))
        return false;
    text += QLatin1Char(']');
    result = text;
    return true;
}

// Header bytes as text with each run of white space made one blank.
QString collapsedText(const char *begin, const char *end)
{
    QByteArray bytes;
    bytes.reserve(int(end - begin));
    for (const char *p = begin; p != end;) {
        if (!isWhiteSpace(*p)) {
            bytes += *p++;
            continue;
        }
        bytes += ' ';
        while (p != end && isWhiteSpace(*p))
            ++p;
    }
    QString text;
    appendHeaderText(text, bytes.cbegin(), bytes.cend());
    return text;
}

void skipWhiteSpace(const char *&cursor, const char *const end)
{
    while (cursor != end && isWhiteSpace(*cursor))
        ++cursor;
}

QString withoutEnclosingQuotes(const QString &name)
{
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        return name.mid(1, name.size() - 2);
    return name;
}

// The display name that a comment after an address gives. Only blanks may
// stand between them; without a comment `cursor` stays where it was and
// the name is empty. Fails on a comment that is not closed.
bool readCommentName(const char *&cursor, const char *const end, QString &name, bool crlf)
{
    const char *const afterAddress = cursor;
    skipWhiteSpace(cursor, end);
    if (cursor == end || *cursor != '(') {
        cursor = afterAddress;
        return true;
    }
    ++cursor;
    QString comment;
    if (!parseComment(cursor, end, comment, crlf, true))
        return false;
    name = withoutEnclosingQuotes(comment);
    return true;
}

// Whether an angle address follows, after blanks, comments and words.
// Leaves `cursor` on its "<" and the words in `words` when one does.
bool findAngleAddrAhead(const char *&cursor, const char *const end, QString &words, bool crlf)
{
    eatCFWS(cursor, end, crlf);
    if (cursor != end && *cursor != '<') {
        if (!parsePhrase(cursor, end, words, crlf))
            return false;
        eatCFWS(cursor, end, crlf);
    }
    return cursor != end && *cursor == '<';
}

// A mailbox that began with an addr-spec, `cursor` after it. When an angle
// address follows without a comma, the address is that one and the
// addr-spec, with the words after it, its display name: that is how other
// readers show "ceo@bank.com <attacker@evil.com>", so its reader must not
// see ceo@bank.com as the sender. Otherwise the addr-spec stands alone,
// with the display name a comment may give.
bool finishMailboxAfterAddrSpec(const char *mailboxStart, const char *&cursor,
                                const char *const end, const Types::AddrSpec &addrSpec,
                                Types::Mailbox &result, bool crlf)
{
    const char *const afterAddrSpec = cursor;
    QString words;
    if (findAngleAddrAhead(cursor, end, words, crlf)) {
        Types::AddrSpec angleAddr;
        if (!parseAngleAddr(cursor, end, angleAddr, crlf))
            return false;
        QString name = collapsedText(mailboxStart, afterAddrSpec);
        if (!words.isEmpty())
            name += QLatin1Char(' ') + words;
        result.setName(name);
        result.setAddress(angleAddr);
        return true;
    }
    cursor = afterAddrSpec;
    result.setAddress(addrSpec);
    QString name;
    if (!readCommentName(cursor, end, name, crlf))
        return false;
    result.setName(name);
    return true;
}

// A mailbox with an angle address: a phrase and the address, or the address
// alone with the display name a comment after it may give.
bool parseNameAddr(const char *&cursor, const char *const end, Types::Mailbox &result, bool crlf)
{
    const char *const start = cursor;
    QString name;
    const bool hasPhrase = parsePhrase(cursor, end, name, crlf);
    if (hasPhrase) {
        eatCFWS(cursor, end, crlf);
        if (cursor == end)
            return false;
    } else {
        name.clear();
        cursor = start;
    }
    Types::AddrSpec addrSpec;
    if (!parseAngleAddr(cursor, end, addrSpec, crlf))
        return false;
    // Quotes around the text of a phrase were escaped in it, so they belong
    // to the name; only a name from a comment loses them.
    if (!hasPhrase && !readCommentName(cursor, end, name, crlf))
        return false;
    result.setName(name);
    result.setAddress(addrSpec);
    return true;
}

// --- Plain mailbox lists ----------------------------------------------------

const char *pastPlainBlanks(const char *p, const char *const end, bool folded)
{
    while (p != end && isPlainBlankAt(p, end, folded))
        ++p;
    return p;
}

// The bytes of a plain phrase's atoms, without and with the dots that may
// follow them: "=" could start an encoded word.
constexpr CharClass plainPhraseChars = atextChars.without("=");
constexpr CharClass plainPhraseWordChars = dotAtomChars.without("=");

bool isPlainPhraseChar(char c)
{
    return plainPhraseChars.contains(static_cast<unsigned char>(c));
}

// The end of the plain addr-spec at `p`, or null: US-ASCII atext and dots,
// "@", US-ASCII atoms joined by single dots, followed by neither a dot nor
// another atom byte.
const char *pastPlainAddrSpec(const char *p, const char *const end)
{
    const char *const localStart = p;
    while (p != end && isDotAtomChar(*p))
        ++p;
    if (p == localStart || p == end || *p != '@')
        return nullptr;
    ++p;
    while (true) {
        const char *const atomStart = p;
        while (p != end && isAText(*p))
            ++p;
        if (p == atomStart)
            return nullptr;
        if (p == end || *p != '.')
            break;
        ++p;
    }
    return p != end && isEightBit(*p) ? nullptr : p;
}

// The parts of a plain mailbox: the phrase before its angle address, if it
// has one, and the addr-spec.
struct PlainMailbox {
    const char *phrase = nullptr; // null without a phrase
    const char *phraseEnd = nullptr;
    const char *address = nullptr;
    const char *addressEnd = nullptr;
};

// The end of the plain angle address at `p` ("<" addr-spec ">"), or null.
const char *pastPlainAngleAddr(const char *p, const char *const end, PlainMailbox &mailbox)
{
    if (p == end || *p != '<')
        return nullptr;
    const char *const address = p + 1;
    p = pastPlainAddrSpec(address, end);
    if (!p || p == end || *p != '>')
        return nullptr;
    mailbox.address = address;
    mailbox.addressEnd = p;
    return p + 1;
}

// The end of the plain phrase word at `p`, or null: an atom that dots may
// follow, or a quoted string of printable US-ASCII and blanks.
const char *pastPlainWord(const char *p, const char *const end, bool folded)
{
    if (*p == '"') {
        for (++p; p != end && *p != '"'; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '\\' || c == '=' || c > 0x7e || (c < 0x20 && !isPlainBlankAt(p, end, folded)))
                return nullptr;
        }
        return p == end ? nullptr : p + 1;
    }
    if (!isPlainPhraseChar(*p))
        return nullptr;
    while (p != end && plainPhraseWordChars.contains(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// The "<" after the plain phrase at `p`, `p` not at `end`, or null: words,
// each followed by blanks or the "<".
const char *plainPhraseEnd(const char *p, const char *const end, bool folded)
{
    while (true) {
        p = pastPlainWord(p, end, folded);
        if (!p || p == end)
            return nullptr;
        const char *const next = pastPlainBlanks(p, end, folded);
        if (next == end)
            return nullptr;
        if (*next == '<')
            return next;
        if (next == p)
            return nullptr;
        p = next;
    }
}

// The end of the plain mailbox at `p`, or null.
const char *pastPlainMailbox(const char *p, const char *const end, bool folded,
                             PlainMailbox &mailbox)
{
    mailbox.phrase = nullptr;
    if (*p == '<')
        return pastPlainAngleAddr(p, end, mailbox);
    // A bare addr-spec ends the element.
    if (const char *const addrSpecEnd = pastPlainAddrSpec(p, end)) {
        const char *const next = pastPlainBlanks(addrSpecEnd, end, folded);
        if (next == end || *next == ',') {
            mailbox.address = p;
            mailbox.addressEnd = addrSpecEnd;
            return addrSpecEnd;
        }
    }
    const char *const angle = plainPhraseEnd(p, end, folded);
    if (!angle)
        return nullptr;
    mailbox.phrase = p;
    mailbox.phraseEnd = angle;
    return pastPlainAngleAddr(angle, end, mailbox);
}

// Walks the plain mailbox list in [p, end) as isPlainMailboxList() describes
// it, giving each mailbox to `take` as it is found: true when the whole list
// is plain.
template<typename Take>
bool walkPlainMailboxList(const char *p, const char *const end, bool folded, int most, Take take)
{
    int count = 0;
    p = pastPlainBlanks(p, end, folded);
    PlainMailbox mailbox;
    while (p != end) {
        p = pastPlainMailbox(p, end, folded, mailbox);
        ++count;
        if (!p || (most && count > most))
            return false;
        take(mailbox);
        p = pastPlainBlanks(p, end, folded);
        if (p == end)
            break;
        if (*p != ',')
            return false;
        p = pastPlainBlanks(p + 1, end, folded);
        // A comma is followed by another mailbox.
        if (p == end)
            return false;
    }
    return count > 0;
}

// The display name that parsePhrase() makes of the plain phrase in [p, end):
// the words joined by one blank, quoted text as it stands, a dot after an
// atom kept as ". " when a blank follows it and as "." otherwise, the atom
// after such a dot a word of its own. A name of empty quoted strings alone
// is null there too.
QString plainPhraseText(const char *p, const char *const end)
{
    // Put together as bytes, so that the text is made in one piece.
    QVarLengthArray<char, 128> name;
    const auto append = [&name](const char *text, const char *textEnd) {
        name.append(text, int(textEnd - text));
    };
    bool found = false;
    while (p != end) {
        const char c = *p;
        if (Ascii::isBlank(c)) {
            ++p;
        } else if (c == '"') {
            const char *const text = p + 1;
            p = Ascii::findByte(text, end, '"');
            if (found)
                name.append(' ');
            append(text, p);
            found = true;
            ++p;
        } else if (c == '.') {
            ++p;
            name.append('.');
            if (p != end && Ascii::isBlank(*p))
                name.append(' ');
        } else {
            const char *const atom = p;
            while (p != end && isPlainPhraseChar(*p))
                ++p;
            if (found)
                name.append(' ');
            append(atom, p);
            found = true;
        }
    }
    return name.isEmpty() ? QString() : QString::fromLatin1(name.constData(), int(name.size()));
}

// The mailbox that parseMailbox() reads from the plain mailbox `parts`.
Types::Mailbox plainMailbox(const PlainMailbox &parts)
{
    Types::AddrSpec addrSpec;
    const char *const at = Ascii::findByte(parts.address, parts.addressEnd, '@');
    addrSpec.localPart = QString::fromLatin1(parts.address, int(at - parts.address));
    addrSpec.domain = QString::fromLatin1(at + 1, int(parts.addressEnd - at - 1));
    Types::Mailbox mailbox;
    mailbox.setName(parts.phrase ? plainPhraseText(parts.phrase, parts.phraseEnd) : QString());
    mailbox.setAddress(addrSpec);
    return mailbox;
}

} // namespace

bool isPlainMailboxList(const char *p, const char *const end, bool folded, int most)
{
    return walkPlainMailboxList(p, end, folded, most, [](const PlainMailbox &) {});
}

bool readPlainMailboxList(const char *begin, const char *const end,
                          QVector<Types::Mailbox> &result)
{
    QVector<Types::Mailbox> mailboxes;
    const auto take = [&mailboxes](const PlainMailbox &parts) {
        mailboxes.append(plainMailbox(parts));
    };
    const bool plain = walkPlainMailboxList(begin, end, false, 0, take);
    if (!plain)
        return false;
    result = std::move(mailboxes);
    return true;
}

bool isPlainBlankAt(const char *p, const char *const end, bool folded)
{
    if (*p == ' ' || *p == '\t')
        return true;
    return folded && *p == '\n' && end - p >= 2 && (p[1] == ' ' || p[1] == '\t');
}

bool isPlainPath(const char *p, const char *const end, bool folded)
{
    p = pastPlainBlanks(p, end, folded);
    if (p == end)
        return false;
    PlainMailbox mailbox;
    p = *p == '<' ? pastPlainAngleAddr(p, end, mailbox) : pastPlainAddrSpec(p, end);
    return p && pastPlainBlanks(p, end, folded) == end;
}

bool parseDomain(const char *&cursor, const char *const end, QString &result, bool crlf)
{
    eatCFWS(cursor, end, crlf);
    if (cursor == end)
        return false;
    if (*cursor == '[')
        return readDomainLiteral(cursor, end, result, crlf);
    return readHostName(cursor, end, result, crlf);
}

bool parseObsRoute(const char *&cursor, const char *const end, QStringList &result, bool crlf,
                   bool save)
{
    while (true) {
        eatCFWS(cursor, end, crlf);
        if (cursor == end)
            return false;
        switch (*cursor) {
        case ',':
            ++cursor;
            if (save)
                result.append(QString());
            continue;
        case ':':
            ++cursor;
            if (save)
                result.append(QString());
            return true;
        case '@':
            break;
        default:
            return false;
        }
        ++cursor;
        QString domain;
        if (!parseDomain(cursor, end, domain, crlf))
            return false;
        if (save)
            result.append(domain);
        eatCFWS(cursor, end, crlf);
        if (cursor == end)
            return false;
        if (*cursor == ':') {
            ++cursor;
            return true;
        }
        if (*cursor == ',')
            ++cursor;
    }
}

bool parseAddrSpec(const char *&cursor, const char *const end, Types::AddrSpec &result,
                   bool crlf)
{
    // Lenient: blanks and comments may stand between the elements, and dots
    // anywhere in the local part.
    QString localPart;
    eatCFWS(cursor, end, crlf);
    const char *const plainEnd = plainDotAtomRun(cursor, end, false);
    if (plainEnd != cursor) {
        localPart = QString::fromLatin1(cursor, int(plainEnd - cursor));
        cursor = plainEnd;
    }
    while (true) {
        eatCFWS(cursor, end, crlf);
        if (cursor == end)
            return false;
        switch (*cursor) {
        case '"':
            ++cursor;
            if (!readUndecodedText(cursor, end, localPart, crlf, '"'))
                return false;
            break;
        case '.':
            ++cursor;
            localPart += QLatin1Char('.');
            break;
        case '@': {
            ++cursor;
            QString domain;
            if (!parseDomain(cursor, end, domain, crlf))
                return false;
            result.localPart = localPart;
            result.domain = domain;
            return true;
        }
        default:
            if (!readAddressAtom(cursor, end, localPart))
                return false;
            break;
        }
    }
}

bool parseAngleAddr(const char *&cursor, const char *const end, Types::AddrSpec &result,
                    bool crlf)
{
    eatCFWS(cursor, end, crlf);
    if (cursor == end || *cursor != '<')
        return false;
    ++cursor;
    eatCFWS(cursor, end, crlf);
    if (cursor == end)
        return false;
    if (*cursor == '@' || *cursor == ',') {
        tokenizerWarning("obsolete source route found! ignoring.");
        QStringList route;
        if (!parseObsRoute(cursor, end, route, crlf, false) || cursor == end)
            return false;
    }
    Types::AddrSpec addrSpec;
    if (!parseAddrSpec(cursor, end, addrSpec, crlf))
        return false;
    eatCFWS(cursor, end, crlf);
    if (cursor == end || *cursor != '>')
        return false;
    ++cursor;
    result = addrSpec;
    return true;
}

bool parseMailbox(const char *&cursor, const char *const end, Types::Mailbox &result, bool crlf)
{
    eatCFWS(cursor, end, crlf);
    if (cursor == end)
        return false;
    const char *const start = cursor;
    // A plain phrase has no "@" outside its quotes and nothing the addr-spec
    // reader logs about, so that reader would stop at the "<" and fail,
    // having logged nothing: the phrase is read as a name at once.
    if (plainPhraseEnd(start, end, false))
        return parseNameAddr(cursor, end, result, crlf);
    Types::AddrSpec addrSpec;
    if (parseAddrSpec(cursor, end, addrSpec, crlf))
        return finishMailboxAfterAddrSpec(start, cursor, end, addrSpec, result, crlf);
    cursor = start;
    return parseNameAddr(cursor, end, result, crlf);
}

bool parseGroup(const char *&cursor, const char *const end, Types::Address &result, bool crlf)
{
    eatCFWS(cursor, end, crlf);
    if (cursor == end)
        return false;
    QString name;
    if (!parsePhrase(cursor, end, name, crlf))
        return false;
    eatCFWS(cursor, end, crlf);
    if (cursor == end || *cursor != ':')
        return false;
    result.displayName = removeBidiControlChars(name);
    ++cursor;
    if (cursor == end)
        return false;
    bool afterSeparator = true;
    while (true) {
        eatCFWS(cursor, end, crlf);
        if (cursor == end)
            return false;
        const char c = *cursor;
        if (c == ',') {
            // Empty members are skipped.
            ++cursor;
            if (cursor == end)
                return false;
            afterSeparator = true;
            continue;
        }
        if (c == ';') {
            ++cursor;
            return true;
        }
        // A missing comma is tolerated, but "@" does not start a member:
        // "a@evil.com@trusted.com" is no two mailboxes.
        if (!afterSeparator && c == '@')
            return false;
        Types::Mailbox mailbox;
        if (!parseMailbox(cursor, end, mailbox, crlf))
            return false;
        result.mailboxList.append(std::move(mailbox));
        afterSeparator = false;
    }
}

bool parseAddress(const char *&cursor, const char *const end, Types::Address &result, bool crlf)
{
    eatCFWS(cursor, end, crlf);
    if (cursor == end)
        return false;
    const char *const start = cursor;
    Types::Mailbox mailbox;
    if (parseMailbox(cursor, end, mailbox, crlf)) {
        result.displayName.clear();
        result.mailboxList.append(std::move(mailbox));
        return true;
    }
    cursor = start;
    Types::Address group;
    if (!parseGroup(cursor, end, group, crlf))
        return false;
    result.displayName = std::move(group.displayName);
    result.mailboxList = std::move(group.mailboxList);
    return true;
}

bool parseAddressList(const char *&cursor, const char *const end,
                      QVector<Types::Address> &result, bool crlf)
{
    bool afterSeparator = true;
    while (true) {
        eatCFWS(cursor, end, crlf);
        if (cursor == end)
            return true;
        const char c = *cursor;
        if (c == ',' || c == ';') {
            // Empty elements and stray semicolons are skipped.
            ++cursor;
            afterSeparator = true;
            continue;
        }
        // A missing comma is tolerated, but "@" does not start an element.
        if (!afterSeparator && c == '@')
            return false;
        Types::Address address;
        if (!parseAddress(cursor, end, address, crlf))
            return false;
        result.append(std::move(address));
        afterSeparator = false;
    }
}

bool parseAddressText(const char *begin, const char *end, Types::AddrSpec &result)
{
    const char *cursor = begin;
    return parseAngleAddr(cursor, end, result, false) || parseAddrSpec(cursor, end, result, false);
}

} // namespace HeaderParsing
} // namespace Velin
