#include "jmapbody.h"

#include "jmapheaders.h"
#include "messageinfo.h"

#include <Velin/content.h>
#include <Velin/headers.h>

namespace VelinTool {
namespace Jmap {

namespace {

using Velin::Content;

// The part's type; in a digest a part that names none is a message. (The
// library gives such a part the plain-text default, so the field itself is
// looked for.)
QByteArray typeOf(Content *node, const QByteArray &parentType)
{
    if (parentType == "multipart/digest") {
        const QByteArray head = node->head();
        if (!lastField(rawFields(head), QByteArrayLiteral("Content-Type")))
            return QByteArrayLiteral("message/rfc822");
    }
    return MessageInfo::mimeType(node);
}

// "inline" or "attachment"; empty when there is no Content-Disposition or
// the library reads another token, which it keeps as no disposition.
QByteArray dispositionOf(Content *node)
{
    Velin::Headers::ContentDisposition *disposition = node->contentDisposition(false);
    if (!disposition)
        return QByteArray();
    switch (disposition->disposition()) {
    case Velin::Headers::DispositionAttachment:
        return QByteArrayLiteral("attachment");
    case Velin::Headers::DispositionInline:
        return QByteArrayLiteral("inline");
    default:
        return QByteArray();
    }
}

QString nameOf(Content *node)
{
    QString name = MessageInfo::dispositionFileName(node);
    if (name.isEmpty())
        name = MessageInfo::typeName(node);
    return name.isEmpty() ? QString() : name;
}

} // namespace

bool isInlineMediaType(const QByteArray &type)
{
    return type.startsWith("image/") || type.startsWith("audio/") || type.startsWith("video/");
}

BodyStructure::BodyStructure(Content *message)
{
    addPart(message, QStringLiteral("0"), QByteArray(), 0);
    m_parts.squeeze();
    classify(QVector<int>{0}, QByteArrayLiteral("mixed"), false, &m_htmlBody, &m_textBody, m_attachments);
}

int BodyStructure::addPart(Content *node, const QString &index, const QByteArray &parentType, int depth)
{
    const int self = m_parts.size();
    m_parts.append(BodyPart());
    BodyPart part;
    part.node = node;
    part.type = typeOf(node, parentType);
    part.multipart = part.type.startsWith("multipart/");
    part.name = nameOf(node);
    part.disposition = dispositionOf(node);
    if (!part.multipart) {
        part.partId = index;
        m_parts[self] = part;
        return self;
    }
    const QVector<Content *> children = node->contents();
    const QString prefix = depth == 0 ? QString() : index + QLatin1Char('.');
    for (int i = 0; i < children.size(); ++i)
        part.subParts.append(addPart(children.at(i), prefix + QString::number(i + 1), part.type, depth + 1));
    m_parts[self] = part;
    return self;
}

int BodyStructure::partWithId(const QString &partId) const
{
    for (int i = 0; i < m_parts.size(); ++i) {
        if (!m_parts.at(i).partId.isNull() && m_parts.at(i).partId == partId)
            return i;
    }
    return -1;
}

bool BodyStructure::isInline(const BodyPart &part, int position, const QByteArray &multipartSubtype) const
{
    // A body part rather than an attachment: not marked as an attachment, of
    // a type shown in the body, and the first of a multipart/related or,
    // elsewhere, the first or a media part or a part without a file name.
    if (part.disposition == "attachment")
        return false;
    if (part.type != "text/plain" && part.type != "text/html" && !isInlineMediaType(part.type))
        return false;
    return position == 0
        || (multipartSubtype != "related" && (isInlineMediaType(part.type) || part.name.isNull()));
}

void BodyStructure::classify(const QVector<int> &parts, const QByteArray &multipartSubtype, bool inAlternative,
                             QVector<int> *htmlBody, QVector<int> *textBody, QVector<int> &attachments)
{
    const int textLength = textBody ? textBody->size() : -1;
    const int htmlLength = htmlBody ? htmlBody->size() : -1;
    for (int i = 0; i < parts.size(); ++i) {
        const int index = parts.at(i);
        const BodyPart &part = m_parts.at(index);
        if (part.multipart) {
            const QByteArray subtype = part.type.mid(part.type.indexOf('/') + 1);
            classify(part.subParts, subtype, inAlternative || subtype == "alternative", htmlBody, textBody,
                     attachments);
            continue;
        }
        if (!isInline(part, i, multipartSubtype)) {
            attachments.append(index);
            continue;
        }
        if (multipartSubtype == "alternative") {
            if (part.type == "text/plain" && textBody)
                textBody->append(index);
            else if (part.type == "text/html" && htmlBody)
                htmlBody->append(index);
            else if (part.type != "text/plain" && part.type != "text/html")
                attachments.append(index);
            continue;
        }
        if (inAlternative) {
            if (part.type == "text/plain")
                htmlBody = nullptr;
            if (part.type == "text/html")
                textBody = nullptr;
        }
        if (textBody)
            textBody->append(index);
        if (htmlBody)
            htmlBody->append(index);
        if ((!textBody || !htmlBody) && isInlineMediaType(part.type))
            attachments.append(index);
    }
    if (multipartSubtype == "alternative" && textBody && htmlBody) {
        // Only an HTML part was found: it stands for the text too, and the
        // other way round.
        if (textLength == textBody->size() && htmlLength != htmlBody->size()) {
            for (int i = htmlLength; i < htmlBody->size(); ++i)
                textBody->append(htmlBody->at(i));
        }
        if (htmlLength == htmlBody->size() && textLength != textBody->size()) {
            for (int i = textLength; i < textBody->size(); ++i)
                htmlBody->append(textBody->at(i));
        }
    }
}

} // namespace Jmap
} // namespace VelinTool
