#ifndef VELIN_FUZZ_MESSAGE_DRIVER_H
#define VELIN_FUZZ_MESSAGE_DRIVER_H

// Drives a whole message through the library: split and parse into a
// Message (encapsulated messages included), read its fields and main text,
// decode every node, list its attachments, assemble and write, with LF and with CR LF. The written
// message must be a fixed point: parsed into a fresh Message, assembled and
// written again it gives the same bytes. Shared by the libFuzzer target and
// by the test that replays saved inputs.

#include "Velin/classification.h"
#include "Velin/content.h"
#include "Velin/message.h"
#include "treewalk_p.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace FuzzMessage {

inline void check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

// An assembled header block holds no empty line, no bare CR and no NUL: no
// value can end the block early or smuggle in a field.
inline void checkAssembledHead(const QByteArray &head)
{
    check(!head.contains("\n\n") && !head.startsWith('\n') && !head.contains('\0'));
    for (int i = head.indexOf('\r'); i >= 0; i = head.indexOf('\r', i + 1)) {
        check(i + 1 < head.size() && head.at(i + 1) == '\n');
    }
}

// Parsing never nests deeper than the cap.
inline void checkDepth(Velin::Content *root)
{
    Velin::forEachNode(root, [](Velin::Content *, int depth) {
        check(depth <= Velin::Content::maxNestingDepth);
    });
}

// An encapsulated message is the only child of its node, which it names as
// its parent, and it is the node's payload.
inline void checkEncapsulated(Velin::Content *node)
{
    const QSharedPointer<Velin::Message> message = node->bodyAsMessage();
    if (!message) {
        return;
    }
    check(node->contents().size() == 1 && node->contents().first() == message.data());
    check(message->parent() == node && node->body().isEmpty());
    check(node->decodedContent() == message->encodedContent(false));
}

// Reads what a mail reader shows of a message: its fields and main text.
inline void readMessageFields(Velin::Message *message)
{
    if (const Velin::Headers::From *from = message->from()) {
        (void)from->displayString();
    }
    if (const Velin::Headers::Date *date = message->date()) {
        (void)date->dateTime();
    }
    if (const Velin::Headers::Subject *subject = message->subject()) {
        (void)subject->asUnicodeString();
    }
    if (const Velin::Headers::MessageID *id = message->messageID()) {
        (void)id->identifier();
    }
    if (const Velin::Headers::References *references = message->references()) {
        (void)references->identifiers();
    }
    if (const Velin::Headers::InReplyTo *inReplyTo = message->inReplyTo()) {
        (void)inReplyTo->identifiers();
    }
    (void)message->mainBodyPart("text/plain");
    (void)message->mainBodyPart("text/html");
    Velin::Content *const any = message->mainBodyPart();
    check(any || message->contentType(true)->isMultipart());
}

// Asks every node for its payload in the ways a reader does.
inline void decodeEveryNode(Velin::Content *root)
{
    Velin::forEachNode(root, [](Velin::Content *node, int) {
        checkEncapsulated(node);
        if (auto *const message = dynamic_cast<Velin::Message *>(node)) {
            readMessageFields(message);
        }
        (void)node->decodedContent();
        (void)node->decodedText(false, false);
        (void)node->decodedText(true, true);
        (void)node->index();
        (void)node->size();
    });
}

// Classifies the message as a mail reader lists it: every part listed is an
// attachment, and below a multipart there is one exactly when some are
// listed.
inline void classify(Velin::Message &message)
{
    const QVector<Velin::Content *> attachments = message.attachments();
    for (Velin::Content *part : attachments) {
        check(Velin::isAttachment(part) && !Velin::isCryptoPart(part));
    }
    if (message.contentType(true)->isMultipart()) {
        check(Velin::hasAttachment(&message) == !attachments.isEmpty());
    }
    (void)Velin::hasInvitation(&message);
    (void)Velin::isSigned(&message);
    (void)Velin::isEncrypted(&message);
}

// The message written from its header objects, with LF line ends.
inline QByteArray assembled(Velin::Message &message)
{
    message.assemble();
    return message.encodedContent(false);
}

inline void run(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray(reinterpret_cast<const char *>(data), int(size));
    Velin::Message message;
    message.setContent(input);
    message.parse();
    checkDepth(&message);
    (void)message.encodedContent(false);
    (void)message.storageSize();
    (void)message.lineCount();
    decodeEveryNode(&message);
    (void)message.textContent();
    classify(message);

    const QByteArray written = assembled(message);
    Velin::forEachNode(&message, [](Velin::Content *node, int) {
        checkAssembledHead(node->head());
    });
    (void)message.encodedContent(true);

    Velin::Message again;
    again.setContent(written);
    again.parse();
    checkDepth(&again);
    check(assembled(again) == written);
}

} // namespace FuzzMessage

#endif
