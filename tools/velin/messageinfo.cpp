#include "messageinfo.h"

#include <Velin/content.h>
#include <Velin/headers.h>
#include <Velin/message.h>
#include <Velin/util.h>

#include <cstring>

namespace VelinTool {
namespace MessageInfo {

using Velin::Content;

void parse(Content &content, const QByteArray &bytes, bool headOnly)
{
    // Most mail on disk has LF line ends already; a quick look for a CR
    // spares the conversion its search for CR LF.
    const bool hasCr = std::memchr(bytes.constData(), '\r', size_t(bytes.size())) != nullptr;
    const QByteArray lf = hasCr ? Velin::CRLFtoLF(bytes) : bytes;
    if (headOnly) {
        const int end = lf.startsWith('\n') ? 0 : lf.indexOf("\n\n");
        content.setHead(end < 0 ? lf : lf.left(end + 1));
    } else {
        content.setContent(lf);
    }
    content.parse();
}

QStringList fieldTexts(Content *message, const char *name)
{
    QStringList texts;
    const QVector<Velin::Headers::Base *> fields = message->headersByType(name);
    for (Velin::Headers::Base *field : fields)
        texts.append(field->asUnicodeString());
    return texts;
}

QString fieldText(Content *message, const char *name)
{
    Velin::Headers::Base *field = message->headerByType(name);
    return field ? field->asUnicodeString() : QString();
}

QString sender(Content *message)
{
    return fieldText(message, "From");
}

QDateTime date(Content *message)
{
    // The Date object of the message, as Velin::Message::date() gives it; a
    // field that does not read as a date holds none.
    const Velin::Headers::Date *field = message->headerOfType<Velin::Headers::Date>();
    return field && !field->isEmpty() ? field->dateTime() : QDateTime();
}

QByteArray mimeType(Content *part)
{
    Velin::Headers::ContentType *type = part->contentType(false);
    return type && !type->isEmpty() ? type->mimeType().toLower() : QByteArrayLiteral("text/plain");
}

bool typeMatches(const QByteArray &mimeType, const QByteArray &pattern)
{
    const QByteArray wanted = pattern.toLower();
    if (wanted == "*" || wanted == "*/*")
        return true;
    const QByteArray type = mimeType.toLower();
    if (wanted.endsWith("/*"))
        return type.startsWith(wanted.left(wanted.size() - 1));
    if (!wanted.contains('/'))
        return type.startsWith(wanted + '/');
    return type == wanted;
}

bool isContainer(Content *part)
{
    return !part->contents().isEmpty();
}

namespace {

// A message/rfc822 part whose message the library opened: a message of its
// own, whose text and attachments are not those of the message around it.
bool carriesMessage(Content *part)
{
    return !part->bodyAsMessage().isNull();
}

} // namespace

bool isAlternative(Content *part)
{
    Velin::Headers::ContentType *type = part->contentType(false);
    return type && type->isMultipart() && type->isSubtype("alternative") && isContainer(part);
}

namespace {

bool markedAsAttachment(Content *part)
{
    Velin::Headers::ContentDisposition *disposition = part->contentDisposition(false);
    return disposition && disposition->disposition() == Velin::Headers::DispositionAttachment;
}

bool isInlineTextLeaf(Content *part)
{
    if (isContainer(part) || markedAsAttachment(part))
        return false;
    Velin::Headers::ContentType *type = part->contentType(false);
    return !type || type->isText();
}

// The first inline text part at or below `part`, in tree order, outside
// encapsulated messages.
Content *firstInlineText(Content *part)
{
    QVector<Content *> pending{part};
    while (!pending.isEmpty()) {
        Content *node = pending.takeLast();
        if (isInlineTextLeaf(node))
            return node;
        if (carriesMessage(node))
            continue;
        const QVector<Content *> children = node->contents();
        for (int i = children.size() - 1; i >= 0; --i)
            pending.append(children.at(i));
    }
    return nullptr;
}

// Whether a part, or for a container its first inline text, matches
// `pattern`. A plain walk, so that choosing among nested alternatives stays
// linear in the size of each.
bool alternativeMatches(Content *part, const QByteArray &pattern)
{
    Content *text = isContainer(part) ? firstInlineText(part) : part;
    return text && typeMatches(mimeType(text), pattern);
}

} // namespace

bool isInlineText(Content *part)
{
    return isInlineTextLeaf(part);
}

QString dispositionFileName(Content *part)
{
    Velin::Headers::ContentDisposition *disposition = part->contentDisposition(false);
    return disposition ? disposition->filename() : QString();
}

QString typeName(Content *part)
{
    Velin::Headers::ContentType *type = part->contentType(false);
    return type ? type->name() : QString();
}

bool isAttachment(Content *part)
{
    // An encapsulated message is one part of the message around it.
    if (isContainer(part) && !carriesMessage(part))
        return false;
    return markedAsAttachment(part) || !dispositionFileName(part).isEmpty()
        || !typeName(part).isEmpty();
}

bool hasAttachment(Content *message)
{
    if (isAttachment(message))
        return true;
    if (carriesMessage(message))
        return false;
    const QVector<Content *> parts = message->contents();
    for (Content *part : parts) {
        if (hasAttachment(part))
            return true;
    }
    return false;
}

Content *chosenAlternative(Content *alternative, const QByteArrayList &preferred)
{
    const QVector<Content *> parts = alternative->contents();
    for (const QByteArray &pattern : preferred) {
        for (Content *part : parts) {
            if (alternativeMatches(part, pattern))
                return part;
        }
    }
    return parts.isEmpty() ? nullptr : parts.first();
}

Content *mainTextPart(Content *message, const QByteArrayList &preferred)
{
    if (carriesMessage(message))
        return nullptr;
    if (!isContainer(message))
        return isInlineText(message) ? message : nullptr;
    if (isAlternative(message)) {
        Content *chosen = chosenAlternative(message, preferred);
        return chosen ? mainTextPart(chosen, preferred) : nullptr;
    }
    const QVector<Content *> parts = message->contents();
    for (Content *part : parts) {
        if (Content *text = mainTextPart(part, preferred))
            return text;
    }
    return nullptr;
}

QByteArray payload(Content *part)
{
    // For a part that carries a message: the message as the part holds it.
    if (carriesMessage(part))
        return part->decodedContent();
    if (isContainer(part))
        return part->encodedContent();
    return part->decodedContent();
}

} // namespace MessageInfo
} // namespace VelinTool
