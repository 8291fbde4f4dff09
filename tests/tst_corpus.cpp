#include "Velin/content.h"
#include "Velin/headers.h"
#include "Velin/message.h"
#include "Velin/util.h"
#include "codecs/velincodecs.h"
#include "headerblock_p.h"
#include "headers_p.h"
#include "testsupport.h"
#include "treewalk_p.h"

#include <QtTest>

#include <memory>

using namespace Velin;

// Real mail through the message tree, each message read once and put through
// every check in one pass:
// - written back without assembling, it gives its input byte for byte, apart
//   from the normalisations that writing a tree out makes, each applied to
//   the input to build the exact bytes expected and counted under its name;
// - the same holds with CRLF line ends (converted to LF before parsing and
//   back on output);
// - what was written once comes back byte for byte when written again;
// - assembled and written back, it gives the same bytes again: every field
//   as it was read, apart from the Content-Type fields that parsing made or
//   changed, each counted under the name of its own normalisation;
// - parsed again after that, the tree has the same shape, types and
//   payloads, and every node the same header fields in the same order with
//   the same values;
// - every address field (at every node) that reads whole reads back as the
//   same value from what its object writes, and is still there with that
//   value when its object is rewritten, assembled and parsed again; those
//   that do not read whole are counted;
// - the message fields that threading and listing rely on (Message-ID,
//   In-Reply-To, References, Date, From), at
//   the top and in every encapsulated message, are each still there with the
//   same typed value when the objects that read a value are rewritten,
//   assembled and parsed again; how many of each the grammar reads whole is
//   counted.
class CorpusTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void roundTrips();
    void uuencodedFiles();
};

namespace {

// The normalisations that writing a parsed tree out applies to its input.
enum Normalisation {
    // A delimiter line loses the text after its boundary.
    TextAfterDelimiter = 1,
    // The closing delimiter line always ends with LF.
    ClosingDelimiterWithoutLF = 2,
    // A multipart body without a closing delimiter line gets one.
    MissingClosingDelimiter = 4,
    // An entity without an empty line after its header block gets one.
    NoHeaderBodySeparator = 8,
    // The one that assembling adds: an assembled head ends with LF, also
    // where the input ended in its head without one; the empty line after it
    // is then written whole.
    HeadWithoutFinalLF = 16,
    // A text body that carries uuencoded or yEnc files is read as a
    // "multipart/mixed" tree of the text and the files, and written as that
    // tree: the entity is expected as its node writes it, and the checks
    // that follow (written again, with CRLF, assembled, parsed again) hold
    // it to that.
    TextBodyBecomesMimeTree = 32,
};
constexpr int assemblyNormalisations = HeadWithoutFinalLF;

const char *const normalisationNames[] = {
    "text after a delimiter is dropped",
    "the closing delimiter line ends with LF",
    "a missing closing delimiter is written",
    "an entity without an empty line after its head gets one",
    "assembled, a head ends with LF",
    "a text body with uuencoded or yEnc files is written as a MIME tree",
};
constexpr int normalisationCount = 6;

QByteArray withoutMboxLine(const QByteArray &file)
{
    if (!file.startsWith("From ")) {
        return file;
    }
    const int lf = file.indexOf('\n');
    return lf < 0 ? QByteArray() : file.mid(lf + 1);
}

QByteArray withCrLf(QByteArray text)
{
    return text.replace('\n', "\r\n");
}

// The bytes that writing a parsed entity back out must give, without or
// after assembling it: the input with each normalisation applied where it
// occurs. The input is walked alongside the tree parsed from it, which tells
// which bodies were split and at which boundary; the delimiter lines and the
// Content-Type fields themselves are found here in the input.
class ExpectedOutput
{
public:
    enum Writing { AsParsed, Assembled };

    ExpectedOutput(const QByteArray &input, Content *root, Writing writing)
        : m_assembled(writing == Assembled)
    {
        m_bytes = entity(input, root);
    }

    QByteArray bytes() const { return m_bytes; }
    int applied() const { return m_applied; }
    // The empty string, or why the input's structure does not match the tree.
    QByteArray mismatch() const { return m_mismatch; }

private:
    QByteArray entity(const QByteArray &input, Content *node)
    {
        if (becameMimeTree(input, node)) {
            m_applied |= TextBodyBecomesMimeTree;
            return node->encodedContent(false);
        }
        const int separator = input.startsWith('\n') ? 0 : input.indexOf("\n\n");
        if (separator < 0) {
            m_applied |= NoHeaderBodySeparator;
            return head(input) + '\n';
        }
        const int headEnd = input.startsWith('\n') ? 0 : separator + 1;
        const QByteArray rest = input.mid(headEnd + 1);
        const QByteArray written = head(input.left(headEnd));
        // A head written where there was none goes in front of the body with
        // an empty line, unless the body already begins with one.
        const bool bodyStartsWithEmptyLine = headEnd == 0 && !written.isEmpty() && rest.startsWith('\n');
        return written + (bodyStartsWithEmptyLine ? "" : "\n") + body(rest, node);
    }

    // The node has children, but the Content-Type of the entity names no
    // multipart (nor a message, whose child is the message it holds): its
    // text body became a tree when it was read.
    static bool becameMimeTree(const QByteArray &input, Content *node)
    {
        if (node->contents().isEmpty() || node->bodyIsMessage()) {
            return false;
        }
        const int separator = input.startsWith('\n') ? 0 : input.indexOf("\n\n");
        Headers::ContentType read;
        read.from7BitString(extractHeader(separator < 0 ? input : input.left(separator + 1),
                                          QByteArrayLiteral("Content-Type")));
        return !read.isMultipart();
    }

    QByteArray head(QByteArray input)
    {
        if (!m_assembled) {
            return input;
        }
        if (!input.isEmpty() && !input.endsWith('\n')) {
            m_applied |= HeadWithoutFinalLF;
            input += '\n';
        }
        return input;
    }

    QByteArray body(const QByteArray &input, Content *node)
    {
        const QVector<Content *> children = node->contents();
        if (children.isEmpty()) {
            return input;
        }
        if (node->bodyIsMessage()) {
            return entity(input, children.first());
        }
        return multipart(input, node->contentType()->boundary(), children);
    }

    // Whether the delimiter text that ends before `after` ends a delimiter
    // line: the line ends, or CR, a blank or "--" follows. A longer boundary
    // that merely begins with this one is another boundary.
    static bool endsDelimiter(const QByteArray &input, int after)
    {
        if (after >= input.size()) {
            return true;
        }
        const char c = input.at(after);
        return c == '\n' || c == '\r' || c == ' ' || c == '\t' || input.mid(after, 2) == "--";
    }

    // Where the next delimiter line starts at or after `from`, or -1; at
    // `from` only when that is the start of the body or follows an LF.
    static int delimiterLine(const QByteArray &input, const QByteArray &delimiter, int from)
    {
        if (from == 0 && input.startsWith(delimiter) && endsDelimiter(input, delimiter.size())) {
            return 0;
        }
        for (int lf = input.indexOf('\n' + delimiter, qMax(from - 1, 0)); lf >= 0;
             lf = input.indexOf('\n' + delimiter, lf + 1)) {
            if (endsDelimiter(input, lf + 1 + delimiter.size())) {
                return lf + 1;
            }
        }
        return -1;
    }

    QByteArray multipart(const QByteArray &input, const QByteArray &boundary,
                         const QVector<Content *> &children)
    {
        const QByteArray delimiter = "--" + boundary;
        int at = delimiterLine(input, delimiter, 0);
        if (at < 0) {
            m_mismatch = "a multipart node without a delimiter line in its body";
            return input;
        }
        QByteArray result = input.left(at);
        for (int child = 0;; ++child) {
            const int afterDelimiter = at + delimiter.size();
            if (input.mid(afterDelimiter, 2) == "--") {
                const int lineEnd = input.indexOf('\n', afterDelimiter + 2);
                const int rest = (lineEnd < 0 ? input.size() : lineEnd) - (afterDelimiter + 2);
                m_applied |= (rest > 0 ? TextAfterDelimiter : 0)
                    | (lineEnd < 0 ? ClosingDelimiterWithoutLF : 0);
                result += delimiter + "--\n";
                if (lineEnd >= 0) {
                    result += input.mid(lineEnd + 1);
                }
                return partCount(result, child, children);
            }
            const int lineEnd = input.indexOf('\n', afterDelimiter);
            if (lineEnd < 0) {
                m_mismatch = "a delimiter line without LF at the end of a multipart body";
                return result;
            }
            if (lineEnd > afterDelimiter) {
                m_applied |= TextAfterDelimiter;
            }
            result += delimiter + '\n';
            if (child >= children.size()) {
                m_mismatch = "more parts in the input than children in the tree";
                return result;
            }
            const int start = lineEnd + 1;
            const int next = delimiterLine(input, delimiter, start);
            if (next < 0) {
                m_applied |= MissingClosingDelimiter;
                result += entity(input.mid(start), children.at(child)) + '\n' + delimiter + "--\n";
                return partCount(result, child + 1, children);
            }
            result += entity(input.mid(start, qMax(next - 1 - start, 0)), children.at(child)) + '\n';
            at = next;
        }
    }

    QByteArray partCount(const QByteArray &result, int parts, const QVector<Content *> &children)
    {
        if (parts != children.size()) {
            m_mismatch = "fewer parts in the input than children in the tree";
        }
        return result;
    }

    const bool m_assembled;
    QByteArray m_bytes;
    int m_applied = 0;
    QByteArray m_mismatch;
};

// One header field as its object reads it.
struct Field {
    QByteArray type;
    QString value;
    bool empty; // the object holds nothing

    bool operator==(const Field &other) const
    {
        return type == other.type && value == other.value && empty == other.empty;
    }
};
using Fields = QVector<Field>;

// The header fields of every node, in tree order. Taken before anything asks
// a node for a typed header, which may add an empty one.
QVector<Fields> fieldsOf(Content *root)
{
    QVector<Fields> result;
    forEachNode(root, [&result](Content *node, int) {
        Fields fields;
        for (const Headers::Base *header : node->headers()) {
            fields.append({QByteArray(header->type()), header->asUnicodeString(), header->isEmpty()});
        }
        result.append(fields);
    });
    return result;
}

// Shape, content types and decoded payloads of every node, in tree order.
QList<QByteArray> describe(Content *root)
{
    QList<QByteArray> result;
    forEachNode(root, [&result](Content *node, int depth) {
        const QVector<Content *> children = node->contents();
        QByteArray line = QByteArray::number(depth) + ' ' + node->contentType(true)->mimeType() + ' '
            + QByteArray::number(children.size());
        if (children.isEmpty()) {
            line += ' ' + node->decodedContent().toBase64();
        }
        result << line;
    });
    return result;
}

QByteArray parsedAndWritten(const QByteArray &bytes, bool asCrLf)
{
    Content node;
    node.setContent(bytes);
    node.parse();
    return node.encodedContent(asCrLf);
}

// Adds one to counts[i] for every bit i set in `flags`.
void countFlags(int flags, int *counts, int size)
{
    for (int i = 0; i < size; ++i) {
        counts[i] += (flags & (1 << i)) ? 1 : 0;
    }
}

// The messages that failed one check: how many, and the first few by name.
class Failures
{
public:
    explicit Failures(const char *what)
        : m_what(what)
    {
    }
    void add(const QString &name, const QByteArray &detail = QByteArray())
    {
        if (m_count++ < 10) {
            m_examples << (detail.isEmpty() ? name
                                            : name + QStringLiteral(" (") + QString::fromLatin1(detail)
                                                  + QLatin1Char(')'));
        }
    }
    bool isEmpty() const { return m_count == 0; }
    QByteArray message() const
    {
        return QByteArray::number(m_count) + ' ' + m_what + ": "
            + m_examples.join(QLatin1Char(' ')).toLocal8Bit();
    }

private:
    const char *m_what;
    int m_count = 0;
    QStringList m_examples;
};

// ---------------------------------------------------------------------------
// Address fields
// ---------------------------------------------------------------------------

// An address header class that notes whether its field read whole: every
// element an address, nothing skipped.
template <typename Header>
class Recording : public Header
{
public:
    bool readWhole = false;

protected:
    bool parse(const char *&cursor, const char *const end, bool crlf) override
    {
        readWhole = Header::parse(cursor, end, crlf);
        return readWhole;
    }
};

template <typename Header>
std::unique_ptr<Headers::Base> recordedReading(const QByteArray &value, bool &whole)
{
    auto header = std::make_unique<Recording<Header>>();
    header->from7BitString(value);
    whole = header->readWhole;
    return header;
}

using AddressReader = std::unique_ptr<Headers::Base> (*)(const QByteArray &, bool &);

// The reader for an address field's class; null for other fields.
AddressReader addressReader(const Headers::Base *header)
{
    using namespace Headers;
    static const struct {
        const char *name;
        AddressReader reader;
    } readers[] = {
        {From::staticType(), &recordedReading<From>},
        {Sender::staticType(), &recordedReading<Sender>},
        {To::staticType(), &recordedReading<To>},
        {Cc::staticType(), &recordedReading<Cc>},
        {Bcc::staticType(), &recordedReading<Bcc>},
        {ReplyTo::staticType(), &recordedReading<ReplyTo>},
        {MailCopiesTo::staticType(), &recordedReading<MailCopiesTo>},
        {ReturnPath::staticType(), &recordedReading<ReturnPath>},
    };
    for (const auto &entry : readers) {
        if (header->type() == entry.name)
            return entry.reader;
    }
    return nullptr;
}

// The value of a field as it was read: after the colon and the one blank
// that the header block drops, unfolded.
QByteArray readValue(const Headers::Base *header)
{
    const QByteArray field = Headers::BasePrivate::get(header)->rawField();
    int start = field.indexOf(':') + 1;
    if (start < field.size() && field.at(start) == ' ')
        ++start;
    return unfoldHeader(field.mid(start));
}

// What an address header holds: its Unicode text (groups, quoted names,
// addresses) and the fields of each mailbox.
QString addressValue(const Headers::Base *header)
{
    QString value = QString::fromLatin1(header->type()) + QStringLiteral(": ") + header->asUnicodeString();
    QVector<Types::Mailbox> mailboxes;
    if (const auto *list = dynamic_cast<const Headers::Generics::MailboxList *>(header))
        mailboxes = list->mailboxes();
    else if (const auto *list = dynamic_cast<const Headers::Generics::AddressList *>(header))
        mailboxes = list->mailboxes();
    for (const Types::Mailbox &mailbox : std::as_const(mailboxes)) {
        const Types::AddrSpec spec = mailbox.addrSpec();
        value += QLatin1Char('\n') + mailbox.name() + QStringLiteral(" <") + spec.localPart
            + QLatin1Char('@') + spec.domain + QLatin1Char('>');
    }
    return value;
}

// One address field of a parsed tree, read again on its own.
struct AddressField {
    Headers::Base *header; // the object in the tree
    AddressReader reader;
    bool readWhole;
    QString value;
};

// The address fields of every node, in tree order.
QVector<AddressField> addressFieldsOf(Content *root)
{
    QVector<AddressField> result;
    forEachNode(root, [&result](Content *node, int) {
        for (Headers::Base *header : node->headers()) {
            const AddressReader reader = addressReader(header);
            if (!reader)
                continue;
            bool whole = false;
            const std::unique_ptr<Headers::Base> reading = reader(readValue(header), whole);
            result.append({header, reader, whole, addressValue(reading.get())});
        }
    });
    return result;
}

QStringList addressValuesOf(Content *root)
{
    QStringList values;
    for (const AddressField &field : addressFieldsOf(root))
        values << field.value;
    return values;
}

// ---------------------------------------------------------------------------
// Message fields
// ---------------------------------------------------------------------------

// A message field whose typed value is followed through assembly.
struct MessageField {
    const char *name;
    // The value its object holds, as text; empty when it holds none.
    QString (*value)(const Headers::Base *);
    // Reads a value again, telling whether the grammar read it whole.
    AddressReader reader;
};

QString dateValue(const Headers::Base *header)
{
    const auto *date = dynamic_cast<const Headers::Date *>(header);
    if (!date || date->isEmpty())
        return QString();
    const QDateTime dateTime = date->dateTime();
    return dateTime.toUTC().toString(Qt::ISODate) + QLatin1Char(' ')
        + QString::number(dateTime.offsetFromUtc());
}

QString mailboxesValue(const Headers::Base *header)
{
    return header->isEmpty() ? QString() : addressValue(header);
}

QString identifiersValue(const Headers::Base *header)
{
    const auto *ident = dynamic_cast<const Headers::Generics::Ident *>(header);
    QStringList ids;
    if (ident) {
        for (const QByteArray &id : ident->identifiers())
            ids << QLatin1Char('<') + QString::fromLatin1(id) + QLatin1Char('>');
    }
    return ids.join(QLatin1Char(' '));
}

const MessageField messageFields[] = {
    {"Message-ID", &identifiersValue, &recordedReading<Headers::MessageID>},
    {"In-Reply-To", &identifiersValue, &recordedReading<Headers::InReplyTo>},
    {"References", &identifiersValue, &recordedReading<Headers::References>},
    {"Date", &dateValue, &recordedReading<Headers::Date>},
    {"From", &mailboxesValue, &recordedReading<Headers::From>},
};
constexpr int messageFieldCount = int(sizeof(messageFields) / sizeof(messageFields[0]));

// How often the corpus holds a message field, and reads it.
struct MessageFieldCount {
    int fields = 0;
    int readWhole = 0; // by the grammar
    int withValue = 0; // the object holds a value, also from a field read in part
    int inEncapsulated = 0; // fields of encapsulated messages
};

// The message fields of every node, in tree order, as "Name: value" lines.
// With `counts`, each field is counted, and each whose value the grammar
// read is marked changed, so that assembling writes it from that value.
QStringList messageFieldsOf(Content *root, MessageFieldCount *counts = nullptr)
{
    QStringList lines;
    forEachNode(root, [&lines, counts](Content *node, int) {
        const bool encapsulated = dynamic_cast<Message *>(node) != nullptr;
        for (Headers::Base *header : node->headers()) {
            for (int i = 0; i < messageFieldCount; ++i) {
                if (!header->is(messageFields[i].name))
                    continue;
                const QString value = messageFields[i].value(header);
                lines << QLatin1String(messageFields[i].name) + QStringLiteral(": ") + value;
                if (!counts)
                    continue;
                ++counts[i].fields;
                counts[i].inEncapsulated += encapsulated ? 1 : 0;
                bool whole = false;
                (void)messageFields[i].reader(readValue(header), whole);
                counts[i].readWhole += whole ? 1 : 0;
                if (!value.isEmpty()) {
                    ++counts[i].withValue;
                    Headers::BasePrivate::get(header)->markChanged();
                }
            }
        }
    });
    return lines;
}

int encapsulatedMessagesOf(Content *root)
{
    int count = 0;
    forEachNode(root, [&count](Content *node, int) {
        count += dynamic_cast<Message *>(node) ? 1 : 0;
    });
    return count;
}

// Every check on one message after another, with the counts and failures
// of the whole corpus.
class CorpusRun
{
public:
    void check(const QString &name, const QByteArray &input)
    {
        Content first;
        first.setContent(input);
        first.parse();
        const QVector<Fields> fields = fieldsOf(&first);
        const ExpectedOutput expected(input, &first, ExpectedOutput::AsParsed);
        const ExpectedOutput assembled(input, &first, ExpectedOutput::Assembled);
        checkWriting(name, input, first.encodedContent(false), expected);
        checkCrLf(name, input);
        checkReassembly(name, input, &first, fields, expected, assembled);
        checkAddressFields(name, input);
        checkMessageFields(name, input);
    }

    // Prints the counts and every kind of failure; true when there is none.
    bool report(int messages) const
    {
        qInfo("%d messages; written back identical: %d", messages, m_identical);
        printNormalisations(~assemblyNormalisations);
        qInfo("checked with CRLF line ends: %d (holding stray CRs already, skipped: %d)", m_crlfChecked,
              m_strayCR);
        qInfo("assembled and written back, identical: %d; the bytes expected without "
              "assembling: %d", m_assembledSameAsInput, m_assembledIdentical);
        printNormalisations(assemblyNormalisations);
        qInfo("address fields: %d; not read whole: %d, of them read as nothing: %d", m_addressFields,
              m_addressFieldsBroken, m_addressFieldsLost);
        qInfo("encapsulated messages: %d, in %d messages", m_encapsulated, m_withEncapsulated);
        for (int i = 0; i < messageFieldCount; ++i) {
            qInfo("%s fields: %d (in encapsulated messages: %d); read whole by the grammar: %d; "
                  "holding a value: %d",
                  messageFields[i].name, m_messageFields[i].fields, m_messageFields[i].inEncapsulated,
                  m_messageFields[i].readWhole, m_messageFields[i].withValue);
        }
        bool passed = true;
        for (const Failures *failures : {&m_mismatched, &m_unexplained, &m_crlfDiffers, &m_unstable,
                                         &m_assembledUnexplained, &m_treeChanged, &m_fieldsChanged,
                                         &m_addressesNotReadBack, &m_addressesRewrittenChanged,
                                         &m_messageFieldsChanged}) {
            if (!failures->isEmpty()) {
                qWarning("%s", failures->message().constData());
                passed = false;
            }
        }
        return passed;
    }

private:
    void printNormalisations(int which) const
    {
        for (int i = 0; i < normalisationCount; ++i) {
            if (which & (1 << i)) {
                qInfo("  normalised where %s: %d", normalisationNames[i], m_normalised[i]);
            }
        }
    }

    // Written back without assembling: exactly the expected bytes, and the
    // same again when written a second time.
    void checkWriting(const QString &name, const QByteArray &input, const QByteArray &written,
                      const ExpectedOutput &expected)
    {
        if (!expected.mismatch().isEmpty()) {
            m_mismatched.add(name, expected.mismatch());
        } else if (written != expected.bytes()) {
            m_unexplained.add(name);
        }
        m_identical += written == input ? 1 : 0;
        countFlags(expected.applied() & ~assemblyNormalisations, m_normalised, normalisationCount);
        if (written != input && parsedAndWritten(written, false) != written) {
            m_unstable.add(name);
        }
    }

    // With CRLF line ends, converted to LF for parsing and back on output.
    // The bytes expected follow the tree read from them, since a tree made
    // from a text body has a boundary of its own each time it is read.
    void checkCrLf(const QString &name, const QByteArray &input)
    {
        if (input.contains('\r')) {
            ++m_strayCR;
            return;
        }
        ++m_crlfChecked;
        Content node;
        node.setContent(CRLFtoLF(withCrLf(input)));
        node.parse();
        const ExpectedOutput expected(input, &node, ExpectedOutput::AsParsed);
        if (node.encodedContent(true) != withCrLf(expected.bytes())) {
            m_crlfDiffers.add(name);
        }
    }

    // Assembled and written: the bytes expected without assembling (an
    // unchanged field is written as read), apart from the assembly
    // normalisations. Parsed again: the same tree, and at every node the same
    // fields with the same values.
    void checkReassembly(const QString &name, const QByteArray &input, Content *first,
                         const QVector<Fields> &fieldsBefore,
                         const ExpectedOutput &expected, const ExpectedOutput &expectedAssembled)
    {
        const QList<QByteArray> before = describe(first);
        first->assemble();
        const QByteArray assembled = first->encodedContent(false);
        m_assembledIdentical += assembled == expected.bytes() ? 1 : 0;
        m_assembledSameAsInput += assembled == input ? 1 : 0;
        if (expectedAssembled.mismatch().isEmpty() && assembled != expectedAssembled.bytes()) {
            m_assembledUnexplained.add(name);
        }
        countFlags(expectedAssembled.applied() & assemblyNormalisations, m_normalised,
                   normalisationCount);
        Content second;
        second.setContent(assembled);
        second.parse();
        const QVector<Fields> fieldsAfter = fieldsOf(&second);
        if (describe(&second) != before) {
            m_treeChanged.add(name);
        } else if (fieldsAfter != fieldsBefore) {
            m_fieldsChanged.add(name);
        }
    }

    // Every address field of the message: counted; when it reads whole, what
    // its object writes reads back as the same value through a fresh object;
    // and the message with those objects rewritten holds the same address
    // fields when parsed again.
    void checkAddressFields(const QString &name, const QByteArray &input)
    {
        Content message;
        message.setContent(input);
        message.parse();
        const QVector<AddressField> fields = addressFieldsOf(&message);
        QStringList before;
        for (const AddressField &field : fields) {
            before << field.value;
            ++m_addressFields;
            if (!field.readWhole) {
                ++m_addressFieldsBroken;
                m_addressFieldsLost += field.header->isEmpty() ? 1 : 0;
            }
            // An empty header is written as no field at all once it changed.
            if (field.header->isEmpty())
                continue;
            const QByteArray intro = QByteArray(field.header->type()) + ": ";
            const QByteArray written = field.header->as7BitString(true);
            bool whole = false;
            const std::unique_ptr<Headers::Base> reread =
                field.reader(written.startsWith(intro) ? written.mid(intro.size()) : written, whole);
            if (!whole || addressValue(reread.get()) != field.value)
                m_addressesNotReadBack.add(name, written);
            Headers::BasePrivate::get(field.header)->markChanged();
        }
        if (fields.isEmpty())
            return;
        message.assemble();
        Content again;
        again.setContent(message.encodedContent(false));
        again.parse();
        if (addressValuesOf(&again) != before)
            m_addressesRewrittenChanged.add(name);
    }

    // The message fields at the top and in every encapsulated message:
    // counted, and those read rewritten from their values; assembled and
    // parsed again, every one is still there with the same value.
    void checkMessageFields(const QString &name, const QByteArray &input)
    {
        Content message;
        message.setContent(input);
        message.parse();
        const int encapsulated = encapsulatedMessagesOf(&message);
        m_encapsulated += encapsulated;
        m_withEncapsulated += encapsulated > 0 ? 1 : 0;
        const QStringList before = messageFieldsOf(&message, m_messageFields);
        if (before.isEmpty())
            return;
        message.assemble();
        Content again;
        again.setContent(message.encodedContent(false));
        again.parse();
        const QStringList after = messageFieldsOf(&again);
        if (after != before) {
            int first = 0;
            while (first < before.size() && first < after.size() && before.at(first) == after.at(first))
                ++first;
            m_messageFieldsChanged.add(name, first < before.size() ? before.at(first).toUtf8() : QByteArray());
        }
    }

    int m_identical = 0;
    int m_normalised[normalisationCount] = {};
    int m_crlfChecked = 0;
    int m_strayCR = 0;
    int m_assembledIdentical = 0;
    int m_assembledSameAsInput = 0;
    Failures m_mismatched{"have a structure that the expected bytes cannot follow"};
    Failures m_unexplained{"differ from their input other than by the normalisations"};
    Failures m_crlfDiffers{"differ with CRLF line ends"};
    Failures m_unstable{"change when written a second time"};
    Failures m_assembledUnexplained{
        "differ from their input after assembling other than by the normalisations"};
    Failures m_treeChanged{"change their tree when assembled and parsed again"};
    Failures m_fieldsChanged{"change a header field when assembled and parsed again"};
    int m_addressFields = 0;
    int m_addressFieldsBroken = 0;
    int m_addressFieldsLost = 0;
    Failures m_addressesNotReadBack{"have an address field that does not read back as written"};
    Failures m_addressesRewrittenChanged{
        "change an address field when it is rewritten, assembled and parsed again"};
    int m_encapsulated = 0;
    int m_withEncapsulated = 0;
    MessageFieldCount m_messageFields[messageFieldCount];
    Failures m_messageFieldsChanged{
        "lose or change a message field when it is rewritten, assembled and parsed again"};
};

} // namespace

void CorpusTest::initTestCase()
{
    if (TestSupport::corpusFiles().isEmpty()) {
        QSKIP("the real-message corpus (../shared/corpus/) is absent");
    }
}

void CorpusTest::roundTrips()
{
    const QStringList files = TestSupport::corpusFiles();
    const QDir corpus(TestSupport::corpusDirectory());
    CorpusRun run;
    for (const QString &path : files) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        run.check(corpus.relativeFilePath(path), withoutMboxLine(file.readAll()));
    }
    QVERIFY2(run.report(int(files.size())), "messages that no rule explains (listed above)");
}

// A message whose text carries three uuencoded files: each becomes an
// attachment of its own, holding what its own block decodes to, and the text
// keeps everything around the blocks.
void CorpusTest::uuencodedFiles()
{
    const QStringList files = TestSupport::corpusFiles();
    const auto found = std::find_if(files.cbegin(), files.cend(), [](const QString &path) {
        return path.contains(QLatin1String("hard-ham-1/00189."));
    });
    if (found == files.cend()) {
        QSKIP("hard-ham-1/00189 is not in this corpus");
    }
    QFile file(*found);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray input = withoutMboxLine(file.readAll());

    Content message;
    message.setContent(input);
    message.parse();
    QCOMPARE(message.contentType()->mimeType(), QByteArray("multipart/mixed"));
    const QVector<Content *> parts = message.contents();
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts.at(0)->contentType()->mimeType(), QByteArray("text/plain"));

    // The body without the blocks, and what each block decodes to.
    QByteArray text = input.mid(input.indexOf("\n\n") + 2);
    QByteArrayList decoded;
    for (int i = 1; i <= 3; ++i) {
        const QByteArray name = "oops" + QByteArray::number(i) + ".dat";
        const int begin = text.indexOf("\nbegin 666 " + name + '\n') + 1;
        const int end = text.indexOf("\nend\n", begin) + 5;
        QVERIFY(begin > 0 && end > begin);
        decoded << VelinCodecs::uudecode(text.mid(begin, end - begin));
        text.remove(begin, end - begin);
    }
    QCOMPARE(parts.at(0)->decodedContent(), text);
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("oops%1.dat").arg(i);
        Content *const part = parts.at(i);
        QCOMPARE(part->contentType()->name(), name);
        QCOMPARE(part->contentDisposition()->filename(), name);
        QCOMPARE(part->contentDisposition()->disposition(), Headers::DispositionAttachment);
        QCOMPARE(part->contentTransferEncoding()->encoding(), Headers::EncodingBase64);
        QCOMPARE(part->decodedContent(), decoded.at(i - 1));
    }
    QVERIFY(!decoded.at(0).isEmpty());
    QVERIFY(decoded.at(0) != decoded.at(1) && decoded.at(1) != decoded.at(2)
            && decoded.at(0) != decoded.at(2));
}

QTEST_GUILESS_MAIN(CorpusTest)
#include "tst_corpus.moc"
