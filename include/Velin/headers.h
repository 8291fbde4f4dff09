#ifndef VELIN_HEADERS_H
#define VELIN_HEADERS_H

#include "types.h"
#include "velin_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <cstddef>

// Declares the field name of a concrete header class: the static
// staticType() and the type() override that returns it.
#define VELIN_HEADER_TYPE                                                                          \
public:                                                                                            \
    static const char *staticType();                                                               \
    const char *type() const override;

// A concrete header class that adds nothing but its field name to its base.
#define VELIN_DECLARE_NAMED_HEADER(Class, BaseClass)                                               \
    class VELIN_EXPORT Class : public BaseClass                                                    \
    {                                                                                              \
        VELIN_HEADER_TYPE                                                                          \
    public:                                                                                        \
        Class();                                                                                   \
        ~Class() override;                                                                         \
                                                                                                   \
    private:                                                                                       \
        Q_DISABLE_COPY(Class)                                                                      \
    };

namespace Velin {

// How parameter values that are not US-ASCII are written: off (the default)
// gives RFC 2231 extended values (name*=charset''%XX...), on gives RFC 2047
// encoded words in double quotes, as Outlook expects. One process-wide flag,
// safe to read and write from any thread.
VELIN_EXPORT void setUseOutlookAttachmentEncoding(bool enable);
// The flag setUseOutlookAttachmentEncoding sets; off at start.
VELIN_EXPORT bool useOutlookAttachmentEncoding();

namespace Headers {

// The role of a node in the MIME tree, kept by its ContentType header.
enum contentCategory : int {
    CategoryLeaf = 0, // a single, non-multipart part
    CategoryMultipart = 1, // a multipart container
    CategoryMixedChild = 2, // a child of a multipart other than "alternative"
    CategoryAlternativeChild = 3, // a child of a "multipart/alternative"
};

// The disposition a ContentDisposition header states.
enum contentDisposition : int {
    DispositionNone = 0, // no disposition: the header is empty
    DispositionInline = 1, // "inline"
    DispositionAttachment = 2, // "attachment"
};

// The transfer encoding of a body.
enum contentEncoding : int {
    Encoding7Bit = 0,
    Encoding8Bit = 1,
    EncodingQuotedPrintable = 2,
    EncodingBase64 = 3,
    EncodingUuencode = 4,
    EncodingBinary = 5,
};

class BasePrivate;

// One header field of a message. Subclasses keep the field body in their own
// form and convert it from and to the 7-bit wire text and Unicode text.
// Header objects are not copyable.
class VELIN_EXPORT Base
{
public:
    Base();
    virtual ~Base();

    // Fills the header from the raw field body (unfolded, 7-bit).
    virtual void from7BitString(const QByteArray &s) = 0;
    // The same for `len` bytes at `s`; they need to live only for the call.
    virtual void from7BitString(const char *s, size_t len);
    // The field as one 7-bit line without line end, with "Name: " first when
    // `withFieldName` is set.
    virtual QByteArray as7BitString(bool withFieldName) const = 0;
    // Fills the header from Unicode text; `b` is the charset to encode it in.
    virtual void fromUnicodeString(const QString &s, const QByteArray &b) = 0;
    // The field body as Unicode text, encoded words decoded.
    virtual QString asUnicodeString() const = 0;
    // Empties the value; the field name stays.
    virtual void clear() = 0;
    // Whether there is no value to write; an empty header is left out when a
    // node is assembled.
    virtual bool isEmpty() const = 0;
    // The field name; "" for the generic bases. Each concrete class also has
    // a static staticType() that returns the same name (VELIN_HEADER_TYPE).
    virtual const char *type() const;

    // The charset for RFC 2047 encoding of this header's text; the library
    // default charset when none was set.
    QByteArray rfc2047Charset() const;
    // Sets the charset for RFC 2047 encoding, stored under its canonical name.
    void setRFC2047Charset(const QByteArray &cs);
    // Whether `t` names this field, ignoring ASCII case.
    bool is(const char *t) const;
    // Whether the field name starts with "Content-", ignoring ASCII case.
    bool isMimeHeader() const;

    // Header objects come from a per-thread pool of small blocks, as their
    // private records do: parsing makes and deletes one for every field.
    static void *operator new(size_t size);
    // Hands the block of an object of `size` bytes back to the pool.
    static void operator delete(void *object, size_t size);
    // Placement forms, which the class's own operator new would hide.
    static void *operator new(size_t, void *place) noexcept { return place; }
    // Matches the placement form; nothing to free.
    static void operator delete(void *, void *) noexcept {}

protected:
    // For subclasses: takes ownership of their private record, which extends
    // BasePrivate; the destructor frees it.
    explicit Base(BasePrivate *record);
    // The field name followed by ": ".
    QByteArray typeIntro() const;

    BasePrivate *d_ptr;

private:
    Q_DISABLE_COPY(Base)
    Q_DECLARE_PRIVATE(Base)
};

namespace Generics {

class UnstructuredPrivate;
class StructuredPrivate;

// A field body kept as decoded Unicode text: RFC 2047 words are decoded on
// input and produced on output.
class VELIN_EXPORT Unstructured : public Base
{
public:
    Unstructured();
    ~Unstructured() override;

    using Base::from7BitString;
    void from7BitString(const QByteArray &s) override;
    QByteArray as7BitString(bool withFieldName) const override;
    void fromUnicodeString(const QString &s, const QByteArray &b) override;
    QString asUnicodeString() const override;
    void clear() override;
    bool isEmpty() const override;

protected:
    // For subclasses, as Base(BasePrivate *).
    explicit Unstructured(UnstructuredPrivate *record);

private:
    Q_DISABLE_COPY(Unstructured)
    Q_DECLARE_PRIVATE(Unstructured)
};

// A field body parsed by the header grammar into typed values, from which
// subclasses rebuild the text.
class VELIN_EXPORT Structured : public Base
{
public:
    Structured();
    ~Structured() override;

    void from7BitString(const QByteArray &s) override;
    void from7BitString(const char *s, size_t len) override;
    void fromUnicodeString(const QString &s, const QByteArray &b) override;
    QString asUnicodeString() const override;

protected:
    // For subclasses, as Base(BasePrivate *).
    explicit Structured(StructuredPrivate *record);
    // Parses the field body in [cursor, end), advancing `cursor`; `crlf`
    // tells whether lines in the range end in CR LF.
    virtual bool parse(const char *&cursor, const char *const end, bool crlf) = 0;

private:
    Q_DISABLE_COPY(Structured)
    Q_DECLARE_PRIVATE(Structured)
};

class ParametrizedPrivate;
class TokenPrivate;

// A structured header that keeps an RFC 2045 parameter list (names compared
// and stored in lower case) and writes it back sorted by name, every value in
// double quotes, with RFC 2231 or RFC 2047 encoding of values that are not
// US-ASCII (see setUseOutlookAttachmentEncoding).
class VELIN_EXPORT Parametrized : public Structured
{
public:
    Parametrized();
    ~Parametrized() override;

    QByteArray as7BitString(bool withFieldName) const override;
    void clear() override;
    bool isEmpty() const override;

    // The value stored under the lower-case form of `key`; a null string
    // when there is none.
    QString parameter(const QString &key) const;
    // Whether a value is stored under the lower-case form of `key`.
    bool hasParameter(const QString &key) const;
    // Stores `value` under the lower-case form of `key`, replacing any
    // previous value; an empty value is stored like any other.
    void setParameter(const QString &key, const QString &value);

protected:
    // For subclasses, as Base(BasePrivate *).
    explicit Parametrized(ParametrizedPrivate *record);
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(Parametrized)
    Q_DECLARE_PRIVATE(Parametrized)
};

// A structured header that holds one RFC 2045 token.
class VELIN_EXPORT Token : public Structured
{
public:
    Token();
    ~Token() override;

    QByteArray as7BitString(bool withFieldName) const override;
    void clear() override;
    bool isEmpty() const override;

    // The token as stored.
    QByteArray token() const;
    // Stores `t` as it is: no check, no case change.
    void setToken(const QByteArray &t);

protected:
    // For subclasses, as Base(BasePrivate *).
    explicit Token(TokenPrivate *record);
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(Token)
    Q_DECLARE_PRIVATE(Token)
};

class AddressPrivate;
class MailboxListPrivate;
class SingleMailboxPrivate;
class AddressListPrivate;

// A structured header whose value is made of e-mail addresses.
class VELIN_EXPORT Address : public Structured
{
public:
    Address();
    ~Address() override;

protected:
    // For subclasses, as Base(BasePrivate *).
    explicit Address(AddressPrivate *record);

private:
    Q_DISABLE_COPY(Address)
    Q_DECLARE_PRIVATE(Address)
};

// A flat list of mailboxes. Groups in the field are read as their members.
// An element of the field that does not read as an address is skipped up to
// the next comma; the others are kept.
class VELIN_EXPORT MailboxList : public Address
{
public:
    MailboxList();
    ~MailboxList() override;

    QByteArray as7BitString(bool withFieldName) const override;
    // Quoted where needed, so that the text reads back as the same mailboxes.
    QString asUnicodeString() const override;
    void clear() override;
    bool isEmpty() const override;

    // Appends a copy of `mailbox`.
    void addAddress(const Types::Mailbox &mailbox);
    // Appends a mailbox made of `displayName` and `address`, an angle address
    // or a bare addr-spec; an address that reads as neither adds nothing and
    // logs a warning.
    void addAddress(const QByteArray &address, const QString &displayName = QString());
    // The address of each mailbox, as Types::Mailbox::address() gives it.
    QVector<QByteArray> addresses() const;
    // The name of each mailbox, or its address when it has none.
    QStringList displayNames() const;
    // One mailbox: its name, or its address; several: displayNames() joined
    // with ", ".
    QString displayString() const;
    // The mailboxes in field order.
    QVector<Types::Mailbox> mailboxes() const;

protected:
    // For subclasses, as Base(BasePrivate *).
    explicit MailboxList(MailboxListPrivate *record);
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(MailboxList)
    Q_DECLARE_PRIVATE(MailboxList)
};

// A mailbox list meant to hold one mailbox; more are kept, with a warning.
class VELIN_EXPORT SingleMailbox : public MailboxList
{
public:
    SingleMailbox();
    ~SingleMailbox() override;

protected:
    // For subclasses, as Base(BasePrivate *).
    explicit SingleMailbox(SingleMailboxPrivate *record);
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(SingleMailbox)
    Q_DECLARE_PRIVATE(SingleMailbox)
};

// A list of addresses, each a mailbox or a named group of mailboxes; groups
// are written back in group syntax ("team: a@host, b@host;"). An element of
// the field that does not read as an address is skipped up to the next
// comma; a group that the field ends before its ";" keeps the members read.
class VELIN_EXPORT AddressList : public Address
{
public:
    AddressList();
    ~AddressList() override;

    QByteArray as7BitString(bool withFieldName) const override;
    // Quoted where needed, so that the text reads back as the same addresses.
    QString asUnicodeString() const override;
    void clear() override;
    // True when there is no entry; an empty group counts as one.
    bool isEmpty() const override;

    // Appends the mailbox as an entry of its own, outside any group.
    void addAddress(const Types::Mailbox &mailbox);
    // As MailboxList::addAddress.
    void addAddress(const QByteArray &address, const QString &displayName = QString());
    // These four see the members of groups as mailboxes of the list and do
    // not show group names. The address of each mailbox.
    QVector<QByteArray> addresses() const;
    // The name of each mailbox, or its address when it has none.
    QStringList displayNames() const;
    // displayNames() joined with ", ".
    QString displayString() const;
    // The mailboxes in field order, groups flattened.
    QVector<Types::Mailbox> mailboxes() const;

protected:
    // For subclasses, as Base(BasePrivate *).
    explicit AddressList(AddressListPrivate *record);
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(AddressList)
    Q_DECLARE_PRIVATE(AddressList)
};

} // namespace Generics

class GenericPrivate;

// An unstructured header whose field name is chosen at run time: every field
// without a class of its own.
class VELIN_EXPORT Generic : public Generics::Unstructured
{
public:
    Generic();
    // A header named by at most `len` characters of `t`, as setType().
    explicit Generic(const char *t, int len = -1);
    ~Generic() override;

    void clear() override;
    bool isEmpty() const override;
    const char *type() const override;

    // Stores a copy of at most `len` characters of `type` (all of it when
    // `len` is negative); a null `type` leaves the header without a name.
    void setType(const char *type, int len = -1);

private:
    Q_DISABLE_COPY(Generic)
    Q_DECLARE_PRIVATE(Generic)
};

// "Subject": unstructured text.
VELIN_DECLARE_NAMED_HEADER(Subject, Generics::Unstructured)
// "Organization": unstructured text.
VELIN_DECLARE_NAMED_HEADER(Organization, Generics::Unstructured)
// "Content-Description": unstructured text describing a part.
VELIN_DECLARE_NAMED_HEADER(ContentDescription, Generics::Unstructured)
// "Content-Location": unstructured text, the URI of a part.
VELIN_DECLARE_NAMED_HEADER(ContentLocation, Generics::Unstructured)
// "User-Agent": unstructured text naming the program that wrote the message.
VELIN_DECLARE_NAMED_HEADER(UserAgent, Generics::Unstructured)

class ReturnPathPrivate;

// "Return-Path": one address in angle brackets, or "<>", the null path of a
// bounce, which is kept and written back. A display name in the field is
// read but not written: the field holds an angle address only.
class VELIN_EXPORT ReturnPath : public Generics::Address
{
    VELIN_HEADER_TYPE
public:
    ReturnPath();
    ~ReturnPath() override;

    QByteArray as7BitString(bool withFieldName) const override;
    // "<address>", which reads back through fromUnicodeString.
    QString asUnicodeString() const override;
    void clear() override;
    // True when there is neither an address nor the null path.
    bool isEmpty() const override;

protected:
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(ReturnPath)
    Q_DECLARE_PRIVATE(ReturnPath)
};

// "From": the authors' mailboxes.
VELIN_DECLARE_NAMED_HEADER(From, Generics::MailboxList)
// "Sender": the one mailbox that sent the message.
VELIN_DECLARE_NAMED_HEADER(Sender, Generics::SingleMailbox)
// "To": the primary recipients.
VELIN_DECLARE_NAMED_HEADER(To, Generics::AddressList)
// "Cc": the recipients of copies.
VELIN_DECLARE_NAMED_HEADER(Cc, Generics::AddressList)
// "Bcc": the recipients of blind copies.
VELIN_DECLARE_NAMED_HEADER(Bcc, Generics::AddressList)
// "Reply-To": where replies go.
VELIN_DECLARE_NAMED_HEADER(ReplyTo, Generics::AddressList)

class MailCopiesToPrivate;

// "Mail-Copies-To": an address list, or one of the keywords "poster" or
// "always" (copies wanted) and "nobody" or "never" (no copies), alone in the
// field.
class VELIN_EXPORT MailCopiesTo : public Generics::AddressList
{
    VELIN_HEADER_TYPE
public:
    MailCopiesTo();
    ~MailCopiesTo() override;

    // "poster" or "nobody" for a keyword; the field name alone when the
    // header is empty.
    QByteArray as7BitString(bool withFieldName) const override;
    QString asUnicodeString() const override;
    void clear() override;
    bool isEmpty() const override;

    // There are addresses, or the keyword asks for copies.
    bool alwaysCopy() const;
    // Empties the list and sets the keyword "poster".
    void setAlwaysCopy();
    // The keyword says no copies.
    bool neverCopy() const;
    // Empties the list and sets the keyword "nobody".
    void setNeverCopy();

protected:
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(MailCopiesTo)
    Q_DECLARE_PRIVATE(MailCopiesTo)
};

// --- Identifier headers -----------------------------------------------------

namespace Generics {

class IdentPrivate;
class SingleIdentPrivate;

// A structured header that holds a list of message identifiers, the msg-ids
// "<left@right>" of RFC 5322, separated by blanks, comments or commas and
// written back in angle brackets separated by one blank. Words outside angle
// brackets (as "In-Reply-To" often carries them) are skipped. Text in angle
// brackets that is no valid msg-id is kept as it stands, so that messages can
// still be threaded on it; parsing reports failure then.
class VELIN_EXPORT Ident : public Address
{
public:
    Ident();
    ~Ident() override;

    QByteArray as7BitString(bool withFieldName) const override;
    // as7BitString(false) read as header text: 8-bit runs as UTF-8 where they
    // are UTF-8, else as ISO-8859-1.
    QString asUnicodeString() const override;
    void clear() override;
    bool isEmpty() const override;

    // The identifiers without angle brackets.
    QVector<QByteArray> identifiers() const;
    // Appends `id`, with or without its angle brackets, read as the field
    // would read it; text that is not one identifier adds nothing and logs a
    // warning.
    void appendIdentifier(const QByteArray &id);
    // Copies the identifiers and the RFC 2047 charset of `ident`.
    void fromIdent(const Ident *ident);

protected:
    // For subclasses, as Base(BasePrivate *).
    explicit Ident(IdentPrivate *record);
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(Ident)
    Q_DECLARE_PRIVATE(Ident)
};

// An identifier list meant to hold one identifier; more are kept, with a
// warning.
class VELIN_EXPORT SingleIdent : public Ident
{
public:
    SingleIdent();
    ~SingleIdent() override;

    // The first identifier without angle brackets; empty when there is none.
    QByteArray identifier() const;
    // Replaces the identifiers by `id` as appendIdentifier() reads it; text
    // that is not one identifier leaves the header empty.
    void setIdentifier(const QByteArray &id);

protected:
    // For subclasses, as Base(BasePrivate *).
    explicit SingleIdent(SingleIdentPrivate *record);
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(SingleIdent)
    Q_DECLARE_PRIVATE(SingleIdent)
};

} // namespace Generics

// "Message-ID": the identifier of a message.
class VELIN_EXPORT MessageID : public Generics::SingleIdent
{
    VELIN_HEADER_TYPE
public:
    MessageID();
    ~MessageID() override;

    // Sets a new identifier: a random token, "@" and `hostName` (UTF-8; a
    // non-ASCII name is written in its ASCII-compatible form). A host name
    // that does not make a valid msg-id, an empty one included, leaves the
    // header empty and logs a warning.
    void generate(const QByteArray &hostName);

private:
    Q_DISABLE_COPY(MessageID)
};

class ContentIDPrivate;

// "Content-ID": the identifier of a body part. Besides msg-ids it takes a
// dot-atom without "@" in angle brackets ("<part1.xyz>") as an identifier.
class VELIN_EXPORT ContentID : public Generics::SingleIdent
{
    VELIN_HEADER_TYPE
public:
    ContentID();
    ~ContentID() override;

private:
    Q_DISABLE_COPY(ContentID)
};

// "Supersedes": the identifier of the news article this one replaces.
VELIN_DECLARE_NAMED_HEADER(Supersedes, Generics::SingleIdent)
// "In-Reply-To": the identifiers of the messages this one answers.
VELIN_DECLARE_NAMED_HEADER(InReplyTo, Generics::Ident)
// "References": the identifiers of the thread this message belongs to,
// oldest first.
VELIN_DECLARE_NAMED_HEADER(References, Generics::Ident)

class ContentTypePrivate;

// "Content-Type": media type, subtype and parameters. The type is kept in
// lower case when parsed, as given when set.
class VELIN_EXPORT ContentType : public Generics::Parametrized
{
    VELIN_HEADER_TYPE
public:
    ContentType();
    ~ContentType() override;

    QByteArray as7BitString(bool withFieldName) const override;
    void clear() override;
    // True when there is no type; parameters do not count.
    bool isEmpty() const override;

    // "type/subtype" as stored.
    QByteArray mimeType() const;
    // The part before the first "/" (all of it when there is none).
    QByteArray mediaType() const;
    // The part after the first "/"; empty when there is none.
    QByteArray subType() const;
    // Stores the type as given and sets category() to CategoryMultipart for a
    // multipart type, to CategoryLeaf otherwise.
    void setMimeType(const QByteArray &mimeType);
    // ASCII case is ignored by all of these.
    // Whether mediaType() is `mediatype`.
    bool isMediatype(const char *mediatype) const;
    // Whether subType() is `subtype`.
    bool isSubtype(const char *subtype) const;
    // Whether mimeType() is `mimeType`.
    bool isMimeType(const char *mimeType) const;
    // True for a text type, and for an empty header (text/plain is implied).
    bool isText() const;
    // "text/plain", or an empty header.
    bool isPlainText() const;
    // "text/html".
    bool isHTMLText() const;
    // Media type "image".
    bool isImage() const;
    // Media type "multipart".
    bool isMultipart() const;
    // "message/partial".
    bool isPartial() const;

    // The "charset" parameter, or the library default charset when absent.
    QByteArray charset() const;
    // Sets the "charset" parameter.
    void setCharset(const QByteArray &s);
    // The "boundary" parameter of a multipart type.
    QByteArray boundary() const;
    // Sets the "boundary" parameter.
    void setBoundary(const QByteArray &s);
    // The "name" parameter.
    QString name() const;
    // Sets the "name" parameter; `cs` becomes the RFC 2047 charset.
    void setName(const QString &s, const QByteArray &cs);
    // The "id", "number" and "total" parameters of "message/partial".
    QByteArray id() const;
    // Sets the "id" parameter.
    void setId(const QByteArray &s);
    // -1 when the parameter is absent or empty, 0 when it is no number.
    int partialNumber() const;
    // The "total" parameter, read as partialNumber() reads "number".
    int partialCount() const;
    // Sets the "total" and "number" parameters.
    void setPartialParams(int total, int number);

    // The node's role in the tree (see contentCategory).
    contentCategory category() const;
    // Sets the role; the type is not changed.
    void setCategory(contentCategory c);

protected:
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(ContentType)
    Q_DECLARE_PRIVATE(ContentType)
};

class ContentDispositionPrivate;

// "Content-Disposition": inline or attachment, with parameters such as the
// file name.
class VELIN_EXPORT ContentDisposition : public Generics::Parametrized
{
    VELIN_HEADER_TYPE
public:
    ContentDisposition();
    ~ContentDisposition() override;

    QByteArray as7BitString(bool withFieldName) const override;
    void clear() override;
    // True when no disposition is set; parameters do not count.
    bool isEmpty() const override;

    // The disposition; DispositionNone when the header is empty.
    contentDisposition disposition() const;
    // Sets the disposition; with DispositionNone the header counts as empty.
    void setDisposition(contentDisposition d);
    // The "filename" parameter.
    QString filename() const;
    // Sets the "filename" parameter.
    void setFilename(const QString &s);

protected:
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(ContentDisposition)
    Q_DECLARE_PRIVATE(ContentDisposition)
};

class ContentTransferEncodingPrivate;

// "Content-Transfer-Encoding". Besides the encoding it carries the flag
// through which a Content node records whether it holds its body decoded
// (still to be encoded on output) or encoded.
class VELIN_EXPORT ContentTransferEncoding : public Generics::Token
{
    VELIN_HEADER_TYPE
public:
    ContentTransferEncoding();
    ~ContentTransferEncoding() override;

    void clear() override;

    // The encoding; Encoding7Bit for an empty header or a name the library
    // does not know.
    contentEncoding encoding() const;
    // Stores `e` and sets the token to its name ("7Bit", "8Bit",
    // "quoted-printable", "base64", "x-uuencode", "binary"); isDecoded() is
    // not changed.
    void setEncoding(contentEncoding e);
    // Whether the node holds its body decoded.
    bool isDecoded() const;
    // Records whether the node holds its body decoded.
    void setDecoded(bool d);
    // The body is held decoded and the encoding is quoted-printable or base64.
    bool needToEncode() const;

protected:
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(ContentTransferEncoding)
    Q_DECLARE_PRIVATE(ContentTransferEncoding)
};

// --- Phrase, date and news headers ------------------------------------------

namespace Generics {

class PhraseListPrivate;
class DotAtomPrivate;

// A structured header that holds a comma-separated list of phrases, each
// decoded (encoded words, quoted strings). Every phrase is written so that
// it reads back as itself: quoted where it holds specials or odd spacing,
// as encoded words where it is not US-ASCII.
class VELIN_EXPORT PhraseList : public Structured
{
public:
    PhraseList();
    ~PhraseList() override;

    QByteArray as7BitString(bool withFieldName) const override;
    // The phrases joined by ", ".
    QString asUnicodeString() const override;
    void clear() override;
    bool isEmpty() const override;

    // The phrases, decoded, in field order.
    QStringList phrases() const;

protected:
    // For subclasses, as Base(BasePrivate *).
    explicit PhraseList(PhraseListPrivate *record);
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(PhraseList)
    Q_DECLARE_PRIVATE(PhraseList)
};

// A structured header that holds one dot-atom, such as "1.0".
class VELIN_EXPORT DotAtom : public Structured
{
public:
    DotAtom();
    ~DotAtom() override;

    QByteArray as7BitString(bool withFieldName) const override;
    QString asUnicodeString() const override;
    void clear() override;
    bool isEmpty() const override;

protected:
    // For subclasses, as Base(BasePrivate *).
    explicit DotAtom(DotAtomPrivate *record);
    // Text that does not read as a dot-atom keeps the previous value.
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(DotAtom)
    Q_DECLARE_PRIVATE(DotAtom)
};

} // namespace Generics

// "Keywords": a list of phrases.
VELIN_DECLARE_NAMED_HEADER(Keywords, Generics::PhraseList)
// "MIME-Version": a dot-atom, "1.0" in practice.
VELIN_DECLARE_NAMED_HEADER(MIMEVersion, Generics::DotAtom)

class ControlPrivate;

// "Control": the command word of a news control message and the rest of
// the field, its argument.
class VELIN_EXPORT Control : public Generics::Structured
{
    VELIN_HEADER_TYPE
public:
    Control();
    ~Control() override;

    QByteArray as7BitString(bool withFieldName) const override;
    void clear() override;
    // True when there is no command word.
    bool isEmpty() const override;

    // The command word as read, case kept.
    QByteArray controlType() const;
    // Everything after the command word and the blanks and comments after it.
    QByteArray parameter() const;
    // The command word is "cancel" in any ASCII case.
    bool isCancel() const;
    // "cancel" with `identifier` as it is (no brackets added).
    void setCancel(const QByteArray &identifier);

protected:
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(Control)
    Q_DECLARE_PRIVATE(Control)
};

class DatePrivate;

// "Date": a date-time, written with English day and month names and its own
// offset from UTC ("Mon, 21 Dec 2026 03:07:27 +0100").
class VELIN_EXPORT Date : public Generics::Structured
{
    VELIN_HEADER_TYPE
public:
    Date();
    ~Date() override;

    // The value in its own offset. An offset that is not whole minutes, or
    // beyond 99:59, cannot be written: the value is then written in UTC as
    // "-0000", the zone RFC 5322 gives for an unknown one.
    QByteArray as7BitString(bool withFieldName) const override;
    void clear() override;
    // True for a null or invalid value and for one whose year, as written,
    // is outside 0 to 9999.
    bool isEmpty() const override;

    // The value as read or set; invalid when there is none.
    QDateTime dateTime() const;
    // Stores `dt` as given: time spec and offset are kept.
    void setDateTime(const QDateTime &dt);
    // The days from the stored date (in its own time spec) to today's local
    // date, positive for a date in the past; saturated to the range of int.
    int ageInDays() const;

protected:
    // A date-time as RFC 5322 and the layouts seen in practice write it, or
    // else "dd/MM/yy HH:mm:ss" in local time.
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(Date)
    Q_DECLARE_PRIVATE(Date)
};

class LinesPrivate;

// "Lines": the number of lines of the body, as news articles state it.
class VELIN_EXPORT Lines : public Generics::Structured
{
    VELIN_HEADER_TYPE
public:
    Lines();
    ~Lines() override;

    QByteArray as7BitString(bool withFieldName) const override;
    // The number in decimal; empty when there is none.
    QString asUnicodeString() const override;
    void clear() override;
    // True when the count is -1.
    bool isEmpty() const override;

    // -1 when unset. A number too large for an int reads as INT_MAX.
    int numberOfLines() const;
    // -1 makes the header empty again.
    void setNumberOfLines(int n);

protected:
    // The digits after blanks and comments; what follows them is ignored.
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(Lines)
    Q_DECLARE_PRIVATE(Lines)
};

class NewsgroupsPrivate;

// "Newsgroups": the groups an article is posted to, as bytes (UTF-8 when set
// as Unicode), written joined by "," without blanks.
class VELIN_EXPORT Newsgroups : public Generics::Structured
{
    VELIN_HEADER_TYPE
public:
    Newsgroups();
    ~Newsgroups() override;

    QByteArray as7BitString(bool withFieldName) const override;
    // Reads the UTF-8 form of `s`; the RFC 2047 charset becomes UTF-8 and `b`
    // is not used.
    void fromUnicodeString(const QString &s, const QByteArray &b) override;
    // The UTF-8 reading of as7BitString(false).
    QString asUnicodeString() const override;
    void clear() override;
    bool isEmpty() const override;

    // The group names in field order.
    QVector<QByteArray> groups() const;
    // Replaces the list as given.
    void setGroups(const QVector<QByteArray> &groups);
    // More than one group.
    bool isCrossposted() const;

protected:
    // Never fails: every byte up to a blank, a line break or a comma is part
    // of a group name; two commas in a row give an empty name.
    bool parse(const char *&cursor, const char *const end, bool crlf) override;

private:
    Q_DISABLE_COPY(Newsgroups)
    Q_DECLARE_PRIVATE(Newsgroups)
};

// "Followup-To": where replies to a news article go, read and written as
// "Newsgroups" is.
VELIN_DECLARE_NAMED_HEADER(FollowUpTo, Newsgroups)

} // namespace Headers
} // namespace Velin

// The declaration helpers serve this file only.
#undef VELIN_DECLARE_NAMED_HEADER
#undef VELIN_HEADER_TYPE

#endif
