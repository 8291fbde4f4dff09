#ifndef VELIN_TYPES_H
#define VELIN_TYPES_H

#include "velin_export.h"

#include <QByteArray>
#include <QPair>
#include <QSharedDataPointer>
#include <QString>
#include <QVector>

namespace Velin {
namespace Types {

// ---------------------------------------------------------------------------
// Raw parameter values
// ---------------------------------------------------------------------------

// One parameter value as the parameter-list reader finds it, before any
// decoding: either the text of a quoted string (already unquoted and
// unfolded) or the range of a token inside the text being parsed. The range
// points into the caller's bytes and is valid only while they live.
class VELIN_EXPORT QStringOrQPair
{
public:
    QStringOrQPair();
    // A copy of `other`.
    QStringOrQPair(const QStringOrQPair &other);
    // Takes the value of `other`, which is left valid but unspecified.
    QStringOrQPair(QStringOrQPair &&other) noexcept;
    // Copies `other`.
    QStringOrQPair &operator=(const QStringOrQPair &other);
    // Takes the value of `other`, which is left valid but unspecified.
    QStringOrQPair &operator=(QStringOrQPair &&other) noexcept;
    ~QStringOrQPair();

    // The quoted-string value; null when the value was a token.
    QString quotedText;
    // Start and length of a token value; (null, 0) when the value was quoted
    // or empty.
    QPair<const char *, int> tokenRange;
};

// ---------------------------------------------------------------------------
// Addresses
// ---------------------------------------------------------------------------

// An addr-spec, local-part "@" domain, as text.
struct VELIN_EXPORT AddrSpec {
    AddrSpec();
    // A copy of `other`.
    AddrSpec(const AddrSpec &other);
    // Takes the value of `other`, which is left valid but unspecified.
    AddrSpec(AddrSpec &&other) noexcept;
    // Copies `other`.
    AddrSpec &operator=(const AddrSpec &other);
    // Takes the value of `other`, which is left valid but unspecified.
    AddrSpec &operator=(AddrSpec &&other) noexcept;
    ~AddrSpec();

    // The address as a header holds it: the local part quoted and escaped
    // when it holds more than atoms and dots (an empty one as ""), the
    // domain as a domain literal when it is no host name. Non-ASCII
    // characters stand as they are (RFC 6532). Empty when both parts are.
    QString asString() const;
    // The same for display: an ASCII-compatible international domain is
    // shown in Unicode, and direction controls that open a level are dropped.
    QString asPrettyString() const;
    // Both parts are empty.
    bool isEmpty() const;

    // Without quotes and escapes.
    QString localPart;
    // A host name as written (a trailing dot kept), or a domain literal with
    // its brackets ("[192.0.2.1]"), unescaped; empty when there is none.
    QString domain;
};

class MailboxPrivate;

// A display name and an address.
class VELIN_EXPORT Mailbox
{
public:
    // How prettyAddress writes the display name.
    enum Quoting {
        // As it stands: for display only.
        NoQuoting = 0,
        // Quoted (and escaped) where it would not read back as it is.
        QuoteIfNeeded = 1,
        // Always quoted (and escaped).
        AlwaysQuote = 2,
    };

    Mailbox();
    // A copy of `other`.
    Mailbox(const Mailbox &other);
    // Takes the value of `other`, which is left valid but unspecified.
    Mailbox(Mailbox &&other) noexcept;
    // Copies `other`.
    Mailbox &operator=(const Mailbox &other);
    // Takes the value of `other`, which is left valid but unspecified.
    Mailbox &operator=(Mailbox &&other) noexcept;
    ~Mailbox();

    // The display name, decoded and unquoted.
    QString name() const;
    // Stores the name without the direction controls that open a level.
    void setName(const QString &name);
    // Decodes RFC 2047 words of `name`; text outside them is read as UTF-8
    // when valid, else in `defaultCharset`.
    void setNameFrom7Bit(const QByteArray &name, const QByteArray &defaultCharset);
    // Whether the display name is not empty.
    bool hasName() const;

    // The address.
    AddrSpec addrSpec() const;
    // Stores a copy of `addr`.
    void setAddress(const AddrSpec &addr);
    // Reads an angle address or a bare addr-spec (UTF-8 allowed). Text that
    // holds neither leaves the address unchanged and logs a warning.
    void setAddress(const QByteArray &addr);
    // Whether the address has a local part or a domain.
    bool hasAddress() const;
    // addrSpec().asString() as UTF-8.
    QByteArray address() const;

    // "name <address>", or the address alone when there is no name. The
    // address is written as in a header (international domains in their
    // ASCII-compatible form). With QuoteIfNeeded or AlwaysQuote the text
    // reads back through fromUnicodeString as the same mailbox.
    QString prettyAddress(Quoting quoting = NoQuoting) const;
    // prettyAddress(QuoteIfNeeded): the Unicode text of the mailbox.
    QString asUnicodeString() const;

    // Read a mailbox (name-addr or addr-spec, with the display name taken
    // from a trailing comment when there is no phrase). Text that does not
    // read as a mailbox leaves this mailbox unchanged.
    void from7BitString(const QByteArray &text);
    // The same for Unicode text: its UTF-8 bytes are read.
    void fromUnicodeString(const QString &text);
    // The mailbox as 7-bit header text: a US-ASCII name quoted where needed,
    // any other name as RFC 2047 words in `encodingCharset`.
    QByteArray as7BitString(const QByteArray &encodingCharset) const;

    // The mailboxes of an address list, groups flattened; empty when the
    // list does not read as a whole.
    static QVector<Mailbox> listFrom7BitString(const QByteArray &text);
    // The same for Unicode text: its UTF-8 bytes are read.
    static QVector<Mailbox> listFromUnicodeString(const QString &text);
    // asUnicodeString of each mailbox, joined with ", ".
    static QString listToUnicodeString(const QVector<Mailbox> &mailboxes);

private:
    // Out of line: the implicitly shared record is complete only there, and
    // the writing form detaches it.
    MailboxPrivate *d_func();
    const MailboxPrivate *d_func() const;
    friend class MailboxPrivate;
    QSharedDataPointer<MailboxPrivate> d_ptr;
};

// One entry of an address list: a named group of mailboxes, or a single
// mailbox with an empty group name.
struct VELIN_EXPORT Address {
    Address();
    // A copy of `other`.
    Address(const Address &other);
    // Takes the value of `other`, which is left valid but unspecified.
    Address(Address &&other) noexcept;
    // Copies `other`.
    Address &operator=(const Address &other);
    // Takes the value of `other`, which is left valid but unspecified.
    Address &operator=(Address &&other) noexcept;
    ~Address();

    // The group name; empty for a single mailbox.
    QString displayName;
    // The group's members, or the one mailbox.
    QVector<Mailbox> mailboxList;
};

} // namespace Types
} // namespace Velin

Q_DECLARE_TYPEINFO(Velin::Types::AddrSpec, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(Velin::Types::Mailbox, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(Velin::Types::Address, Q_MOVABLE_TYPE);

#endif
