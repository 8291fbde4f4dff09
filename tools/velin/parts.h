#ifndef VELIN_TOOL_PARTS_H
#define VELIN_TOOL_PARTS_H

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Velin {
class Content;
}

// The parts of a message as the commands list them.
namespace VelinTool {
namespace Parts {

// A node of the tree with its address: "0" for the whole message, then the
// ContentIndex text of the node ("2.1"), and its depth below the root.
struct Part {
    Velin::Content *node = nullptr;
    QString index;
    int depth = 0;
};

// Every node of the tree in order, the root first.
QVector<Part> allParts(Velin::Content *message);

// Whether `text` is a part index: "0" or ContentIndex text.
bool isIndex(const QString &text);

// The node addressed by `index` ("0" or ContentIndex text); null when there
// is none. `valid` tells whether the text is an index at all.
Velin::Content *partAt(Velin::Content *message, const QString &index, bool &valid);

// One line that says what a part is: index, type, then for a single part
// the charset (text only), transfer encoding, decoded size and file name,
// both names when the Content-Disposition filename and the Content-Type
// name differ. Made safe for a terminal.
QString describe(const Part &part);

// The transfer encoding as written in the part ("7bit" when none is).
QByteArray transferEncoding(Velin::Content *part);

// The text of a text part, decoded from its charset. Bytes that the charset
// cannot decode become U+FFFD; an unknown charset, or 8-bit bytes in a
// part declared US-ASCII, are read as UTF-8 when well-formed and as
// ISO-8859-1 otherwise. Each such reading is described in `problem`.
QString decodedText(Velin::Content *part, QString &problem);
// The same for `bytes` of the part's body (decoded from their transfer
// encoding already, such as a leading piece of them).
QString decodedText(Velin::Content *part, const QByteArray &bytes, QString &problem);

// A file name extension for a type ("txt", "png", "bin" when not known).
QByteArray extensionFor(const QByteArray &mimeType);

} // namespace Parts
} // namespace VelinTool

#endif
