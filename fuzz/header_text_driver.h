#ifndef VELIN_FUZZ_HEADER_TEXT_DRIVER_H
#define VELIN_FUZZ_HEADER_TEXT_DRIVER_H

// Drives the header-text scanners and helpers, the address and date
// grammar, the direction-control helpers and the address and identifier
// header classes over arbitrary bytes. Shared by the libFuzzer target and by the test that
// replays saved inputs.

#include "Velin/bidi.h"
#include "Velin/header_parsing.h"
#include "Velin/headerfactory.h"
#include "Velin/headers.h"
#include "Velin/util.h"
#include "testsupport.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace FuzzHeaderText {

using Buffer = TestSupport::ExactBytes;

// A scanner must leave its cursor inside its range.
inline void checkCursor(const char *cursor, const Buffer &buffer)
{
    if (cursor < buffer.begin() || cursor > buffer.end())
        __builtin_trap();
}

inline void runScanners(const Buffer &buffer, bool crlf)
{
    using namespace Velin::HeaderParsing;
    const char *const end = buffer.end();
    {
        const char *cursor = buffer.begin();
        eatCFWS(cursor, end, crlf);
        checkCursor(cursor, buffer);
    }
    {
        const char *cursor = buffer.begin();
        QString phrase;
        parsePhrase(cursor, end, phrase, crlf);
        checkCursor(cursor, buffer);
    }
    {
        const char *cursor = buffer.begin();
        QByteArray dotAtom;
        parseDotAtom(cursor, end, dotAtom, crlf);
        checkCursor(cursor, buffer);
    }
    for (const bool force : {false, true}) {
        const char *cursor = buffer.begin();
        QString text;
        QByteArray language;
        QByteArray charset;
        parseEncodedWord(cursor, end, text, language, charset, QByteArrayLiteral("utf-8"), force);
        checkCursor(cursor, buffer);
    }
    {
        const char *cursor = buffer.begin();
        QMap<QString, QString> parameters;
        QByteArray charset;
        parseParameterListWithCharset(cursor, end, parameters, charset, crlf);
        checkCursor(cursor, buffer);
    }
    {
        const char *cursor = buffer.begin();
        QVector<Velin::Types::Address> addresses;
        parseAddressList(cursor, end, addresses, crlf);
        checkCursor(cursor, buffer);
    }
    {
        const char *cursor = buffer.begin();
        Velin::Types::Mailbox mailbox;
        parseMailbox(cursor, end, mailbox, crlf);
        checkCursor(cursor, buffer);
    }
    {
        const char *cursor = buffer.begin();
        QDateTime dateTime;
        parseDateTime(cursor, end, dateTime, crlf);
        checkCursor(cursor, buffer);
    }
}

// The direction-control helpers over the bytes read as UTF-8 and as Latin-1.
// Balancing leaves nothing to balance, and removing the openers leaves none.
inline void runBidi(const Buffer &buffer)
{
    const QByteArray bytes = QByteArray::fromRawData(buffer.begin(), int(buffer.size()));
    for (const QString &text : {QString::fromUtf8(bytes), QString::fromLatin1(bytes)}) {
        const QString balanced = Velin::balanceBidiState(text);
        if (Velin::balanceBidiState(balanced) != balanced)
            __builtin_trap();
        const QString removed = Velin::removeBidiControlChars(text);
        if (Velin::removeBidiControlChars(removed) != removed)
            __builtin_trap();
    }
}

// The address and identifier header classes: each reads the bytes as its
// field, and what it writes reads back as the same value in a fresh object,
// from its 7-bit form and from its Unicode form.
inline void runAddressHeaders(const Buffer &buffer)
{
    static const char *const fields[] = {"From", "Sender", "To", "Cc", "Bcc",
                                         "Reply-To", "Mail-Copies-To", "Return-Path",
                                         "Message-ID", "Content-ID", "Supersedes",
                                         "In-Reply-To", "References"};
    for (const char *field : fields) {
        const std::unique_ptr<Velin::Headers::Base> header(Velin::Headers::createHeader(field));
        header->from7BitString(buffer.begin(), buffer.size());
        const QByteArray written = header->as7BitString(false);
        const QString unicode = header->asUnicodeString();
        // (An empty Mail-Copies-To writes its field name alone.)
        const QByteArray line = header->isEmpty() && !header->is("Mail-Copies-To")
            ? QByteArray()
            : QByteArray(field) + ": " + written;
        if (header->as7BitString(true) != line)
            __builtin_trap();

        const std::unique_ptr<Velin::Headers::Base> from7Bit(Velin::Headers::createHeader(field));
        from7Bit->from7BitString(written);
        if (from7Bit->as7BitString(false) != written || from7Bit->asUnicodeString() != unicode)
            __builtin_trap();

        const std::unique_ptr<Velin::Headers::Base> fromUnicode(Velin::Headers::createHeader(field));
        fromUnicode->fromUnicodeString(unicode, header->rfc2047Charset());
        if (fromUnicode->asUnicodeString() != unicode || fromUnicode->isEmpty() != header->isEmpty())
            __builtin_trap();
    }
}

inline void runTextHelpers(const Buffer &buffer)
{
    Velin::unfoldHeader(buffer.begin(), buffer.size());
    const QByteArray field = QByteArray::fromRawData(buffer.begin(), int(buffer.size()));
    Velin::unfoldHeader(field);
    Velin::foldHeader(field);
    Velin::extractHeader(field, QByteArrayLiteral("Subject"));
    // A name taken from the input itself, so that the field is found.
    const int colon = field.indexOf(':');
    if (colon > 0) {
        const int lineStart = field.lastIndexOf('\n', colon - 1) + 1;
        Velin::extractHeader(field, field.mid(lineStart, colon - lineStart));
    }
}

// Pieces of header syntax; the mapped run turns each input byte into one of
// them, so that the fuzzer reaches encoded words, continuations and folds
// quickly.
inline const char *const *syntaxPieces(size_t &count)
{
    static const char *const pieces[] = {
        "=?", "?=", "?", "=", "utf-8", "iso-8859-1", "?q?", "?b?", "?Q?", "?x?", "*", "*0",
        "*1", "*0*", "*1*", "*10*", "'", "''", "utf-8''", "%", "%C3", "%A4", "%4", "\"", "\\",
        "(", ")", "[", "]", "<", ">", "@", ",", ";", ":", ".", "/", " ", "\t", "\n", "\r",
        "\r\n", "\n ", "\r\n ", "=09", "=20", "name", "Subject", "a", "b", "w6Q=", "_",
        "\xC3\xA4", "\xE4", "\xC3", "\xF0\x9F\x98\x80", "x-unknown", "de", "text/plain",
        "a@b", "team:", ":;", "<>", "<@r,@s:", "never", "poster", "\xE2\x80\xAE", "\xE2\x80\xAC",
        "\xE2\x81\xA6", "\xE2\x81\xA9", "Fri, ", "9 Aug 2002 ", "10:14:41", " +0100", " GMT", "1",
    };
    count = sizeof(pieces) / sizeof(pieces[0]);
    return pieces;
}

inline QByteArray mapToSyntax(const uint8_t *data, size_t size)
{
    size_t count = 0;
    const char *const *pieces = syntaxPieces(count);
    QByteArray mapped;
    for (size_t i = 0; i < size; ++i)
        mapped += pieces[data[i] % count];
    return mapped;
}

inline void run(const uint8_t *data, size_t size)
{
    const Buffer raw(reinterpret_cast<const char *>(data), size);
    runScanners(raw, false);
    runScanners(raw, true);
    runTextHelpers(raw);
    runBidi(raw);
    runAddressHeaders(raw);

    const QByteArray mappedBytes = mapToSyntax(data, size);
    const Buffer mapped(mappedBytes.constData(), size_t(mappedBytes.size()));
    runScanners(mapped, false);
    runScanners(mapped, true);
    runTextHelpers(mapped);
    runBidi(mapped);
    runAddressHeaders(mapped);
}

} // namespace FuzzHeaderText

#endif
