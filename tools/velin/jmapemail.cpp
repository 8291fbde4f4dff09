/*
 * Turns one stored message into the JSON of a JMAP Email and finds the bytes that belong to a blob
 * id. A comma-separated property list is first checked and split into names and header requests,
 * which are kept in EmailOptions; writeEmail() then runs a short-lived EmailWriter that writes the
 * properties in that order. The writer takes the part tree and the body lists from BodyStructure
 * and refers to parts by their index there, caching decoded payloads, blob ids and member text
 * under the same index. Encoding trouble met on the way collects in one flag, which the "velin"
 * property reports, so that property has to come after those it is to cover.
 */
#include "jmapemail.h"

#include "jmapbody.h"
#include "jsonwriter.h"
#include "messageinfo.h"
#include "parts.h"

#include <Velin/classification.h>
#include <Velin/content.h>
#include <Velin/headers.h>

#include <QCryptographicHash>

#include <algorithm>

namespace VelinTool {
namespace Jmap {

namespace {

using Velin::Content;

// A preview holds at most this many characters.
constexpr int previewLength = 256;
// The library's isAttachment looks for the first text part of the message
// on each call, so asking it of every part takes time quadratic in their
// number; beyond this many parts it is not asked.
constexpr int maxClassifiedParts = 1000;

// The order here is the order of the members in the output. A name added to this table also needs
// a branch in EmailWriter::writeProperty() or a row in convenienceProperties, or it is written as
// null.
const char *const emailDefaults[] = {
    "size", "receivedAt", "messageId", "inReplyTo", "references", "sender", "from", "to", "cc",
    "bcc", "replyTo", "subject", "sentAt", "hasAttachment", "preview", "bodyStructure", "bodyValues",
    "textBody", "htmlBody", "attachments", "velin",
};
// Known, but written only when asked for (the first four are null outside a
// mail store).
const char *const emailOthers[] = {"id", "threadId", "mailboxIds", "keywords", "blobId", "headers"};

// The counterpart for body parts, with the branches in EmailWriter::writePartProperty().
const char *const bodyDefaults[] = {
    "partId", "size", "name", "type", "charset", "disposition", "cid", "language", "location", "velin",
};
// subParts has no branch in writePartProperty(): writePart() adds it after the other members,
// wherever it stands in the requested list.
const char *const bodyOthers[] = {"blobId", "headers", "subParts"};

// The address properties and the fields they read.
struct AddressProperty {
    const char *property;
    const char *field;
    Form form;
};

// writeProperty() searches this table before its own chain of names, so a row here wins over a
// branch of the same name there.
const AddressProperty convenienceProperties[] = {
    {"messageId", "Message-ID", Form::MessageIds},
    {"inReplyTo", "In-Reply-To", Form::MessageIds},
    {"references", "References", Form::MessageIds},
    {"sender", "Sender", Form::Addresses},
    {"from", "From", Form::Addresses},
    {"to", "To", Form::Addresses},
    {"cc", "Cc", Form::Addresses},
    {"bcc", "Bcc", Form::Addresses},
    {"replyTo", "Reply-To", Form::Addresses},
    {"subject", "Subject", Form::Text},
    {"sentAt", "Date", Form::Date},
};

// Taking the array by reference lets the compiler deduce N, so a table can grow without a count to
// keep in step.
template<size_t N>
QStringList listOf(const char *const (&names)[N])
{
    QStringList list;
    for (const char *name : names)
        list.append(QLatin1String(name));
    return list;
}

// Splits `list` into `names`, each once and in the order of first mention, and the parsed header
// requests in `headers`. Both are cleared at the start, so after a failure they hold only the
// items before the unknown one, not their earlier content.
bool setList(const QString &list, const QStringList &known, QStringList &names,
             QVector<HeaderProperty> &headers, QString &error)
{
    names.clear();
    headers.clear();
    for (const QString &item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = item.trimmed();
        HeaderProperty header;
        // Header requests are tried first because their names are open-ended and cannot stand in
        // `known`. One that does not parse falls through to the lookup and is reported as unknown.
        if (parseHeaderProperty(name, header)) {
            headers.append(header);
        } else if (!known.contains(name)) {
            error = QStringLiteral("unknown property \"%1\"").arg(name);
            return false;
        }
        // A repeated name would give the JSON object the same key twice: "from,to,from" keeps
        // "from" and "to".
        if (!names.contains(name))
            names.append(name);
    }
    return true;
}

// A preview being built: white space runs become one blank, controls count
// as white space, and it stops at previewLength characters.
class Preview
{
public:
    // The limit counts UTF-16 units, so a character outside the basic plane takes two of the 256
    // places.
    bool isFull() const { return m_size >= previewLength; }

    void addText(const QString &text)
    {
        const ushort *units = text.utf16();
        const int size = text.size();
        for (int i = 0; i < size && !isFull(); ++i)
            add(units[i]);
        // Keeps the end of this text apart from whatever is added next, such as the next text
        // part. It costs no place unless more text follows.
        m_blank = true;
    }

    // The text of HTML: tags are dropped (with what script and style
    // elements hold) and the commonest entities read.
    void addHtml(const QString &html)
    {
        const int size = html.size();
        for (int i = 0; i < size && !isFull(); ++i) {
            const QChar c = html.at(i);
            if (c == QLatin1Char('<')) {
                // The index returned is that of the last character consumed, and the loop's ++i
                // steps past it. For an unclosed tag it is html.size(), which ends the loop.
                i = afterTag(html, i);
                // A tag separates words: "one<br>two" becomes "one two".
                m_blank = true;
            } else if (c == QLatin1Char('&')) {
                i = afterEntity(html, i);
            } else {
                add(c.unicode());
            }
        }
        m_blank = true;
    }

    void add(const QString &text, bool html)
    {
        if (html)
            addHtml(text);
        else
            addText(text);
    }

    // Only a cut at the limit can part a pair that was whole in the text: when unit 256 is a high
    // surrogate, 255 units are returned.
    QString text() const
    {
        int size = m_size;
        // Not half a surrogate pair.
        if (size > 0 && QChar::isHighSurrogate(m_units[size - 1]))
            --size;
        return QString(reinterpret_cast<const QChar *>(m_units), size);
    }

private:
    // White space is only remembered here, and its blank is written when a visible character
    // follows. So "  a \n\t b" gives "a b": the leading run is dropped because m_size is still 0,
    // and the inner run becomes one blank.
    void add(ushort c)
    {
        // Beyond ASCII this takes in DEL and the C1 controls up to the no-break space, the line
        // and paragraph separators, the typographic spaces with the zero-width space, the
        // ideographic space and the byte order mark.
        const bool space = c == ' ' || (c >= 0x09 && c <= 0x0D) || c < 0x20 || (c >= 0x7F && c <= 0xA0)
            || c == 0x2028 || c == 0x2029 || (c >= 0x2000 && c <= 0x200B) || c == 0x3000 || c == 0xFEFF;
        if (space) {
            m_blank = true;
            return;
        }
        if (m_blank && m_size > 0 && m_size < previewLength)
            m_units[m_size++] = ' ';
        m_blank = false;
        // Checked again because the blank may just have taken the last place: with 255 units
        // stored, the blank fills the array and the character is left out.
        if (m_size < previewLength)
            m_units[m_size++] = c;
    }

    // The index of the ">" that ends the tag at `i` (or of the end of the
    // element for script and style).
    static int afterTag(const QString &html, int i)
    {
        const int close = html.indexOf(QLatin1Char('>'), i);
        if (close < 0)
            return html.size();
        // The text between the brackets, so for "</script>" it begins with "/" and an end tag is
        // not mistaken for the start of an element to skip.
        const QStringView tag = QStringView(html).mid(i + 1, close - i - 1);
        for (const char *skipped : {"script", "style"}) {
            if (tag.startsWith(QLatin1String(skipped), Qt::CaseInsensitive)) {
                // A "<" or ">" inside a script or style sheet does not count as markup, so the
                // search is for the end tag itself. When that is missing, the rest of the HTML is
                // dropped.
                const int end = html.indexOf(QLatin1String("</") + QLatin1String(skipped), close, Qt::CaseInsensitive);
                const int endClose = end < 0 ? -1 : html.indexOf(QLatin1Char('>'), end);
                return endClose < 0 ? html.size() : endClose;
            }
        }
        return close;
    }

    // Adds the character an entity stands for and returns the index of its ";". The character goes
    // straight to add(), so "&lt;" gives a visible "<" that is not taken for a tag, and "&nbsp;"
    // joins the surrounding white space.
    int afterEntity(const QString &html, int i)
    {
        struct Entity {
            const char *name;
            ushort c;
        };
        static const Entity entities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"nbsp", ' '}, {"#39", '\''}};
        const int semicolon = html.indexOf(QLatin1Char(';'), i);
        // The distance bounds the name to five characters, enough for every entry in the table;
        // "&quot;" has a distance of 5. A ";" further on belongs to later text.
        if (semicolon > i && semicolon - i <= 6) {
            const QStringView name = QStringView(html).mid(i + 1, semicolon - i - 1);
            for (const Entity &entity : entities) {
                if (name == QLatin1String(entity.name)) {
                    add(entity.c);
                    return semicolon;
                }
            }
        }
        // Not a known entity: the "&" stands for itself and the scan resumes right after it, so
        // "&copy;" appears as written.
        add('&');
        return i;
    }

    ushort m_units[previewLength];
    int m_size = 0;
    bool m_blank = false;
};

// Puts U+FFFD in place of each half of a surrogate pair that stands
// alone; false when there is none.
bool replaceLoneSurrogates(QString &text)
{
    bool replaced = false;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const ushort c = text.at(i).unicode();
        if (!QChar::isSurrogate(c))
            continue;
        // A high half followed by a low half is a whole character, and both are stepped over.
        // Without the extra ++i the low half would be looked at by itself and replaced.
        if (QChar::isHighSurrogate(c) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        text[i] = QChar(QChar::ReplacementCharacter);
        replaced = true;
    }
    return replaced;
}

// `utf8` cut to at most `limit` bytes at a character boundary.
bool truncateUtf8(QByteArray &utf8, int limit)
{
    // A limit of 0 or less means no limit. Past this test the array is longer than `limit`, so
    // utf8.at(cut) below is within range.
    if (limit <= 0 || utf8.size() <= limit)
        return false;
    int cut = limit;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the byte that
    // begins it. For 61 C3 A9 and a limit of 2, the byte at 2 is A9, the cut moves to 1 and only
    // 61 is left.
    while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    utf8.truncate(cut);
    return true;
}

// The Content-ID without its angle brackets: the identifier the library
// reads, else the value as written; null when there is none.
QByteArray cidOf(Content *node, const QVector<RawField> &fields)
{
    Velin::Headers::ContentID *contentId = node->contentID(false);
    const QByteArray identifier = contentId ? contentId->identifier() : QByteArray();
    if (!identifier.isEmpty())
        return identifier;
    const RawField *field = lastField(fields, QByteArrayLiteral("Content-ID"));
    if (!field)
        return QByteArray();
    QByteArray id = unfolded(field->value());
    if (id.startsWith('<') && id.endsWith('>'))
        id = id.mid(1, id.size() - 2).trimmed();
    // Callers write JSON null for a null array, so a field that is present but empty has to come
    // back as empty and not null.
    return id.isNull() ? QByteArrayLiteral("") : id;
}

// Writes one message and is used once. Results that several properties need are computed on first
// use and kept per part, since the same part can show up in bodyStructure, textBody, htmlBody and
// attachments.
class EmailWriter
{
public:
    // The initializers run in the order in which the members are declared: the structure comes
    // before the caches sized by it, and the head before the fields read from it. The three
    // references are not copied, so their objects must outlive the writer.
    EmailWriter(JsonWriter &json, const StoredMessage &message, const EmailOptions &options)
        : m_json(json)
        , m_message(message)
        , m_options(options)
        , m_structure(message.root)
        , m_head(message.root->head())
        , m_fields(message.root, m_head)
        , m_payloads(m_structure.parts().size())
        , m_payloadRead(m_structure.parts().size(), false)
        , m_blobIds(m_structure.parts().size())
        , m_partMembers(m_structure.parts().size())
    {
    }

    void write()
    {
        m_json.beginObject();
        for (const QString &property : m_options.properties)
            writeProperty(property);
        m_json.endObject();
    }

private:
    // Writes one key with its value. A branch added below must write exactly one value on every
    // path, because the key is already out by then.
    void writeProperty(const QString &property)
    {
        // Header requests leave before the key() call below, as writeHeaderProperty() gets the
        // whole request with its property name. The request is found by comparing that name.
        if (property.startsWith(QLatin1String("header:"))) {
            for (const HeaderProperty &header : m_options.headerProperties) {
                if (header.property == property)
                    writeHeaderProperty(m_json, m_fields, header, m_encodingProblem);
            }
            return;
        }
        const QByteArray name = property.toLatin1();
        m_json.key(name.constData());
        for (const AddressProperty &convenience : convenienceProperties) {
            if (name == convenience.property) {
                writeHeader(m_json, m_fields, convenience.field, convenience.form, false, m_encodingProblem);
                return;
            }
        }
        if (name == "blobId") {
            m_json.value(QString::fromLatin1(blobIdOf(m_message.bytes)));
        } else if (name == "size") {
            m_json.value(qint64(m_message.bytes.size()));
        } else if (name == "receivedAt") {
            const QDateTime received = receivedAt();
            if (received.isValid())
                m_json.value(utcDateText(received));
            else
                m_json.null();
        } else if (name == "hasAttachment") {
            m_json.value(hasAttachment());
        } else if (name == "preview") {
            m_json.value(preview());
        } else if (name == "bodyStructure") {
            writePart(0, true);
        } else if (name == "bodyValues") {
            writeBodyValues();
        } else if (name == "textBody") {
            writePartList(m_structure.textBody());
        } else if (name == "htmlBody") {
            writePartList(m_structure.htmlBody());
        } else if (name == "attachments") {
            writePartList(m_structure.attachments());
        } else if (name == "headers") {
            writeRawHeaders(m_json, m_fields.raw, m_encodingProblem);
        } else if (name == "velin") {
            // Last among the defaults, so that it sees what the others met.
            m_json.beginObject();
            m_json.member("isEncodingProblem", m_encodingProblem);
            m_json.endObject();
        } else {
            // Reached by id, threadId, mailboxIds and keywords, for which a message outside a
            // store has no value.
            m_json.null();
        }
    }

    // Tries the first Received field, then the date in the mbox "From " line. An invalid result
    // makes the caller write null. Later Received fields are not consulted when the first has no
    // readable date.
    QDateTime receivedAt() const
    {
        // The topmost Received field was added last, on arrival.
        const auto received = std::find_if(m_fields.raw.begin(), m_fields.raw.end(), [](const RawField &field) {
            // The length is compared too, so that a longer name that begins with "Received" does
            // not match.
            return field.nameSize == 8 && qstrnicmp(field.name, "Received", 8) == 0;
        });
        if (received != m_fields.raw.end()) {
            const QDateTime date = receivedDate(received->value());
            if (date.isValid())
                return date;
        }
        if (m_message.fromLine.startsWith("From ")) {
            // "From sender Sat Jan  3 01:05:34 1996": the date after the sender.
            const QByteArray rest = m_message.fromLine.mid(5).trimmed();
            // In the example `rest` begins with "sender ", so the blank is at 6 and the date
            // starts at 7. A line with nothing after the sender gives no date.
            const int blank = rest.indexOf(' ');
            if (blank > 0)
                return dateOf(rest.mid(blank + 1));
        }
        return QDateTime();
    }

    bool hasAttachment() const
    {
        // Attachments that are not shown inline count.
        const QVector<int> &attachments = m_structure.attachments();
        // A part without a disposition counts as well, since its empty value differs from
        // "inline".
        return std::any_of(attachments.begin(), attachments.end(),
                           [this](int i) { return m_structure.parts().at(i).disposition != "inline"; });
    }

    // What a part holds, decoded from its transfer encoding, read once.
    const QByteArray &payload(int index)
    {
        // A flag of its own is needed because a payload may rightly be empty, which would
        // otherwise look like one not yet read. The vectors keep their size after construction, so
        // the reference returned stays valid while other parts are read.
        if (!m_payloadRead.at(index)) {
            m_payloads[index] = MessageInfo::payload(m_structure.parts().at(index).node);
            m_payloadRead[index] = true;
        }
        return m_payloads.at(index);
    }

    // The text of a part, or of its first `limit` bytes.
    QString textOfPart(int index, int limit = -1)
    {
        const BodyPart &part = m_structure.parts().at(index);
        const QByteArray &bytes = payload(index);
        QString why;
        return Parts::decodedText(part.node, limit < 0 ? bytes : bytes.left(limit), why);
    }

    // The whole text of a part, and whether it had bytes its charset does
    // not decode.
    QString textOfPart(int index, bool &problem)
    {
        const BodyPart &part = m_structure.parts().at(index);
        QString why;
        QString text = Parts::decodedText(part.node, payload(index), why);
        // A codec may leave half a surrogate pair, which becomes U+FFFD.
        problem = replaceLoneSurrogates(text) || !why.isEmpty();
        return text;
    }

    QString preview()
    {
        Preview preview;
        for (const int index : m_structure.textBody()) {
            const QByteArray &type = m_structure.parts().at(index).type;
            // The text body may also hold images, audio or video, which have no text to preview.
            if (type != "text/plain" && type != "text/html")
                continue;
            // The head of the text is mostly enough for a preview: 256
            // characters of at most 4 bytes, with room for white space and,
            // in HTML, markup. When it is not, the whole text is read.
            const bool html = type == "text/html";
            const int head = html ? 16 * 1024 : 2 * 1024;
            // The head is tried on a copy, so that a try that falls short leaves no text behind in
            // `preview` to be added a second time.
            Preview withHead = preview;
            withHead.add(textOfPart(index, head), html);
            // The try stands when the preview is full or the head was the whole payload. A plain
            // part of 5000 bytes whose first 2048 are mostly blank lines meets neither condition,
            // so it is decoded in full and added to the untouched preview.
            if (withHead.isFull() || payload(index).size() <= head)
                preview = withHead;
            else
                preview.add(textOfPart(index), html);
            if (preview.isFull())
                break;
        }
        return preview.text();
    }

    void writeBodyValues()
    {
        QVector<int> wanted;
        // Asking for all values overrides the two narrower options. Those take their parts from
        // the body lists, which may hold media parts, so the type is tested again in the loop
        // below.
        if (m_options.fetchAllBodyValues) {
            for (int i = 0; i < m_structure.parts().size(); ++i) {
                const BodyPart &part = m_structure.parts().at(i);
                if (!part.multipart && part.type.startsWith("text/"))
                    wanted.append(i);
            }
        } else {
            if (m_options.fetchTextBodyValues)
                wanted += m_structure.textBody();
            if (m_options.fetchHtmlBodyValues)
                wanted += m_structure.htmlBody();
        }
        // A part can be in both body lists, as the single part of a plain text message is, but its
        // id may be a key only once. Sorting puts equal indexes side by side for unique() and
        // leaves the values in tree order.
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        m_json.beginObject();
        for (const int index : wanted) {
            const BodyPart &part = m_structure.parts().at(index);
            if (!part.type.startsWith("text/"))
                continue;
            bool problem = false;
            QByteArray value = textOfPart(index, problem).toUtf8();
            // Cut after the conversion to UTF-8, because the option counts bytes and not
            // characters.
            const bool truncated = truncateUtf8(value, m_options.maxBodyValueBytes);
            m_json.key(part.partId);
            m_json.beginObject();
            m_json.key("value");
            // The value has to be written before isEncodingProblem, since writing it can still
            // raise the flag. This flag belongs to the one value and is not merged into
            // m_encodingProblem.
            problem |= !m_json.utf8Value(value);
            m_json.member("isEncodingProblem", problem);
            m_json.member("isTruncated", truncated);
            m_json.endObject();
        }
        m_json.endObject();
    }

    void writePartList(const QVector<int> &parts)
    {
        m_json.beginArray();
        for (const int index : parts)
            writePart(index, false);
        m_json.endArray();
    }


    // A part with its properties; with `withSubParts` (in bodyStructure)
    // and whenever subParts is asked for, its sub-parts follow them.
    void writePart(int index, bool withSubParts)
    {
        const BodyPart &part = m_structure.parts().at(index);
        m_json.beginObject();
        // The cached text goes in as it is, so subParts can differ between bodyStructure and the
        // lists while the other members are shared.
        m_json.rawMembers(partMembers(index));
        if (withSubParts || m_options.bodyProperties.contains(QLatin1String("subParts")))
            writeSubParts(part);
        m_json.endObject();
    }

    // The members of a part but subParts, written once however many lists
    // show it.
    const QByteArray &partMembers(int index)
    {
        if (m_partMembers.at(index).isNull()) {
            const BodyPart &part = m_structure.parts().at(index);
            const QByteArray head = part.node->head();
            const NodeFields fields(part.node, head);
            // A writer of its own collects the text for the cache. Everything called from here has
            // to write to `json`, not to m_json, or the members would land in the output at once
            // and be absent wherever the part is shown again.
            JsonWriter json;
            json.beginObject();
            for (const QString &property : m_options.bodyProperties) {
                if (property.startsWith(QLatin1String("header:"))) {
                    for (const HeaderProperty &header : m_options.bodyHeaderProperties) {
                        if (header.property == property)
                            writeHeaderProperty(json, fields, header, m_encodingProblem);
                    }
                } else if (property != QLatin1String("subParts")) {
                    writePartProperty(json, property, index, fields);
                }
            }
            json.endObject();
            QByteArray members = json.take();
            // Takes off the outer braces, so that {"size":3} is kept as "size":3 and can be placed
            // inside the object writePart() has opened.
            m_partMembers[index] = members.mid(1, members.size() - 2);
        }
        return m_partMembers.at(index);
    }

    void writeSubParts(const BodyPart &part)
    {
        m_json.key("subParts");
        // A leaf has null here, while a multipart without children has an empty array.
        if (!part.multipart) {
            m_json.null();
            return;
        }
        m_json.beginArray();
        // Passing true carries the nesting down to the leaves, also when subParts was asked for in
        // one of the flat lists.
        for (const int child : part.subParts)
            writePart(child, true);
        m_json.endArray();
    }

    void writePartProperty(JsonWriter &json, const QString &property, int index, const NodeFields &fields)
    {
        const BodyPart &part = m_structure.parts().at(index);
        const QByteArray name = property.toLatin1();
        json.key(name.constData());
        if (name == "partId") {
            json.valueOrNull(part.partId);
        } else if (name == "blobId") {
            if (part.multipart) {
                json.null();
            } else {
                // An empty entry means not computed yet, which is unambiguous because each id
                // begins with "sha256-". The hash covers the decoded payload, the same bytes
                // blobBytes() compares.
                if (m_blobIds.at(index).isEmpty())
                    m_blobIds[index] = blobIdOf(payload(index));
                json.utf8Value(m_blobIds.at(index));
            }
        } else if (name == "size") {
            // The decoded size, not the encoded one: a base64 part whose text decodes to 3 bytes
            // has size 3.
            json.value(part.multipart ? 0 : payload(index).size());
        } else if (name == "headers") {
            writeRawHeaders(json, fields.raw, m_encodingProblem);
        } else if (name == "name") {
            json.valueOrNull(part.name);
        } else if (name == "type") {
            json.utf8Value(part.type);
        } else if (name == "charset") {
            writeCharset(json, part);
        } else if (name == "disposition") {
            if (part.disposition.isEmpty())
                json.null();
            else
                json.utf8Value(part.disposition);
        } else if (name == "cid") {
            const QByteArray cid = cidOf(part.node, fields.raw);
            if (cid.isNull())
                json.null();
            else
                m_encodingProblem |= !json.utf8Value(cid);
        } else if (name == "language") {
            writeLanguage(json, fields.raw);
        } else if (name == "location") {
            writeHeader(json, fields, QByteArrayLiteral("Content-Location"), Form::Text, false, m_encodingProblem);
        } else if (name == "velin") {
            json.beginObject();
            json.key("isAttachment");
            // With 1000 parts each is still classified; from 1001 on isAttachment is null, which
            // sets "not determined" apart from false.
            if (m_structure.parts().size() <= maxClassifiedParts)
                json.value(Velin::isAttachment(part.node));
            else
                json.null();
            json.endObject();
        } else {
            json.null();
        }
    }

    // A text part that names no charset is reported as us-ascii, the MIME default; for other types
    // the absence shows as null.
    void writeCharset(JsonWriter &json, const BodyPart &part)
    {
        Velin::Headers::ContentType *type = part.node->contentType(false);
        const QString charset = type ? type->parameter(QStringLiteral("charset")) : QString();
        if (!charset.isNull())
            json.value(charset);
        else if (part.type.startsWith("text/"))
            json.value("us-ascii");
        else
            json.null();
    }

    // Gives null without the field, else an array of its tags with empty ones left out: "en, ,de"
    // becomes ["en","de"], and a field of commas alone becomes [].
    void writeLanguage(JsonWriter &json, const QVector<RawField> &fields)
    {
        const RawField *field = lastField(fields, QByteArrayLiteral("Content-Language"));
        if (!field) {
            json.null();
            return;
        }
        json.beginArray();
        for (const QByteArray &tag : unfolded(field->value()).split(',')) {
            const QByteArray trimmed = tag.trimmed();
            if (!trimmed.isEmpty())
                m_encodingProblem |= !json.utf8Value(trimmed);
        }
        json.endArray();
    }

    JsonWriter &m_json;
    const StoredMessage &m_message;
    const EmailOptions &m_options;
    BodyStructure m_structure;
    const QByteArray m_head;
    const NodeFields m_fields;
    QVector<QByteArray> m_payloads;
    QVector<bool> m_payloadRead;
    QVector<QByteArray> m_blobIds;
    QVector<QByteArray> m_partMembers;
    bool m_encodingProblem = false;
};

} // namespace

QStringList defaultProperties()
{
    return listOf(emailDefaults);
}

QStringList defaultBodyProperties()
{
    return listOf(bodyDefaults);
}

QStringList knownProperties()
{
    return listOf(emailDefaults) + listOf(emailOthers);
}

QStringList knownBodyProperties()
{
    return listOf(bodyDefaults) + listOf(bodyOthers);
}

bool setProperties(EmailOptions &options, const QString &list, QString &error)
{
    return setList(list, knownProperties(), options.properties, options.headerProperties, error);
}

bool setBodyProperties(EmailOptions &options, const QString &list, QString &error)
{
    return setList(list, knownBodyProperties(), options.bodyProperties, options.bodyHeaderProperties, error);
}

// The writer lives only for this statement, so its caches are not shared between messages and it
// does not outlast the references it holds.
void writeEmail(JsonWriter &json, const StoredMessage &message, const EmailOptions &options)
{
    EmailWriter(json, message, options).write();
}

// The id depends on the content alone, so equal bytes have equal ids in whatever message or part
// they occur. It is the prefix followed by 64 hexadecimal digits.
QByteArray blobIdOf(const QByteArray &bytes)
{
    return QByteArrayLiteral("sha256-") + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Ids are not stored anywhere, so they are computed again, first for the whole message and then
// for each leaf in tree order until one matches. `bytes` is left as it was when the result is
// false.
bool blobBytes(const StoredMessage &message, const QByteArray &blobId, QByteArray &bytes)
{
    if (blobIdOf(message.bytes) == blobId) {
        bytes = message.bytes;
        return true;
    }
    // Built only after the whole message has failed to match, which spares walking the tree for a
    // message's own id.
    const BodyStructure structure(message.root);
    for (const BodyPart &part : structure.parts()) {
        // A multipart has a null blobId in the output, so there is no id to match.
        if (part.multipart)
            continue;
        QByteArray payload = MessageInfo::payload(part.node);
        if (blobIdOf(payload) == blobId) {
            bytes = payload;
            return true;
        }
    }
    return false;
}

} // namespace Jmap
} // namespace VelinTool
