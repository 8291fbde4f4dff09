// The address headers: From, Sender, To, Cc, Bcc, Reply-To, Mail-Copies-To
// and Return-Path, with their generic bases.
#include "headers_p.h"

#include "ascii_p.h"
#include "header_parsing_p.h"
#include "logging_p.h"

#include <cstring>
#include <utility>

namespace Velin {
namespace Headers {

namespace {

using HeaderParsing::tokenizerWarning;
using Types::Mailbox;

// ---------------------------------------------------------------------------
// Reading address lists
// ---------------------------------------------------------------------------

// A name in a diagnostic: in double quotes, as one item of the message.
QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Bytes that change what the skipping below looks for.
constexpr Ascii::ByteSet skipStops = Ascii::ByteSet::of(",\"(");
constexpr Ascii::ByteSet quotedStops = Ascii::ByteSet::of("\"\\");
constexpr Ascii::ByteSet commentStops = Ascii::ByteSet::of("()\\");

const char *nextOf(const char *cursor, const char *const end, const Ascii::ByteSet &stops)
{
    while (cursor != end && !stops.contains(static_cast<unsigned char>(*cursor)))
        ++cursor;
    return cursor;
}

// Past the quoted string or comment that opens at `cursor`, or `end` when it
// is not closed. A backslash takes the byte after it as it is.
const char *pastDelimited(const char *cursor, const char *const end)
{
    const bool quoted = *cursor == '"';
    const Ascii::ByteSet &stops = quoted ? quotedStops : commentStops;
    int depth = 0;
    for (++cursor; (cursor = nextOf(cursor, end, stops)) != end; ++cursor) {
        const char c = *cursor;
        if (c == '\\') {
            if (++cursor == end)
                break;
        } else if (quoted || (c == ')' && depth-- == 0)) {
            return cursor + 1;
        } else if (c == '(') {
            ++depth;
        }
    }
    return end;
}

// Moves `cursor` onto the next comma that stands outside quoted strings and
// comments, or to `end`. Only forward, so that a list with many broken
// elements is still read in one pass.
void skipToNextComma(const char *&cursor, const char *const end)
{
    while ((cursor = nextOf(cursor, end, skipStops)) != end && *cursor != ',')
        cursor = pastDelimited(cursor, end);
}

// What parseGroup read of a group that does not parse: its name, when its
// colon was read, and the members read before the break, so that a group the
// field ends before its ";" ("undisclosed-recipients:") is kept.
bool readBrokenGroup(const char *start, const char *const end, Types::Address &group, bool crlf)
{
    const char *cursor = start;
    HeaderParsing::parseGroup(cursor, end, group, crlf);
    return !group.displayName.isEmpty();
}

// Reads the address list in [cursor, end) into `result`. Unlike
// HeaderParsing::parseAddressList, an element that does not read does not
// end the list: it is skipped up to the next comma outside quoted strings
// and comments, and what was read before and after it is kept. True when
// every element read.
bool readAddressList(const char *&cursor, const char *const end,
                     QVector<Types::Address> &result, bool crlf)
{
    bool clean = true;
    bool afterSeparator = true;
    // The element just read was a mailbox outside any group, the last entry.
    bool afterMailbox = false;
    while (true) {
        HeaderParsing::eatCFWS(cursor, end, crlf);
        if (cursor == end)
            return clean;
        if (*cursor == ',' || *cursor == ';') {
            // Empty elements and stray semicolons are skipped.
            ++cursor;
            afterSeparator = true;
            afterMailbox = false;
            continue;
        }
        if (!afterSeparator && *cursor == '@') {
            // A missing comma is tolerated, but "@" does not start an
            // element: "a@evil.com@trusted.com" is one broken mailbox.
            if (afterMailbox)
                result.removeLast();
            tokenizerWarning("address with a second \"@\" skipped!");
            skipToNextComma(cursor, end);
            clean = false;
            continue;
        }
        const char *const start = cursor;
        Types::Address address;
        if (HeaderParsing::parseAddress(cursor, end, address, crlf)) {
            afterSeparator = false;
            // A group ends with its ";", a mailbox never does.
            afterMailbox = cursor[-1] != ';';
            // A group whose name was only direction controls, and which has
            // no members, holds nothing.
            if (!address.displayName.isEmpty() || !address.mailboxList.isEmpty())
                result.append(std::move(address));
            continue;
        }
        Types::Address group;
        if (readBrokenGroup(start, end, group, crlf)) {
            tokenizerWarning(QStringLiteral("group not closed, its members read so far are kept! Name: ")
                             + quoted(group.displayName));
            result.append(std::move(group));
        } else {
            tokenizerWarning("address that does not parse skipped up to the next comma!");
        }
        skipToNextComma(cursor, end);
        clean = false;
    }
}

// "<>", the null path of a bounce, at `start`; `cursor` after it.
bool readNullPath(const char *start, const char *&cursor, const char *const end, bool crlf)
{
    if (*start != '<')
        return false;
    cursor = start + 1;
    HeaderParsing::eatCFWS(cursor, end, crlf);
    if (cursor == end || *cursor != '>')
        return false;
    ++cursor;
    return true;
}

// ---------------------------------------------------------------------------
// Mailboxes from text and for display
// ---------------------------------------------------------------------------

// A mailbox made of an address given as text (an angle address or a bare
// addr-spec) and a display name.
bool stringToMailbox(const QByteArray &address, const QString &displayName, Mailbox &mailbox)
{
    Types::AddrSpec addrSpec;
    if (!HeaderParsing::parseAddressText(address.cbegin(), address.cend(), addrSpec)) {
        qCWarning(VELIN_LOG) << "stringToMailbox: Invalid address";
        return false;
    }
    mailbox.setName(displayName);
    mailbox.setAddress(addrSpec);
    return true;
}

QVector<QByteArray> addressesOf(const QVector<Mailbox> &mailboxes)
{
    QVector<QByteArray> result;
    result.reserve(mailboxes.size());
    for (const Mailbox &mailbox : mailboxes)
        result.append(mailbox.address());
    return result;
}

// The name, or the address as the text it is (address() in UTF-8).
QString displayNameOf(const Mailbox &mailbox)
{
    return mailbox.hasName() ? mailbox.name() : mailbox.addrSpec().asString();
}

QStringList displayNamesOf(const QVector<Mailbox> &mailboxes)
{
    QStringList result;
    result.reserve(mailboxes.size());
    for (const Mailbox &mailbox : mailboxes)
        result.append(displayNameOf(mailbox));
    return result;
}

QVector<Mailbox> mailboxesOf(const QVector<Types::Address> &entries)
{
    QVector<Mailbox> result;
    for (const Types::Address &entry : entries)
        result += entry.mailboxList;
    return result;
}

// ---------------------------------------------------------------------------
// Writing address lists
// ---------------------------------------------------------------------------

// A display name on its own, written as the name of a mailbox is: a group
// name then reads back as the same text.
Mailbox nameOnly(const QString &name)
{
    Mailbox mailbox;
    mailbox.setName(name);
    return mailbox;
}

// The 7-bit form: names as quoted strings or RFC 2047 words in `charset`.
struct SevenBitText {
    using Text = QByteArray;
    static Text literal(const char *text) { return QByteArray(text); }
    Text mailbox(const Mailbox &mailbox) const { return mailbox.as7BitString(charset); }
    Text mailboxes(const QVector<Mailbox> &list) const
    {
        QByteArray text;
        for (const Mailbox &entry : list) {
            const QByteArray piece = mailbox(entry);
            if (piece.isEmpty())
                continue;
            if (!text.isEmpty())
                text += ", ";
            text += piece;
        }
        return text;
    }
    QByteArray charset;
};

// The Unicode form: names quoted where they would not read back as they are.
struct UnicodeText {
    using Text = QString;
    static Text literal(const char *text) { return QLatin1String(text); }
    static Text mailbox(const Mailbox &mailbox) { return mailbox.asUnicodeString(); }
    static Text mailboxes(const QVector<Mailbox> &list) { return Mailbox::listToUnicodeString(list); }
};

// "name: a, b;", or "name:;" for a group without members.
template <typename Form>
typename Form::Text writtenGroup(const Types::Address &group, const Form &form)
{
    typename Form::Text text = form.mailbox(nameOnly(group.displayName)) + Form::literal(":");
    const typename Form::Text members = form.mailboxes(group.mailboxList);
    if (!members.isEmpty())
        text += Form::literal(" ") + members;
    return text + Form::literal(";");
}

template <typename Form>
typename Form::Text writtenAddresses(const QVector<Types::Address> &entries, const Form &form)
{
    typename Form::Text text;
    for (const Types::Address &entry : entries) {
        const typename Form::Text piece = entry.displayName.isEmpty()
            ? form.mailboxes(entry.mailboxList)
            : writtenGroup(entry, form);
        if (piece.isEmpty())
            continue;
        if (!text.isEmpty())
            text += Form::literal(", ");
        text += piece;
    }
    return text;
}

// ---------------------------------------------------------------------------
// Mail-Copies-To keywords
// ---------------------------------------------------------------------------

enum class CopiesKeyword { None, Wanted, Refused };

// The keyword that makes up all of [begin, end), ignoring ASCII case.
CopiesKeyword copiesKeyword(const char *begin, const char *end)
{
    static const struct {
        const char *word;
        CopiesKeyword meaning;
    } keywords[] = {
        {"never", CopiesKeyword::Refused},
        {"nobody", CopiesKeyword::Refused},
        {"always", CopiesKeyword::Wanted},
        {"poster", CopiesKeyword::Wanted},
    };
    const size_t length = size_t(end - begin);
    for (const auto &keyword : keywords) {
        if (std::strlen(keyword.word) == length
            && Ascii::equalIgnoringCase(begin, keyword.word, length)) {
            return keyword.meaning;
        }
    }
    return CopiesKeyword::None;
}

// The keyword written for an empty address list; empty when there is none.
QLatin1String copiesKeywordText(const MailCopiesToPrivate *d)
{
    if (d->wantsCopies)
        return QLatin1String("poster");
    if (d->refusesCopies)
        return QLatin1String("nobody");
    return QLatin1String("");
}

} // namespace

namespace Generics {

// --- Address ----------------------------------------------------------------

Address::Address()
    : Structured(new AddressPrivate)
{
}

Address::Address(AddressPrivate *record)
    : Structured(record)
{
}

Address::~Address() = default;

// --- MailboxList ------------------------------------------------------------

bool MailboxListPrivate::readEntries(const char *&cursor, const char *const end, bool crlf)
{
    entries.clear();
    QVector<Types::Address> read;
    const bool clean = readAddressList(cursor, end, read, crlf);
    // Groups are read as their members.
    for (const Types::Address &entry : std::as_const(read)) {
        if (!entry.displayName.isEmpty()) {
            tokenizerWarning(QStringLiteral("mailbox groups in header disallowing them! Name: ")
                             + quoted(entry.displayName));
        }
        entries += entry.mailboxList;
    }
    return clean;
}

bool MailboxListPrivate::deferValue(const char *value, int start, int length, bool folded)
{
    if (!HeaderParsing::isPlainMailboxList(value, value + length, folded, mostDeferredMailboxes))
        return false;
    takeReadingCharset();
    noteDeferredValue(start, length, folded);
    return true;
}

void MailboxListPrivate::readValueNow()
{
    valueDeferred = false;
    QByteArray unfolded;
    int length = 0;
    const char *cursor = deferredValue(unfolded, length);
    // Only a plain list is put off, and it reads without the grammar.
    if (!HeaderParsing::readPlainMailboxList(cursor, cursor + length, entries))
        readEntries(cursor, cursor + length, false);
}

MailboxList::MailboxList()
    : Address(new MailboxListPrivate)
{
}

MailboxList::MailboxList(MailboxListPrivate *record)
    : Address(record)
{
}

MailboxList::~MailboxList() = default;

QByteArray MailboxList::as7BitString(bool withFieldName) const
{
    Q_D(const MailboxList);
    if (isEmpty())
        return QByteArray();
    const SevenBitText form{d->headerCharset};
    return (withFieldName ? typeIntro() : QByteArray()) + form.mailboxes(d->mailboxEntries());
}

QString MailboxList::asUnicodeString() const
{
    Q_D(const MailboxList);
    return UnicodeText::mailboxes(d->mailboxEntries());
}

void MailboxList::clear()
{
    Q_D(MailboxList);
    d->mailboxEntries().clear();
    d->markChanged();
}

bool MailboxList::isEmpty() const
{
    Q_D(const MailboxList);
    return d->mailboxEntries().isEmpty();
}

void MailboxList::addAddress(const Types::Mailbox &mailbox)
{
    Q_D(MailboxList);
    d->mailboxEntries().append(mailbox);
    d->markChanged();
}

void MailboxList::addAddress(const QByteArray &address, const QString &displayName)
{
    Mailbox mailbox;
    if (stringToMailbox(address, displayName, mailbox))
        addAddress(mailbox);
}

QVector<QByteArray> MailboxList::addresses() const
{
    Q_D(const MailboxList);
    return addressesOf(d->mailboxEntries());
}

QStringList MailboxList::displayNames() const
{
    Q_D(const MailboxList);
    return displayNamesOf(d->mailboxEntries());
}

QString MailboxList::displayString() const
{
    Q_D(const MailboxList);
    if (d->mailboxEntries().size() == 1)
        return displayNameOf(d->mailboxEntries().first());
    return displayNames().join(QLatin1String(", "));
}

QVector<Types::Mailbox> MailboxList::mailboxes() const
{
    Q_D(const MailboxList);
    return d->mailboxEntries();
}

bool MailboxList::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(MailboxList);
    return d->readEntries(cursor, end, crlf);
}

// --- SingleMailbox ----------------------------------------------------------

SingleMailbox::SingleMailbox()
    : MailboxList(new SingleMailboxPrivate)
{
}

SingleMailbox::SingleMailbox(SingleMailboxPrivate *record)
    : MailboxList(record)
{
}

SingleMailbox::~SingleMailbox() = default;

bool SingleMailbox::parse(const char *&cursor, const char *const end, bool crlf)
{
    const bool clean = MailboxList::parse(cursor, end, crlf);
    // All of them are kept.
    if (mailboxes().size() > 1)
        tokenizerWarning("multiple mailboxes in header allowing only a single one!");
    return clean;
}

// --- AddressList ------------------------------------------------------------

bool AddressListPrivate::deferValue(const char *value, int start, int length, bool folded)
{
    if (!HeaderParsing::isPlainMailboxList(value, value + length, folded, 0))
        return false;
    takeReadingCharset();
    noteDeferredValue(start, length, folded);
    return true;
}

void AddressListPrivate::readValueNow()
{
    valueDeferred = false;
    QByteArray unfolded;
    int length = 0;
    const char *cursor = deferredValue(unfolded, length);
    entries.clear();
    readAddressList(cursor, cursor + length, entries, false);
}

AddressList::AddressList()
    : Address(new AddressListPrivate)
{
}

AddressList::AddressList(AddressListPrivate *record)
    : Address(record)
{
}

AddressList::~AddressList() = default;

QByteArray AddressList::as7BitString(bool withFieldName) const
{
    Q_D(const AddressList);
    if (d->addressEntries().isEmpty())
        return QByteArray();
    const SevenBitText form{d->headerCharset};
    return (withFieldName ? typeIntro() : QByteArray()) + writtenAddresses(d->addressEntries(), form);
}

QString AddressList::asUnicodeString() const
{
    Q_D(const AddressList);
    return writtenAddresses(d->addressEntries(), UnicodeText());
}

void AddressList::clear()
{
    Q_D(AddressList);
    d->addressEntries().clear();
    d->markChanged();
}

bool AddressList::isEmpty() const
{
    Q_D(const AddressList);
    return d->addressEntries().isEmpty();
}

void AddressList::addAddress(const Types::Mailbox &mailbox)
{
    Q_D(AddressList);
    Types::Address entry;
    entry.mailboxList.append(mailbox);
    d->addressEntries().append(entry);
    d->markChanged();
}

void AddressList::addAddress(const QByteArray &address, const QString &displayName)
{
    Mailbox mailbox;
    if (stringToMailbox(address, displayName, mailbox))
        addAddress(mailbox);
}

QVector<QByteArray> AddressList::addresses() const
{
    return addressesOf(mailboxes());
}

QStringList AddressList::displayNames() const
{
    return displayNamesOf(mailboxes());
}

QString AddressList::displayString() const
{
    return displayNames().join(QLatin1String(", "));
}

QVector<Types::Mailbox> AddressList::mailboxes() const
{
    Q_D(const AddressList);
    return mailboxesOf(d->addressEntries());
}

bool AddressList::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(AddressList);
    d->addressEntries().clear();
    return readAddressList(cursor, end, d->addressEntries(), crlf);
}

} // namespace Generics

// --- ReturnPath -------------------------------------------------------------

ReturnPath::ReturnPath()
    : Generics::Address(new ReturnPathPrivate)
{
}

ReturnPath::~ReturnPath() = default;

VELIN_DEFINE_HEADER_TYPE(ReturnPath, "Return-Path")

QByteArray ReturnPath::as7BitString(bool withFieldName) const
{
    Q_D(const ReturnPath);
    if (isEmpty())
        return QByteArray();
    // The address alone: "<Name <a@b>>" would not read.
    return (withFieldName ? typeIntro() : QByteArray()) + '<' + d->mailbox().address() + '>';
}

QString ReturnPath::asUnicodeString() const
{
    Q_D(const ReturnPath);
    if (isEmpty())
        return QString();
    return QLatin1Char('<') + d->mailbox().addrSpec().asString() + QLatin1Char('>');
}

void ReturnPath::clear()
{
    Q_D(ReturnPath);
    d->mailbox() = Mailbox();
    d->isNullPath() = false;
    d->markChanged();
}

bool ReturnPath::isEmpty() const
{
    Q_D(const ReturnPath);
    return !d->isNullPath() && !d->mailbox().hasAddress();
}

bool ReturnPathPrivate::deferValue(const char *value, int start, int length, bool folded)
{
    if (!HeaderParsing::isPlainPath(value, value + length, folded))
        return false;
    takeReadingCharset();
    noteDeferredValue(start, length, folded);
    return true;
}

void ReturnPathPrivate::readValueNow()
{
    valueDeferred = false;
    QByteArray unfolded;
    int length = 0;
    const char *cursor = deferredValue(unfolded, length);
    readPath(cursor, cursor + length, false);
}

bool ReturnPathPrivate::readPath(const char *&cursor, const char *const end, bool crlf)
{
    pathMailbox = Mailbox();
    nullPath = false;
    HeaderParsing::eatCFWS(cursor, end, crlf);
    if (cursor == end)
        return false;
    const char *const start = cursor;
    Mailbox mailbox;
    if (HeaderParsing::parseMailbox(cursor, end, mailbox, crlf)) {
        if (mailbox.hasName())
            tokenizerWarning(QStringLiteral("display-name ") + quoted(mailbox.name())
                             + QStringLiteral(" in Return-Path!"));
        pathMailbox = std::move(mailbox);
    } else if (readNullPath(start, cursor, end, crlf)) {
        nullPath = true;
    } else {
        tokenizerWarning("Return-Path does not parse!");
        return false;
    }
    HeaderParsing::eatCFWS(cursor, end, crlf);
    if (cursor != end)
        tokenizerWarning("trailing garbage after angle-addr in Return-Path!");
    return true;
}

bool ReturnPath::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(ReturnPath);
    return d->readPath(cursor, end, crlf);
}

// --- Mailbox lists and address lists by field name --------------------------

VELIN_DEFINE_NAMED_HEADER(From, "From")
VELIN_DEFINE_NAMED_HEADER(Sender, "Sender")
VELIN_DEFINE_NAMED_HEADER(To, "To")
VELIN_DEFINE_NAMED_HEADER(Cc, "Cc")
VELIN_DEFINE_NAMED_HEADER(Bcc, "Bcc")
VELIN_DEFINE_NAMED_HEADER(ReplyTo, "Reply-To")

// --- MailCopiesTo -----------------------------------------------------------

MailCopiesTo::MailCopiesTo()
    : Generics::AddressList(new MailCopiesToPrivate)
{
}

MailCopiesTo::~MailCopiesTo() = default;

VELIN_DEFINE_HEADER_TYPE(MailCopiesTo, "Mail-Copies-To")

QByteArray MailCopiesTo::as7BitString(bool withFieldName) const
{
    Q_D(const MailCopiesTo);
    const QByteArray intro = withFieldName ? typeIntro() : QByteArray();
    if (!AddressList::isEmpty())
        return intro + AddressList::as7BitString(false);
    return intro + copiesKeywordText(d).data();
}

QString MailCopiesTo::asUnicodeString() const
{
    Q_D(const MailCopiesTo);
    if (!AddressList::isEmpty())
        return AddressList::asUnicodeString();
    return copiesKeywordText(d);
}

void MailCopiesTo::clear()
{
    Q_D(MailCopiesTo);
    d->wantsCopies = false;
    d->refusesCopies = false;
    AddressList::clear();
}

bool MailCopiesTo::isEmpty() const
{
    Q_D(const MailCopiesTo);
    return AddressList::isEmpty() && !d->wantsCopies && !d->refusesCopies;
}

bool MailCopiesTo::alwaysCopy() const
{
    Q_D(const MailCopiesTo);
    return !AddressList::isEmpty() || d->wantsCopies;
}

void MailCopiesTo::setAlwaysCopy()
{
    Q_D(MailCopiesTo);
    clear();
    d->wantsCopies = true;
}

bool MailCopiesTo::neverCopy() const
{
    Q_D(const MailCopiesTo);
    return d->refusesCopies;
}

void MailCopiesTo::setNeverCopy()
{
    Q_D(MailCopiesTo);
    clear();
    d->refusesCopies = true;
}

bool MailCopiesTo::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(MailCopiesTo);
    clear();
    // A keyword stands alone in the field, without blanks or comments.
    switch (copiesKeyword(cursor, end)) {
    case CopiesKeyword::Wanted:
        d->wantsCopies = true;
        cursor = end;
        return true;
    case CopiesKeyword::Refused:
        d->refusesCopies = true;
        cursor = end;
        return true;
    case CopiesKeyword::None:
        break;
    }
    return AddressList::parse(cursor, end, crlf);
}

} // namespace Headers
} // namespace Velin
