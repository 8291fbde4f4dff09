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

// What a header's class reads from its value, as one text: the mailboxes of
// address fields, the moment of a Date, the identifiers of identifier
// fields; empty for other classes.
inline QString typedValue(const Velin::Headers::Base &header)
{
    using namespace Velin::Headers;
    QString text;
    const auto addMailboxes = [&text](const QVector<Velin::Types::Mailbox> &mailboxes) {
        for (const Velin::Types::Mailbox &mailbox : mailboxes)
            text += mailbox.name() + QLatin1Char('|') + QString::fromLatin1(mailbox.address().toHex()) + QLatin1Char('\n');
    };
    if (const auto *list = dynamic_cast<const Generics::MailboxList *>(&header))
        addMailboxes(list->mailboxes());
    else if (const auto *addresses = dynamic_cast<const Generics::AddressList *>(&header))
        addMailboxes(addresses->mailboxes());
    else if (const auto *date = dynamic_cast<const Date *>(&header))
        text = date->dateTime().toString(Qt::ISODateWithMs) + QString::number(date->dateTime().offsetFromUtc());
    else if (const auto *ident = dynamic_cast<const Generics::Ident *>(&header))
        for (const QByteArray &identifier : ident->identifiers())
            text += QString::fromLatin1(identifier.toHex()) + QLatin1Char('\n');
    return text;
}

// A header read from a block may put its value off until first use; one
// taken off the block alone reads it at once. Both read the same.
inline void checkSameReading(const Velin::Headers::Base &atOnce, const Velin::Headers::Base &fromBlock)
{
    check(atOnce.as7BitString(true) == fromBlock.as7BitString(true));
    check(atOnce.asUnicodeString() == fromBlock.asUnicodeString());
    check(atOnce.isEmpty() == fromBlock.isEmpty());
    check(typedValue(atOnce) == typedValue(fromBlock));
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
        checkSameReading(*first, *headers.at(index));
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


// Pieces of the address, date and identifier fields, whose values a block
// puts off reading when they are plain.
inline const QVector<QByteArray> &fieldPieces()
{
    static const QVector<QByteArray> pieces = {
        QByteArrayLiteral("\n"), QByteArrayLiteral("\n "), QByteArrayLiteral("\n\t"),
        QByteArrayLiteral("From: "), QByteArrayLiteral("To: "), QByteArrayLiteral("Cc: "),
        QByteArrayLiteral("Sender: "), QByteArrayLiteral("Reply-To: "), QByteArrayLiteral("Return-Path: "),
        QByteArrayLiteral("Date: "), QByteArrayLiteral("Message-ID: "), QByteArrayLiteral("References: "),
        QByteArrayLiteral("In-Reply-To: "), QByteArrayLiteral("Subject: "), QByteArrayLiteral("john"),
        QByteArrayLiteral("Doe"), QByteArrayLiteral("."), QByteArrayLiteral(". "), QByteArrayLiteral("@"),
        QByteArrayLiteral("example.com"), QByteArrayLiteral("<"), QByteArrayLiteral(">"),
        QByteArrayLiteral(","), QByteArrayLiteral(", "), QByteArrayLiteral(":"), QByteArrayLiteral(";"),
        QByteArrayLiteral(" "), QByteArrayLiteral("\t"), QByteArrayLiteral("\""), QByteArrayLiteral("\\"),
        QByteArrayLiteral("("), QByteArrayLiteral(")"), QByteArrayLiteral("[1.2.3.4]"),
        QByteArrayLiteral("=?utf-8?q?J=C3=B6rg?="), QByteArrayLiteral("Tue, "), QByteArrayLiteral("Mon"),
        QByteArrayLiteral("22 Dec 2026 "), QByteArrayLiteral("1 Jan 99 "), QByteArrayLiteral("04:05"),
        QByteArrayLiteral(":06"), QByteArrayLiteral(" +0100"), QByteArrayLiteral(" -0000"),
        QByteArrayLiteral(" GMT"), QByteArrayLiteral(" EST"), QByteArrayLiteral(" (CET)"),
        QByteArrayLiteral("9"), QByteArrayLiteral("60"), QByteArrayLiteral("\xC3\xA4"), QByteArrayLiteral("\xE4"),
        QByteArrayLiteral("\0"),
    };
    return pieces;
}

inline QByteArray mapToPieces(const QVector<QByteArray> &pieces, const uint8_t *data, size_t size)
{
    QByteArray mapped;
    for (size_t i = 0; i < size; ++i)
        mapped += pieces.at(int(data[i]) % pieces.size());
    return mapped;
}

inline void run(const uint8_t *data, size_t size)
{
    runBlock(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    runBlock(mapToPieces(syntaxPieces(), data, size));
    runBlock(mapToPieces(fieldPieces(), data, size));
}

} // namespace FuzzHeaderBlock

#endif
