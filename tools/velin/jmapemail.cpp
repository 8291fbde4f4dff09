#include "jmapemail.h"

#include "jmapbody.h"
#include "jsonwriter.h"
#include "messageinfo.h"
#include "parts.h"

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

const char *const emailDefaults[] = {
    "blobId", "size", "receivedAt", "messageId", "inReplyTo", "references", "sender", "from", "to", "cc",
    "bcc", "replyTo", "subject", "sentAt", "hasAttachment", "preview", "bodyStructure", "bodyValues",
    "textBody", "htmlBody", "attachments", "velin",
};
// Known, but written only when asked for (the first four are null outside a
// mail store).
const char *const emailOthers[] = {"id", "threadId", "mailboxIds", "keywords", "headers"};

const char *const bodyDefaults[] = {
    "partId", "blobId", "size", "name", "type", "charset", "disposition", "cid", "language", "location", "velin",
};
const char *const bodyOthers[] = {"headers", "subParts"};

// The address properties and the fields they read.
struct AddressProperty {
    const char *property;
    const char *field;
    Form form;
};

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

template<size_t N>
QStringList listOf(const char *const (&names)[N])
{
    QStringList list;
    for (const char *name : names)
        list.append(QLatin1String(name));
    return list;
}

bool setList(const QString &list, const QStringList &known, QStringList &names,
             QVector<HeaderProperty> &headers, QString &error)
{
    names.clear();
    headers.clear();
    for (const QString &item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = item.trimmed();
        HeaderProperty header;
        if (parseHeaderProperty(name, header)) {
            headers.append(header);
        } else if (!known.contains(name)) {
            error = QStringLiteral("unknown property \"%1\"").arg(name);
            return false;
        }
        if (!names.contains(name))
            names.append(name);
    }
    return true;
}

QString htmlAsText(const QString &html)
{
    QString text;
    text.reserve(html.size());
    const int size = html.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            const int close = html.indexOf(QLatin1Char('>'), i);
            if (close < 0)
                break;
            const QStringRef tag = html.midRef(i + 1, close - i - 1);
            for (const char *skipped : {"script", "style"}) {
                if (tag.startsWith(QLatin1String(skipped), Qt::CaseInsensitive)) {
                    const int end = html.indexOf(QLatin1String("</") + QLatin1String(skipped), close, Qt::CaseInsensitive);
                    i = end < 0 ? size : html.indexOf(QLatin1Char('>'), end);
                    if (i < 0)
                        i = size;
                    break;
                }
            }
            if (i < close)
                i = close;
            text.append(QLatin1Char(' '));
        } else if (c == QLatin1Char('&')) {
            const int semicolon = html.indexOf(QLatin1Char(';'), i);
            const QStringRef entity = semicolon > i && semicolon - i <= 8 ? html.midRef(i + 1, semicolon - i - 1) : QStringRef();
            QChar decoded;
            if (entity == QLatin1String("amp"))
                decoded = QLatin1Char('&');
            else if (entity == QLatin1String("lt"))
                decoded = QLatin1Char('<');
            else if (entity == QLatin1String("gt"))
                decoded = QLatin1Char('>');
            else if (entity == QLatin1String("quot"))
                decoded = QLatin1Char('"');
            else if (entity == QLatin1String("nbsp"))
                decoded = QLatin1Char(' ');
            if (decoded.isNull()) {
                text.append(c);
            } else {
                text.append(decoded);
                i = semicolon;
            }
        } else {
            text.append(c);
        }
    }
    return text;
}

// Appends `text` with each run of white space made one blank, until
// `preview` holds previewLength characters.
void appendCollapsed(QString &preview, const QString &text)
{
    bool blank = !preview.isEmpty() && preview.endsWith(QLatin1Char(' '));
    for (const QChar c : text) {
        if (preview.size() >= previewLength)
            return;
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            if (!blank && !preview.isEmpty())
                preview.append(QLatin1Char(' '));
            blank = true;
            continue;
        }
        preview.append(c);
        blank = false;
    }
}

// `preview` cut to previewLength characters, not inside a surrogate pair.
QString cutPreview(QString preview)
{
    preview = preview.trimmed();
    if (preview.size() > previewLength) {
        int cut = previewLength;
        if (preview.at(cut - 1).isHighSurrogate())
            --cut;
        preview.truncate(cut);
    }
    return preview;
}

// `utf8` cut to at most `limit` bytes at a character boundary.
bool truncateUtf8(QByteArray &utf8, int limit)
{
    if (limit <= 0 || utf8.size() <= limit)
        return false;
    int cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    utf8.truncate(cut);
    return true;
}

QByteArray cidOf(const QVector<RawField> &fields)
{
    const RawField *field = lastField(fields, QByteArrayLiteral("Content-ID"));
    if (!field)
        return QByteArray();
    QByteArray id = unfolded(field->value);
    if (id.startsWith('<') && id.endsWith('>'))
        id = id.mid(1, id.size() - 2).trimmed();
    return id.isNull() ? QByteArrayLiteral("") : id;
}

class EmailWriter
{
public:
    EmailWriter(JsonWriter &json, const StoredMessage &message, const EmailOptions &options)
        : m_json(json)
        , m_message(message)
        , m_options(options)
        , m_structure(message.root)
        , m_fields(rawFields(message.root->head()))
        , m_blobIds(m_structure.parts().size())
        , m_sizes(m_structure.parts().size(), -1)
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
    void writeProperty(const QString &property)
    {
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
            writeRawHeaders(m_json, m_fields, m_encodingProblem);
        } else if (name == "velin") {
            // Last among the defaults, so that it sees what the others met.
            m_json.beginObject();
            m_json.member("isEncodingProblem", m_encodingProblem);
            m_json.endObject();
        } else {
            m_json.null();
        }
    }

    QDateTime receivedAt() const
    {
        // The topmost Received field was added last, on arrival.
        for (const RawField &field : m_fields) {
            if (field.name.compare("Received", Qt::CaseInsensitive) == 0)
                return receivedDate(field.value);
        }
        if (m_message.fromLine.startsWith("From ")) {
            // "From sender Sat Jan  3 01:05:34 1996": the date after the sender.
            const QByteArray rest = m_message.fromLine.mid(5).trimmed();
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
        return std::any_of(attachments.begin(), attachments.end(),
                           [this](int i) { return m_structure.parts().at(i).disposition != "inline"; });
    }

    QString textOfPart(int index, bool &problem) const
    {
        const BodyPart &part = m_structure.parts().at(index);
        QString why;
        const QString text = Parts::decodedText(part.node, why);
        problem = !why.isEmpty();
        return text;
    }

    QString preview() const
    {
        QString preview;
        for (const int index : m_structure.textBody()) {
            const QByteArray &type = m_structure.parts().at(index).type;
            if (type != "text/plain" && type != "text/html")
                continue;
            bool problem = false;
            const QString text = textOfPart(index, problem);
            appendCollapsed(preview, type == "text/html" ? htmlAsText(text) : text);
            if (preview.size() >= previewLength)
                break;
        }
        return cutPreview(preview);
    }

    void writeBodyValues()
    {
        QVector<int> wanted;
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
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        m_json.beginObject();
        for (const int index : wanted) {
            const BodyPart &part = m_structure.parts().at(index);
            if (!part.type.startsWith("text/"))
                continue;
            bool problem = false;
            QByteArray value = textOfPart(index, problem).toUtf8();
            const bool truncated = truncateUtf8(value, m_options.maxBodyValueBytes);
            m_json.key(part.partId);
            m_json.beginObject();
            m_json.key("value");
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

    void computeBlob(int index)
    {
        if (m_sizes.at(index) >= 0)
            return;
        const QByteArray payload = MessageInfo::payload(m_structure.parts().at(index).node);
        m_sizes[index] = payload.size();
        m_blobIds[index] = blobIdOf(payload);
    }

    void writePart(int index, bool withSubParts)
    {
        const BodyPart &part = m_structure.parts().at(index);
        QVector<RawField> fields = rawFields(part.node->head());
        m_json.beginObject();
        for (const QString &property : m_options.bodyProperties) {
            if (property.startsWith(QLatin1String("header:"))) {
                for (const HeaderProperty &header : m_options.bodyHeaderProperties) {
                    if (header.property == property)
                        writeHeaderProperty(m_json, fields, header, m_encodingProblem);
                }
                continue;
            }
            if (property == QLatin1String("subParts")) {
                writeSubParts(part);
                continue;
            }
            writePartProperty(property, index, fields);
        }
        // The tree always shows its branches.
        if (withSubParts && !m_options.bodyProperties.contains(QLatin1String("subParts")))
            writeSubParts(part);
        m_json.endObject();
    }

    void writeSubParts(const BodyPart &part)
    {
        m_json.key("subParts");
        if (!part.multipart) {
            m_json.null();
            return;
        }
        m_json.beginArray();
        for (const int child : part.subParts)
            writePart(child, true);
        m_json.endArray();
    }

    void writePartProperty(const QString &property, int index, const QVector<RawField> &fields)
    {
        const BodyPart &part = m_structure.parts().at(index);
        const QByteArray name = property.toLatin1();
        m_json.key(name.constData());
        if (name == "partId") {
            m_json.valueOrNull(part.partId);
        } else if (name == "blobId") {
            if (part.multipart) {
                m_json.null();
            } else {
                computeBlob(index);
                m_json.value(QString::fromLatin1(m_blobIds.at(index)));
            }
        } else if (name == "size") {
            if (part.multipart) {
                m_json.value(0);
            } else {
                computeBlob(index);
                m_json.value(m_sizes.at(index));
            }
        } else if (name == "headers") {
            writeRawHeaders(m_json, fields, m_encodingProblem);
        } else if (name == "name") {
            m_json.valueOrNull(part.name);
        } else if (name == "type") {
            m_json.utf8Value(part.type);
        } else if (name == "charset") {
            writeCharset(part);
        } else if (name == "disposition") {
            if (part.disposition.isEmpty())
                m_json.null();
            else
                m_json.utf8Value(part.disposition);
        } else if (name == "cid") {
            const QByteArray cid = cidOf(fields);
            if (cid.isNull())
                m_json.null();
            else
                m_encodingProblem |= !m_json.utf8Value(cid);
        } else if (name == "language") {
            writeLanguage(fields);
        } else if (name == "location") {
            writeHeader(m_json, fields, QByteArrayLiteral("Content-Location"), Form::Text, false, m_encodingProblem);
        } else if (name == "velin") {
            m_json.beginObject();
            m_json.member("isAttachment", MessageInfo::isAttachment(part.node));
            m_json.endObject();
        } else {
            m_json.null();
        }
    }

    void writeCharset(const BodyPart &part)
    {
        Velin::Headers::ContentType *type = part.node->contentType(false);
        const QString charset = type ? type->parameter(QStringLiteral("charset")) : QString();
        if (!charset.isNull())
            m_json.value(charset);
        else if (part.type.startsWith("text/"))
            m_json.value("us-ascii");
        else
            m_json.null();
    }

    void writeLanguage(const QVector<RawField> &fields)
    {
        const RawField *field = lastField(fields, QByteArrayLiteral("Content-Language"));
        if (!field) {
            m_json.null();
            return;
        }
        m_json.beginArray();
        for (const QByteArray &tag : unfolded(field->value).split(',')) {
            const QByteArray trimmed = tag.trimmed();
            if (!trimmed.isEmpty())
                m_encodingProblem |= !m_json.utf8Value(trimmed);
        }
        m_json.endArray();
    }

    JsonWriter &m_json;
    const StoredMessage &m_message;
    const EmailOptions &m_options;
    BodyStructure m_structure;
    QVector<RawField> m_fields;
    QVector<QByteArray> m_blobIds;
    QVector<qint64> m_sizes;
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

void writeEmail(JsonWriter &json, const StoredMessage &message, const EmailOptions &options)
{
    EmailWriter(json, message, options).write();
}

QByteArray blobIdOf(const QByteArray &bytes)
{
    return QByteArrayLiteral("sha256-") + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

bool blobBytes(const StoredMessage &message, const QByteArray &blobId, QByteArray &bytes)
{
    if (blobIdOf(message.bytes) == blobId) {
        bytes = message.bytes;
        return true;
    }
    const BodyStructure structure(message.root);
    for (const BodyPart &part : structure.parts()) {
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
