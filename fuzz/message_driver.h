#ifndef VELIN_FUZZ_MESSAGE_DRIVER_H
#define VELIN_FUZZ_MESSAGE_DRIVER_H

// Drives a whole message through the library: split and parse, decode every
// node, assemble, write with CR LF and parse that output again. Shared by the
// libFuzzer target and by the test that replays saved inputs.

#include "Velin/content.h"
#include "Velin/util.h"

#include <QByteArray>
#include <QPair>
#include <QVector>

#include <cstddef>
#include <cstdint>

namespace FuzzMessage {

// Every node of the tree below `root` (itself included) with its depth.
inline QVector<QPair<Velin::Content *, int>> allNodes(Velin::Content *root)
{
    QVector<QPair<Velin::Content *, int>> result;
    QVector<QPair<Velin::Content *, int>> pending{qMakePair(root, 0)};
    while (!pending.isEmpty()) {
        const QPair<Velin::Content *, int> entry = pending.takeLast();
        result.append(entry);
        const QVector<Velin::Content *> children = entry.first->contents();
        for (Velin::Content *child : children) {
            pending.append(qMakePair(child, entry.second + 1));
        }
    }
    return result;
}

// An assembled header block holds no empty line, no bare CR and no NUL: no
// value can end the block early or smuggle in a field.
inline void checkAssembledHead(const QByteArray &head)
{
    if (head.contains("\n\n") || head.startsWith('\n') || head.contains('\0')) {
        __builtin_trap();
    }
    for (int i = head.indexOf('\r'); i >= 0; i = head.indexOf('\r', i + 1)) {
        if (i + 1 >= head.size() || head.at(i + 1) != '\n') {
            __builtin_trap();
        }
    }
}

inline void checkTree(Velin::Content *root)
{
    for (const auto &entry : allNodes(root)) {
        if (entry.second > Velin::Content::maxNestingDepth) {
            __builtin_trap();
        }
    }
}

inline void run(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray(reinterpret_cast<const char *>(data), int(size));
    Velin::Content message;
    message.setContent(input);
    message.parse();
    checkTree(&message);
    const QByteArray asParsed = message.encodedContent(false);
    (void)message.storageSize();
    (void)message.lineCount();

    for (const auto &entry : allNodes(&message)) {
        Velin::Content *const node = entry.first;
        (void)node->decodedContent();
        (void)node->decodedText(false, false);
        (void)node->decodedText(true, true);
        (void)node->index();
        (void)node->size();
    }
    (void)message.textContent();

    message.assemble();
    for (const auto &entry : allNodes(&message)) {
        checkAssembledHead(entry.first->head());
    }
    const QByteArray written = message.encodedContent(true);

    Velin::Content again;
    again.setContent(Velin::CRLFtoLF(written));
    again.parse();
    checkTree(&again);
    again.assemble();
    (void)again.encodedContent(false);
    (void)asParsed;
}

} // namespace FuzzMessage

#endif
