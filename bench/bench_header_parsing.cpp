/*
 * Times parseParameterListWithCharset on the parameter part of one header value per benchmark. The
 * constants run from plain and quoted values to percent-encoded, continued and encoded-word names,
 * and each capture at the end passes one of them to parseParameters. The rate reported is in bytes
 * of raw input.
 */
#include "Velin/header_parsing.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>

namespace {

using Velin::HeaderParsing::parseParameterListWithCharset;

// Parameter parts of real-looking Content-Type and Content-Disposition
// values (what follows the type or disposition).
const char *const contentTypeText = "; charset=\"utf-8\"; format=flowed; delsp=yes";
const char *const multipartText =
    "; boundary=\"----=_Part_1234567_89012345.1700000000000\"; type=\"text/html\"";
const char *const quotedNameText =
    "; name=\"Quarterly report 2024 (final version, reviewed).pdf\"";
const char *const extendedNameText =
    "; filename*=utf-8''Gr%C3%BC%C3%9Fe%20aus%20K%C3%B6ln%20%E2%80%93%20Bericht.pdf; size=48213";
// One name in four sections, numbered 0 to 3. The asterisk after a section number marks
// percent-encoding; section 3 has none and is a plain quoted string. Only section 0 names the
// charset, which holds for the encoded sections after it.
const char *const continuedNameText =
    "; filename*0*=utf-8''%E6%97%A5%E6%9C%AC%E8%AA%9E%E3%81%AE%E3%83%95%E3%82%A1;\n"
    " filename*1*=%E3%82%A4%E3%83%AB%E5%90%8D%E3%81%AF%E9%95%B7%E3%81%84%E3%81%A7;\n"
    " filename*2*=%E3%81%99%E3%81%AD%20-%20%E8%A6%8B%E7%A9%8D%E6%9B%B8;\n"
    " filename*3=\".xlsx\"; creation-date=\"Tue, 02 Jan 2024 10:00:00 +0100\"";
const char *const encodedWordText =
    "; name=\"=?utf-8?B?UmVjaG51bmdfTcO8bGxlcl8yMDI0LnBkZg==?=\"";

void parseParameters(benchmark::State &state, const char *text)
{
    const QByteArray bytes(text);
    for (auto _ : state) {
        // Cursor, map and charset are new in every iteration, so no pass starts with what another
        // has left.
        const char *cursor = bytes.constData();
        QMap<QString, QString> result;
        QByteArray charset;
        const bool ok = parseParameterListWithCharset(cursor, bytes.constData() + bytes.size(),
                                                      result, charset, false);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

} // namespace

BENCHMARK_CAPTURE(parseParameters, contentType, contentTypeText);
BENCHMARK_CAPTURE(parseParameters, multipart, multipartText);
BENCHMARK_CAPTURE(parseParameters, quotedName, quotedNameText);
BENCHMARK_CAPTURE(parseParameters, extendedName, extendedNameText);
BENCHMARK_CAPTURE(parseParameters, continuedName, continuedNameText);
BENCHMARK_CAPTURE(parseParameters, encodedWordName, encodedWordText);

BENCHMARK_MAIN();
