#ifndef VELIN_FUZZ_HEADER_TEXT_DRIVER_H
#define VELIN_FUZZ_HEADER_TEXT_DRIVER_H

// Drives the header-text scanners and helpers over arbitrary bytes. Shared
// by the libFuzzer target and by the test that replays saved inputs.

#include "Velin/header_parsing.h"
#include "Velin/util.h"
#include "testsupport.h"

#include <QByteArray>
#include <QMap>
#include <QString>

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

    const QByteArray mappedBytes = mapToSyntax(data, size);
    const Buffer mapped(mappedBytes.constData(), size_t(mappedBytes.size()));
    runScanners(mapped, false);
    runScanners(mapped, true);
    runTextHelpers(mapped);
}

} // namespace FuzzHeaderText

#endif
