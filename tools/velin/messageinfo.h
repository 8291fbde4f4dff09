#ifndef VELIN_TOOL_MESSAGEINFO_H
#define VELIN_TOOL_MESSAGEINFO_H

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace Velin {
class Content;
}

// What the commands read from a message beyond the plain tree: header
// values for display, the sender and date of a listing, which parts are
// attachments, which part is the main text, a part's payload. Each answer is
// given here once, from what the library offers today; as the library grows
// (address and date header classes, Message with its main body part,
// isAttachment, encapsulated messages) the function that names it switches
// over and every command follows.
namespace VelinTool {
namespace MessageInfo {

// Parses the bytes of a message into `content`: its line ends made LF as
// the library wants them, then head and body (with `headOnly`, the header
// block alone).
void parse(Velin::Content &content, const QByteArray &bytes, bool headOnly = false);

// The decoded value of every field called `name`, in field order. Today
// every field is shown as its decoded text (From, To and Cc are read as
// unstructured fields); with the address classes these become their
// addresses written out for display.
QStringList fieldTexts(Velin::Content *message, const char *name);
QString fieldText(Velin::Content *message, const char *name);

// Who sent the message, for a listing: the decoded From text. With the
// address classes: the first mailbox's display name, or its address.
QString sender(Velin::Content *message);

// When the message was written: the Date field read with the library's
// date-time grammar; invalid when missing or unreadable. With the date
// header class: its value.
QDateTime date(Velin::Content *message);

// "type/subtype" in lower case; "text/plain" when there is no type.
QByteArray mimeType(Velin::Content *part);
// Whether `mimeType` matches `pattern`: "type/subtype", "type/*", "type" or
// "*", ASCII case ignored.
bool typeMatches(const QByteArray &mimeType, const QByteArray &pattern);

// A part with parts of its own (a multipart; later also a message/rfc822
// part whose message is opened).
bool isContainer(Velin::Content *part);
bool isAlternative(Velin::Content *part);
// A text part that is not a container and is not marked as an attachment.
bool isInlineText(Velin::Content *part);

// The file names a part carries: the Content-Disposition "filename" and the
// Content-Type "name" parameter (empty when absent).
QString dispositionFileName(Velin::Content *part);
QString typeName(Velin::Content *part);

// Whether a part is an attachment: not a container, and its
// Content-Disposition is "attachment" or it carries a file name. With the
// library's classification: Velin::isAttachment.
bool isAttachment(Velin::Content *part);
bool hasAttachment(Velin::Content *message);

// Of the parts of a multipart/alternative, the first whose type (for a
// container: the type of its first inline text part) matches the first
// pattern of `preferred` that any part matches; the first part when none
// does.
Velin::Content *chosenAlternative(Velin::Content *alternative, const QByteArrayList &preferred);

// The main text of a message: the first inline text part in tree order,
// taking the chosen part of each multipart/alternative; null when there is
// none. With the message classes: Message::mainBodyPart.
Velin::Content *mainTextPart(Velin::Content *message, const QByteArrayList &preferred);

// What a part holds, as extract writes it: the body with its transfer
// encoding undone for a single part, the entity as stored for a container,
// and the inner message for a message/rfc822 part whose message is opened.
QByteArray payload(Velin::Content *part);

} // namespace MessageInfo
} // namespace VelinTool

#endif
