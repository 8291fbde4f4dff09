#ifndef VELIN_TOOL_JMAPBODY_H
#define VELIN_TOOL_JMAPBODY_H

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Velin {
class Content;
}

// The body of a message as JMAP Mail sees it: a tree of body parts (each
// multipart with its sub-parts, every other part a leaf; an encapsulated
// message is a leaf of type message/rfc822), and the parts a client shows
// as the text body, the HTML body and the attachments, chosen with the
// algorithm of RFC 8621 section 4.1.4.
namespace VelinTool {
namespace Jmap {

struct BodyPart {
    Velin::Content *node = nullptr;
    // The part index as the tool addresses parts ("0" for a message that is
    // one part, "2.1" in a multipart); null for a multipart.
    QString partId;
    // "type/subtype" in lower case; text/plain when the part has no type
    // (message/rfc822 inside multipart/digest).
    QByteArray type;
    // The Content-Disposition file name, else the Content-Type name; null
    // when there is neither.
    QString name;
    // In lower case; empty when there is no Content-Disposition.
    QByteArray disposition;
    bool multipart = false;
    QVector<int> subParts; // indexes into BodyStructure::parts()
};

class BodyStructure
{
public:
    explicit BodyStructure(Velin::Content *message);

    // Every part in tree order; the first is the whole message.
    const QVector<BodyPart> &parts() const { return m_parts; }
    const QVector<int> &textBody() const { return m_textBody; }
    const QVector<int> &htmlBody() const { return m_htmlBody; }
    const QVector<int> &attachments() const { return m_attachments; }

    // The index of the part with this part id, or -1.
    int partWithId(const QString &partId) const;

private:
    int addPart(Velin::Content *node, const QString &index, const QByteArray &parentType, int depth);
    void classify(const QVector<int> &parts, const QByteArray &multipartSubtype, bool inAlternative,
                  QVector<int> *htmlBody, QVector<int> *textBody, QVector<int> &attachments);
    bool isInline(const BodyPart &part, int position, const QByteArray &multipartSubtype) const;

    QVector<BodyPart> m_parts;
    QVector<int> m_textBody;
    QVector<int> m_htmlBody;
    QVector<int> m_attachments;
};

// Image, audio and video parts may be shown within the text.
bool isInlineMediaType(const QByteArray &type);

} // namespace Jmap
} // namespace VelinTool

#endif
