// The address values: AddrSpec, Mailbox and Address, and their text forms.
#include "Velin/bidi.h"
#include "Velin/util.h"
#include "ascii_p.h"
#include "encoding_p.h"
#include "header_parsing_p.h"
#include "logging_p.h"
#include "types_p.h"

#include <velincodecs.h>

#include <QUrl>

#include <utility>

namespace Velin {
namespace Types {

namespace {

// ---------------------------------------------------------------------------
// Writing addresses and names
// ---------------------------------------------------------------------------

bool isAscii(QChar c)
{
    return c.unicode() < 0x80;
}

// An atom character of an address or a phrase: atext, or any non-ASCII
// character (RFC 6532 lets UTF-8 stand in atoms).
bool isAtomChar(QChar c)
{
    return !isAscii(c) || Ascii::atextChars.containsUnit(c.unicode());
}

// How a "=" that starts "=?" is written between delimiters.
enum class EncodedWordStart {
    Kept,
    // Lenient readers, this one among them, decode encoded words inside the
    // quoted strings of a phrase; a backslash keeps them from it.
    Escaped,
};

// Writes `text` between `open` and `close`, with a backslash before each
// character the reader would otherwise take as something else: the
// delimiters, backslash, and CR and LF, which delimited text unfolds.
QString enclosed(const QString &text, QLatin1Char open, QLatin1Char close,
                 EncodedWordStart encodedWordStart)
{
    QString out;
    out.reserve(text.size() + 2);
    out += open;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const bool escapedWordStart = encodedWordStart == EncodedWordStart::Escaped
            && c == QLatin1Char('=') && i + 1 < size && text.at(i + 1) == QLatin1Char('?');
        if (c == open || c == close || c == QLatin1Char('\\') || c == QLatin1Char('\r')
            || c == QLatin1Char('\n') || escapedWordStart) {
            out += QLatin1Char('\\');
        }
        out += c;
    }
    out += close;
    return out;
}

QString quotedName(const QString &name)
{
    return enclosed(name, QLatin1Char('"'), QLatin1Char('"'), EncodedWordStart::Escaped);
}

// Dots may stand anywhere in a local part that is written unquoted; the
// reader takes them so.
bool isPlainLocalPart(const QString &localPart)
{
    if (localPart.isEmpty())
        return false;
    for (const QChar c : localPart) {
        if (c != QLatin1Char('.') && !isAtomChar(c))
            return false;
    }
    return true;
}

QString writtenLocalPart(const QString &localPart)
{
    if (isPlainLocalPart(localPart))
        return localPart;
    return enclosed(localPart, QLatin1Char('"'), QLatin1Char('"'), EncodedWordStart::Kept);
}

// Atoms joined by single dots, one dot allowed at the end: what the reader
// takes as a host name.
bool isHostName(const QString &domain)
{
    bool afterDot = true;
    for (const QChar c : domain) {
        if (c == QLatin1Char('.')) {
            if (afterDot)
                return false;
            afterDot = true;
        } else if (isAtomChar(c)) {
            afterDot = false;
        } else {
            return false;
        }
    }
    return !domain.isEmpty();
}

bool isDomainLiteral(const QString &domain)
{
    return domain.size() >= 2 && domain.startsWith(QLatin1Char('['))
        && domain.endsWith(QLatin1Char(']'));
}

// A domain that is no host name is written as a domain literal, so that
// nothing in it reads as address syntax. No domain stays none.
QString writtenDomain(const QString &domain)
{
    if (domain.isEmpty() || isHostName(domain))
        return domain;
    const QString inner = isDomainLiteral(domain) ? domain.mid(1, domain.size() - 2) : domain;
    return enclosed(inner, QLatin1Char('['), QLatin1Char(']'), EncodedWordStart::Kept);
}

bool hasAcePrefix(const QString &domain)
{
    return domain.contains(QLatin1String("xn--"), Qt::CaseInsensitive);
}

// An ASCII-compatible international host name in Unicode; anything else,
// and a name that does not convert, as written.
QString prettyDomain(const QString &domain)
{
    if (!isHostName(domain) || !hasAcePrefix(domain) || !isUsAscii(domain))
        return domain;
    const QString unicode = QUrl::fromAce(domain.toLatin1());
    return unicode.isEmpty() ? domain : unicode;
}

QString joinedAddress(const QString &localPart, const QString &domain)
{
    if (domain.isEmpty())
        return localPart;
    QString address;
    address.reserve(localPart.size() + 1 + domain.size());
    address += localPart;
    address += QLatin1Char('@');
    address += domain;
    return address;
}

// Whether `text` is US-ASCII atext and dots.
bool isAsciiDotAtomText(const QString &text)
{
    for (const QChar c : text) {
        if (!HeaderParsing::dotAtomChars.containsUnit(c.unicode()))
            return false;
    }
    return true;
}

// `text`, known to be US-ASCII, appended byte for byte.
char *appendAscii(char *out, const QString &text)
{
    for (const QChar c : text)
        *out++ = static_cast<char>(c.unicode());
    return out;
}

// The bytes of an address that is written as it stands and is US-ASCII, in
// one array: what asString().toUtf8() gives for it. False for any other.
bool plainAsciiAddress(const QString &localPart, const QString &domain, QByteArray &bytes)
{
    if (localPart.isEmpty() || !isAsciiDotAtomText(localPart)
        || !(domain.isEmpty() || (isAsciiDotAtomText(domain) && isHostName(domain)))) {
        return false;
    }
    const int length = localPart.size() + (domain.isEmpty() ? 0 : 1 + domain.size());
    bytes = QByteArray(length, Qt::Uninitialized);
    char *out = appendAscii(bytes.data(), localPart);
    if (!domain.isEmpty()) {
        *out++ = '@';
        appendAscii(out, domain);
    }
    return true;
}

// Whether a display name reads back as it is from a phrase of plain words:
// atoms separated by single blanks. "=" could start an encoded word there.
bool isPlainPhrase(const QString &name)
{
    bool afterBlank = true;
    for (const QChar c : name) {
        if (c == QLatin1Char(' ')) {
            if (afterBlank)
                return false;
            afterBlank = true;
        } else if (isAtomChar(c) && c != QLatin1Char('=')) {
            afterBlank = false;
        } else {
            return false;
        }
    }
    return !afterBlank;
}

QString quotedIfNeeded(const QString &name)
{
    return isPlainPhrase(name) ? name : quotedName(name);
}

// Control characters other than TAB cannot stand in a quoted string of
// 7-bit header text; an encoded word carries them.
bool holdsControl(const QString &text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char('\t') && Ascii::controlChars.containsUnit(c.unicode()))
            return true;
    }
    return false;
}

// A name that needs encoded words. The encoder leaves the words before the
// first and after the last word it encodes as they are, each set apart from
// the encoded words by one blank; where they would not read back as they
// are (a blank at the ends or doubled, a tab) they are quoted. The reader
// puts one blank between a quoted string and an encoded word, so even an
// empty quoted string keeps a blank that began or ended the name.
QByteArray encodedName(const QString &name, const QByteArray &charset)
{
    const QByteArray words = encodeHeaderWords(name, charset, true);
    const int first = words.indexOf("=?");
    const int last = words.lastIndexOf("?=");
    if (first < 0 || last < first)
        return words;
    const int encodedEnd = last + 2;
    const QString before = QString::fromLatin1(words.constData(), first);
    const QString after =
        QString::fromLatin1(words.constData() + encodedEnd, words.size() - encodedEnd);
    if ((!before.isEmpty() && !before.endsWith(QLatin1Char(' ')))
        || (!after.isEmpty() && !after.startsWith(QLatin1Char(' ')))) {
        return words;
    }
    QByteArray out;
    if (!before.isEmpty())
        out += quotedIfNeeded(before.chopped(1)).toLatin1() + ' ';
    out += words.mid(first, encodedEnd - first);
    if (!after.isEmpty())
        out += ' ' + quotedIfNeeded(after.mid(1)).toLatin1();
    return out;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

bool readMailbox(const QByteArray &text, Mailbox &result)
{
    const char *cursor = text.constData();
    return HeaderParsing::parseMailbox(cursor, text.constData() + text.size(), result, false);
}

QVector<Mailbox> readMailboxList(const QByteArray &text)
{
    const char *cursor = text.constData();
    QVector<Address> addresses;
    if (!HeaderParsing::parseAddressList(cursor, text.constData() + text.size(), addresses,
                                         false)) {
        return QVector<Mailbox>();
    }
    QVector<Mailbox> mailboxes;
    for (const Address &address : std::as_const(addresses))
        mailboxes += address.mailboxList;
    return mailboxes;
}

} // namespace

// ---------------------------------------------------------------------------
// AddrSpec
// ---------------------------------------------------------------------------

AddrSpec::AddrSpec() = default;
AddrSpec::AddrSpec(const AddrSpec &other) = default;
AddrSpec::AddrSpec(AddrSpec &&other) noexcept = default;
AddrSpec &AddrSpec::operator=(const AddrSpec &other) = default;
AddrSpec &AddrSpec::operator=(AddrSpec &&other) noexcept = default;
AddrSpec::~AddrSpec() = default;

QString AddrSpec::asString() const
{
    if (isEmpty())
        return QString();
    return joinedAddress(writtenLocalPart(localPart), writtenDomain(domain));
}

QString AddrSpec::asPrettyString() const
{
    if (isEmpty())
        return QString();
    const QString address =
        joinedAddress(writtenLocalPart(localPart), writtenDomain(prettyDomain(domain)));
    return removeBidiControlChars(address);
}

bool AddrSpec::isEmpty() const
{
    return localPart.isEmpty() && domain.isEmpty();
}

// ---------------------------------------------------------------------------
// Mailbox
// ---------------------------------------------------------------------------

Mailbox::Mailbox()
    : d_ptr(new MailboxPrivate)
{
}

Mailbox::Mailbox(const Mailbox &other) = default;

// The moved-from mailbox shares the value instead of being left without a
// record; nothing is allocated.
Mailbox::Mailbox(Mailbox &&other) noexcept
    : d_ptr(other.d_ptr)
{
}

Mailbox &Mailbox::operator=(const Mailbox &other) = default;

Mailbox &Mailbox::operator=(Mailbox &&other) noexcept
{
    d_ptr.swap(other.d_ptr);
    return *this;
}

Mailbox::~Mailbox() = default;

MailboxPrivate *Mailbox::d_func()
{
    return d_ptr.data();
}

const MailboxPrivate *Mailbox::d_func() const
{
    return d_ptr.constData();
}

QString Mailbox::name() const
{
    return d_func()->displayName;
}

void Mailbox::setName(const QString &name)
{
    d_func()->displayName = removeBidiControlChars(name);
}

void Mailbox::setNameFrom7Bit(const QByteArray &name, const QByteArray &defaultCharset)
{
    QByteArray usedCharset;
    setName(VelinCodecs::decodeRFC2047String(name, &usedCharset, defaultCharset, 0));
}

bool Mailbox::hasName() const
{
    return !d_func()->displayName.isEmpty();
}

AddrSpec Mailbox::addrSpec() const
{
    return d_func()->addrSpec;
}

void Mailbox::setAddress(const AddrSpec &addr)
{
    d_func()->addrSpec = addr;
}

void Mailbox::setAddress(const QByteArray &addr)
{
    AddrSpec parsed;
    const char *const end = addr.constData() + addr.size();
    if (!HeaderParsing::parseAddressText(addr.constData(), end, parsed)) {
        qCWarning(VELIN_LOG) << "Mailbox: Invalid address";
        return;
    }
    setAddress(parsed);
}

bool Mailbox::hasAddress() const
{
    return !d_func()->addrSpec.isEmpty();
}

QByteArray Mailbox::address() const
{
    Q_D(const Mailbox);
    QByteArray bytes;
    if (plainAsciiAddress(d->addrSpec.localPart, d->addrSpec.domain, bytes))
        return bytes;
    return d->addrSpec.asString().toUtf8();
}

QString Mailbox::prettyAddress(Quoting quoting) const
{
    Q_D(const Mailbox);
    const QString address = d->addrSpec.asString();
    if (d->displayName.isEmpty())
        return address;
    QString text;
    switch (quoting) {
    case NoQuoting:
        text = d->displayName;
        break;
    case QuoteIfNeeded:
        text = quotedIfNeeded(d->displayName);
        break;
    case AlwaysQuote:
        text = quotedName(d->displayName);
        break;
    }
    if (!address.isEmpty())
        text += QLatin1String(" <") + address + QLatin1Char('>');
    return text;
}

QString Mailbox::asUnicodeString() const
{
    return prettyAddress(QuoteIfNeeded);
}

void Mailbox::from7BitString(const QByteArray &text)
{
    Mailbox parsed;
    if (readMailbox(text, parsed))
        *this = std::move(parsed);
}

void Mailbox::fromUnicodeString(const QString &text)
{
    from7BitString(text.toUtf8());
}

QByteArray phraseAs7BitString(const QString &phrase, const QByteArray &charset)
{
    if (isUsAscii(phrase) && !holdsControl(phrase))
        return quotedIfNeeded(phrase).toLatin1();
    return encodedName(phrase, charset);
}

QByteArray Mailbox::as7BitString(const QByteArray &encodingCharset) const
{
    Q_D(const Mailbox);
    const QByteArray address = this->address();
    if (d->displayName.isEmpty())
        return address;
    QByteArray text = phraseAs7BitString(d->displayName, encodingCharset);
    if (!address.isEmpty())
        text += " <" + address + '>';
    return text;
}

QVector<Mailbox> Mailbox::listFrom7BitString(const QByteArray &text)
{
    return readMailboxList(text);
}

QVector<Mailbox> Mailbox::listFromUnicodeString(const QString &text)
{
    return readMailboxList(text.toUtf8());
}

QString Mailbox::listToUnicodeString(const QVector<Mailbox> &mailboxes)
{
    QString text;
    for (const Mailbox &mailbox : mailboxes) {
        if (!text.isEmpty())
            text += QLatin1String(", ");
        text += mailbox.asUnicodeString();
    }
    return text;
}

// ---------------------------------------------------------------------------
// Address
// ---------------------------------------------------------------------------

Address::Address() = default;
Address::Address(const Address &other) = default;
Address::Address(Address &&other) noexcept = default;
Address &Address::operator=(const Address &other) = default;
Address &Address::operator=(Address &&other) noexcept = default;
Address::~Address() = default;

} // namespace Types
} // namespace Velin
