#ifndef VELIN_FUZZ_MESSAGE_DRIVER_H
#define VELIN_FUZZ_MESSAGE_DRIVER_H

// Drives a whole message through the library: split and parse, decode every
// node, assemble and write, with LF and with CR LF. The written message must
// be a fixed point: parsed into a fresh tree, assembled and written again it
// gives the same bytes. Shared by the libFuzzer target and by the test that
// replays saved inputs.

#include "Velin/content.h"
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

// Asks every node for its payload in the ways a reader does.
inline void decodeEveryNode(Velin::Content *root)
{
    Velin::forEachNode(root, [](Velin::Content *node, int) {
        (void)node->decodedContent();
        (void)node->decodedText(false, false);
        (void)node->decodedText(true, true);
        (void)node->index();
        (void)node->size();
    });
}

// The message written from its header objects, with LF line ends.
inline QByteArray assembled(Velin::Content &message)
{
    message.assemble();
    return message.encodedContent(false);
}

inline void run(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray(reinterpret_cast<const char *>(data), int(size));
    Velin::Content message;
    message.setContent(input);
    message.parse();
    checkDepth(&message);
    (void)message.encodedContent(false);
    (void)message.storageSize();
    (void)message.lineCount();
    decodeEveryNode(&message);
    (void)message.textContent();

    const QByteArray written = assembled(message);
    Velin::forEachNode(&message, [](Velin::Content *node, int) {
        checkAssembledHead(node->head());
    });
    (void)message.encodedContent(true);

    Velin::Content again;
    again.setContent(written);
    again.parse();
    checkDepth(&again);
    check(assembled(again) == written);
}

} // namespace FuzzMessage

#endif
