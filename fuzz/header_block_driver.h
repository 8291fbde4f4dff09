#ifndef VELIN_FUZZ_HEADER_BLOCK_DRIVER_H
#define VELIN_FUZZ_HEADER_BLOCK_DRIVER_H

// Drives the header-block splitter and every header class it creates over
// arbitrary bytes: split into head and body, read the head into header
// objects, write each back. Shared by the libFuzzer target and by the test
// that replays saved inputs.

#include "Velin/header_parsing.h"
#include "Velin/headers.h"
#include "header_parsing_p.h"
#include "testsupport.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace FuzzHeaderBlock {

// Exact-size heap bytes read in place: a read past the end is a heap
// overflow that AddressSanitizer reports.
using ExactArray = TestSupport::ExactBytes;

inline void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The header read back from the field `name: value`; null when none.
inline std::unique_ptr<Velin::Headers::Base> reread(const QByteArray &name, const QByteArray &value)
{
    QByteArray field = name + ": " + value;
    return std::unique_ptr<Velin::Headers::Base>(Velin::HeaderParsing::extractFirstHeader(field));
}

inline bool isMimeHeaderClass(const Velin::Headers::Base &header)
{
    using namespace Velin::Headers;
    return dynamic_cast<const ContentType *>(&header)
        || dynamic_cast<const ContentDisposition *>(&header)
        || dynamic_cast<const ContentTransferEncoding *>(&header);
}

// Writes every header back in all its forms, and reads the written value
// into a fresh header of the same field.
inline void writeBack(const Velin::Headers::Base &header)
{
    const QByteArray line = header.as7BitString(true);
    const QByteArray value = header.as7BitString(false);
    header.asUnicodeString();
    if (header.isEmpty())
        return;
    const QByteArray name = header.type() ? QByteArray(header.type()) : QByteArray();
    // Every line starts with the field name, a colon and a blank.
    check(line.startsWith(name + ": "));
    const std::unique_ptr<Velin::Headers::Base> once = reread(name, value);
    check(once != nullptr);
    once->asUnicodeString();
    // A MIME header's written form reads back as itself once it has been
    // written: what the first writing drops (bytes after a NUL, nameless
    // parameters) stays dropped, nothing else changes.
    if (isMimeHeaderClass(header)) {
        const QByteArray written = once->as7BitString(true);
        const std::unique_ptr<Velin::Headers::Base> twice = reread(name, once->as7BitString(false));
        check(twice && twice->as7BitString(true) == written);
    }
}

inline void runBlock(const QByteArray &content)
{
    using namespace Velin;
    const ExactArray input(content);
    QByteArray head;
    QByteArray body;
    HeaderParsing::extractHeaderAndBody(input.array(), head, body);
    check(head.size() + body.size() <= content.size() + 1);

    const ExactArray exactHead(head);
    const QVector<Headers::Base *> headers = HeaderParsing::readHeaderList(exactHead.array());
    for (const Headers::Base *header : headers)
        writeBack(*header);

    // Taking the fields off one by one gives the same fields.
    QByteArray rest = head;
    int index = 0;
    while (!rest.isEmpty()) {
        const int before = rest.size();
        const std::unique_ptr<Headers::Base> first(HeaderParsing::extractFirstHeader(rest));
        if (!first)
            break;
        check(rest.size() < before);
        check(index < headers.size());
        check(first->as7BitString(true) == headers.at(index)->as7BitString(true));
        ++index;
    }
    check(index == headers.size());
    qDeleteAll(headers);
}

// Pieces of header-block syntax; the mapped run turns each input byte into
// one of them, so that the fuzzer reaches fields, folds and the typed
// headers quickly.
inline const QVector<QByteArray> &syntaxPieces()
{
    static const QVector<QByteArray> pieces = {
        QByteArrayLiteral("\n"), QByteArrayLiteral("\n\n"), QByteArrayLiteral("\n "),
        QByteArrayLiteral("\n\t"), QByteArrayLiteral("\n=20"), QByteArrayLiteral("\n=09"),
        QByteArrayLiteral("\n=41"), QByteArrayLiteral(":"), QByteArrayLiteral(": "),
        QByteArrayLiteral(" "), QByteArrayLiteral("\t"), QByteArrayLiteral("\r\n"),
        QByteArrayLiteral("Content-Type"), QByteArrayLiteral("content-type"),
        QByteArrayLiteral("Content-Disposition"), QByteArrayLiteral("Content-Transfer-Encoding"),
        QByteArrayLiteral("Subject"), QByteArrayLiteral("User-Agent"),
        QByteArrayLiteral("Content-Description"), QByteArrayLiteral("X-Foo"),
        QByteArrayLiteral("To\0x"), QByteArrayLiteral("\0"), QByteArrayLiteral("text/plain"),
        QByteArrayLiteral("multipart/mixed"), QByteArrayLiteral("/"), QByteArrayLiteral(";"),
        QByteArrayLiteral("="), QByteArrayLiteral("\""), QByteArrayLiteral("\\"),
        QByteArrayLiteral("("), QByteArrayLiteral(")"), QByteArrayLiteral("charset="),
        QByteArrayLiteral("boundary="), QByteArrayLiteral("filename*="),
        QByteArrayLiteral("name*0*="), QByteArrayLiteral("name*1="),
        QByteArrayLiteral("utf-8''%C3%A4"), QByteArrayLiteral("'"), QByteArrayLiteral("%"),
        QByteArrayLiteral("attachment"), QByteArrayLiteral("inline"), QByteArrayLiteral("base64"),
        QByteArrayLiteral("Quoted-Printable"), QByteArrayLiteral("x-gzip"),
        QByteArrayLiteral("7bit"), QByteArrayLiteral("=?utf-8?q?"),
        QByteArrayLiteral("=?iso-8859-1?b?"), QByteArrayLiteral("?="), QByteArrayLiteral("a"),
        QByteArrayLiteral("\xC3\xA4"), QByteArrayLiteral("\xE4"), QByteArrayLiteral("\xFF"),
    };
    return pieces;
}

inline QByteArray mapToSyntax(const uint8_t *data, size_t size)
{
    const QVector<QByteArray> &pieces = syntaxPieces();
    QByteArray mapped;
    for (size_t i = 0; i < size; ++i)
        mapped += pieces.at(int(data[i]) % pieces.size());
    return mapped;
}

inline void run(const uint8_t *data, size_t size)
{
    runBlock(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    runBlock(mapToSyntax(data, size));
}

} // namespace FuzzHeaderBlock

#endif
