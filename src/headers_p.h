#ifndef VELIN_HEADERS_P_H
#define VELIN_HEADERS_P_H

#include "Velin/headers.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

// Private records of the header classes. Each extends the record of its
// class's base and reaches it through the base's protected constructor;
// Base's destructor frees the whole record through the virtual destructor.
namespace Velin {
namespace Headers {

class BasePrivate
{
public:
    BasePrivate() = default;
    virtual ~BasePrivate() = default;
    Q_DISABLE_COPY(BasePrivate)

    // Records come from a free list of the thread that makes them, which
    // takes back the records that thread deletes: parsing makes one per
    // field and drops them all with the message.
    static void *operator new(size_t size);
    static void operator delete(void *record, size_t size);

    static BasePrivate *get(Base *header) { return header->d_func(); }
    static const BasePrivate *get(const Base *header) { return header->d_func(); }

    // Keeps the `length` bytes at `start` of `head` as the field the header
    // was read from. `head` holds storage of its own, never a view of bytes
    // that may go; the headers read from one head share it. A value put off
    // by deferValue() is read from these bytes, so it is put off only for a
    // header that keeps no field yet.
    void keepRawField(const QByteArray &head, int start, int length)
    {
        Q_ASSERT(!valueDeferred || rawHead.isNull());
        // Copied and swapped in, which stays inline, where the assignment
        // operator is a call into Qt for every field read.
        QByteArray shared(head);
        rawHead.swap(shared);
        rawStart = start;
        rawLength = length;
    }
    // Whether the header still stands for the bytes it was read from.
    bool hasRawField() const { return !rawHead.isNull(); }
    QByteArray rawField() const { return rawHead.mid(rawStart, rawLength); }
    // The header stands for no field at all: it is written as nothing until
    // it changes. Parsing makes such headers for what a head leaves out.
    void keepNoField() { keepRawField(QByteArray(""), 0, 0); }
    // The header no longer stands for the bytes it was read from: it is
    // written from its values from now on. A value still to be read from
    // those bytes is read first.
    void markChanged()
    {
        readDeferredValue();
        rawHead = QByteArray();
    }

    // Hands the header the body of a field read from a head instead of
    // from7BitString(): the `length` bytes at `value`, which stand at `start`
    // of the head that keepRawField() is given right after, and which the
    // header reads them from; `folded` tells that they are still to be
    // unfolded. A header whose reading of the value shows nothing until it
    // is asked for (no state, no diagnostics) may read it then: it notes
    // where the value stands (noteDeferredValue()) and returns true. Others
    // return false and get from7BitString().
    virtual bool deferValue(const char *value, int start, int length, bool folded)
    {
        Q_UNUSED(value)
        Q_UNUSED(start)
        Q_UNUSED(length)
        Q_UNUSED(folded)
        return false;
    }
    // Reads a value put off by deferValue(), if there is one; everything that
    // reads or replaces the state it gives calls this first. The records of
    // headers are never const objects, only seen through const accessors.
    void readDeferredValue() const
    {
        if (valueDeferred)
            const_cast<BasePrivate *>(this)->readValueNow();
    }

    // The charset for RFC 2047 encoding of the header's text; empty until set.
    QByteArray headerCharset;
    // The field as it stood in the head it was read from, `rawLength` bytes
    // at `rawStart` of `rawHead`: the name as spelled, the colon and the
    // value with its folding, without the LF that ends it. Written back as it
    // is while the header is unchanged; `rawHead` is null for a header made
    // or changed through the API.
    QByteArray rawHead;
    int rawStart = 0;
    int rawLength = 0;
    // A value handed to deferValue() waits to be read.
    bool valueDeferred = false;

protected:
    // Reads the value that deferValue() kept and clears valueDeferred.
    virtual void readValueNow() { valueDeferred = false; }

    // Notes the value that deferValue() takes, as it stands in the head.
    void noteDeferredValue(int start, int length, bool folded)
    {
        deferredStart = start;
        deferredLength = length;
        deferredFolded = folded;
        valueDeferred = true;
    }
    // The bytes of the value put off, unfolded where they were folded: in
    // `unfolded` then, else in the kept head. Sets `length`.
    const char *deferredValue(QByteArray &unfolded, int &length) const;

    // The field body that deferValue() noted, `deferredLength` bytes at
    // `deferredStart` of `rawHead`, to be unfolded first when
    // `deferredFolded` is set.
    int deferredStart = 0;
    int deferredLength = 0;
    bool deferredFolded = false;
};

namespace Generics {

class UnstructuredPrivate : public BasePrivate
{
public:
    // Decoding a field body sets the text and the charset and logs nothing,
    // and it gives the same result whenever it runs: parsing hands the body
    // over undecoded, and it is decoded when the text or the charset is
    // first asked for or changed. (No class derived from Unstructured reads
    // its value in any other way than from7BitString(QByteArray) does.)
    bool deferValue(const char *value, int start, int length, bool folded) override;
    // What from7BitString() does with the `length` bytes at `s`.
    void decode(const char *s, int length);
    // Drops a value still waiting to be read: the state is set anew.
    void dropDeferredValue() { valueDeferred = false; }

    QString text;

protected:
    void readValueNow() override;
};

class StructuredPrivate : public BasePrivate
{
public:
    // What Structured::from7BitString() sets before it parses: the charset
    // is that of reading at the time the field is read.
    void takeReadingCharset();
};

class ParametrizedPrivate : public StructuredPrivate
{
public:
    // Ordered by name; names in lower case.
    QMap<QString, QString> parameterMap;
};

class TokenPrivate : public StructuredPrivate
{
public:
    // The token as parsed or set.
    QByteArray tokenValue;
};

class AddressPrivate : public StructuredPrivate
{
};

// The address lists read a field whose every mailbox is plain (see
// HeaderParsing::isPlainMailboxList()) when it is first used: parsing such a
// field logs nothing and gives the same mailboxes whenever it runs. Their
// entries are reached only through the accessors, which read it first.
class MailboxListPrivate : public AddressPrivate
{
public:
    bool deferValue(const char *value, int start, int length, bool folded) override;
    // What MailboxList::parse() does.
    bool readEntries(const char *&cursor, const char *end, bool crlf);

    QVector<Types::Mailbox> &mailboxEntries()
    {
        readDeferredValue();
        return entries;
    }
    const QVector<Types::Mailbox> &mailboxEntries() const
    {
        readDeferredValue();
        return entries;
    }

protected:
    void readValueNow() override;
    // The number of mailboxes a field may hold and still be put off; 0 for
    // any number.
    int mostDeferredMailboxes = 0;

private:
    QVector<Types::Mailbox> entries;
};

class SingleMailboxPrivate : public MailboxListPrivate
{
public:
    // More than one would be diagnosed.
    SingleMailboxPrivate() { mostDeferredMailboxes = 1; }
};

class AddressListPrivate : public AddressPrivate
{
public:
    bool deferValue(const char *value, int start, int length, bool folded) override;

    // Groups with their names; a mailbox outside any group is an entry with
    // an empty name and that one mailbox.
    QVector<Types::Address> &addressEntries()
    {
        readDeferredValue();
        return entries;
    }
    const QVector<Types::Address> &addressEntries() const
    {
        readDeferredValue();
        return entries;
    }

protected:
    void readValueNow() override;

private:
    QVector<Types::Address> entries;
};

} // namespace Generics

class ContentTypePrivate : public Generics::ParametrizedPrivate
{
public:
    // Media type, "/", subtype.
    QByteArray fullType;
    contentCategory partRole = CategoryLeaf;
};

class ContentDispositionPrivate : public Generics::ParametrizedPrivate
{
public:
    contentDisposition dispositionKind = DispositionNone;
};

class ContentTransferEncodingPrivate : public Generics::TokenPrivate
{
public:
    contentEncoding transferEncoding = Encoding7Bit;
    // The body held by the node is in decoded form.
    bool bodyDecoded = true;
};

class MailCopiesToPrivate : public Generics::AddressListPrivate
{
public:
    // The field may be a keyword, which MailCopiesTo::parse() reads.
    bool deferValue(const char *, int, int, bool) override { return false; }

    // The keywords, set only while the address list is empty.
    bool wantsCopies = false;
    bool refusesCopies = false;
};

// A field that is one plain address without a name (see
// HeaderParsing::isPlainPath()) is read when it is first used: parsing it
// logs nothing and gives the same address whenever it runs. The address is
// reached only through the accessors, which read it first.
class ReturnPathPrivate : public Generics::AddressPrivate
{
public:
    bool deferValue(const char *value, int start, int length, bool folded) override;
    // What ReturnPath::parse() does.
    bool readPath(const char *&cursor, const char *end, bool crlf);

    Types::Mailbox &mailbox()
    {
        readDeferredValue();
        return pathMailbox;
    }
    const Types::Mailbox &mailbox() const
    {
        readDeferredValue();
        return pathMailbox;
    }
    bool &isNullPath()
    {
        readDeferredValue();
        return nullPath;
    }
    bool isNullPath() const
    {
        readDeferredValue();
        return nullPath;
    }

protected:
    void readValueNow() override;

private:
    Types::Mailbox pathMailbox;
    // "<>": no address, and no bounce to be sent.
    bool nullPath = false;
};

// Records of the identifier headers.
namespace Generics {

// A field whose identifiers are all plain "<local@host.name>" (see
// isPlainIdentList() in headers_identifiers.cpp) is read when it is first
// used: reading it logs nothing and gives the same identifiers whenever it
// runs. They are reached only through identifiers(), which reads them first.
class IdentPrivate : public AddressPrivate
{
public:
    bool deferValue(const char *value, int start, int length, bool folded) override;
    // What Ident::parse() does.
    bool readIdentifiers(const char *&cursor, const char *end, bool crlf);

    QVector<QByteArray> &identifiers()
    {
        readDeferredValue();
        return identifierList;
    }
    const QVector<QByteArray> &identifiers() const
    {
        readDeferredValue();
        return identifierList;
    }

    // A dot-atom without "@" in angle brackets is an identifier as well.
    bool takesDotAtoms = false;

protected:
    void readValueNow() override;
    // The number of identifiers a field may hold and still be put off; 0 for
    // any number.
    int mostDeferredIdentifiers = 0;

private:
    // The identifiers without angle brackets: a msg-id as its addr-spec is
    // written (quoted where the local part needs it, a domain literal in its
    // brackets), other text between angle brackets as it stands.
    QVector<QByteArray> identifierList;
};

class SingleIdentPrivate : public IdentPrivate
{
public:
    // More than one would be diagnosed.
    SingleIdentPrivate() { mostDeferredIdentifiers = 1; }
};

} // namespace Generics

class ContentIDPrivate : public Generics::SingleIdentPrivate
{
public:
    ContentIDPrivate() { takesDotAtoms = true; }
};

class GenericPrivate : public Generics::UnstructuredPrivate
{
public:
    GenericPrivate() = default;
    ~GenericPrivate() override { clearName(); }
    Q_DISABLE_COPY(GenericPrivate)

    // Copies the name up to `size` bytes or its first NUL byte. Names that
    // fit are kept in `shortName`, which spares one allocation per field.
    void setName(const char *name, size_t size);
    void clearName()
    {
        if (fieldName != shortName)
            delete[] fieldName;
        fieldName = nullptr;
    }

    // NUL-terminated; null when the header has no name.
    char *fieldName = nullptr;
    char shortName[32];
};

// Records of the phrase, date and news headers.
namespace Generics {

class PhraseListPrivate : public StructuredPrivate
{
public:
    // Decoded and unquoted.
    QStringList phraseItems;
};

class DotAtomPrivate : public StructuredPrivate
{
public:
    QByteArray dotAtomText;
};

} // namespace Generics

class ControlPrivate : public Generics::StructuredPrivate
{
public:
    // The command word, case kept.
    QByteArray controlName;
    // The rest of the field as it stands.
    QByteArray controlArgument;
};

// A field that is a date-time in the plain form (see
// HeaderParsing::isPlainDateTime()) is read when it is first used: parsing
// it logs nothing and gives the same value whenever it runs. The value is
// reached only through dateTime(), which reads it first.
class DatePrivate : public Generics::StructuredPrivate
{
public:
    bool deferValue(const char *value, int start, int length, bool folded) override;
    // What Date::parse() does.
    bool readDateTime(const char *&cursor, const char *end, bool crlf);

    QDateTime &dateTime()
    {
        readDeferredValue();
        return dateTimeValue;
    }
    const QDateTime &dateTime() const
    {
        readDeferredValue();
        return dateTimeValue;
    }

protected:
    void readValueNow() override;

private:
    // Null when unset.
    QDateTime dateTimeValue;
};

class LinesPrivate : public Generics::StructuredPrivate
{
public:
    // -1 when unset.
    int lineCount = -1;
};

class NewsgroupsPrivate : public Generics::StructuredPrivate
{
public:
    QVector<QByteArray> groupNames;
};

} // namespace Headers
} // namespace Velin

// Defines the field name of a class declared with VELIN_HEADER_TYPE.
#define VELIN_DEFINE_HEADER_TYPE(Class, name)                                                      \
    const char *Class::staticType()                                                                \
    {                                                                                              \
        return name;                                                                               \
    }                                                                                              \
    const char *Class::type() const                                                                \
    {                                                                                              \
        return staticType();                                                                       \
    }

// Defines a class declared with VELIN_DECLARE_NAMED_HEADER: it uses its
// base's record and adds only its field name.
#define VELIN_DEFINE_NAMED_HEADER(Class, name)                                                     \
    Class::Class() = default;                                                                      \
    Class::~Class() = default;                                                                     \
    VELIN_DEFINE_HEADER_TYPE(Class, name)

#endif
