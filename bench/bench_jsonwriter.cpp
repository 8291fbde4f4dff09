// The two ways velin json could write a record: Qt's JSON document classes
// (a tree of QJsonObject and QJsonArray, then toJson) and the tool's
// streaming writer. The record is shaped like an Email object of a
// multipart message: header properties, address lists, a body structure
// with its lists of parts.
#include "jsonwriter.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace {

using VelinTool::JsonWriter;

// Part 0 is the text body, parts 1 to 3 are the PDF attachments; both ways of building the record
// rely on this split.
const int partCount = 4;

QJsonObject qtAddress(const QString &name, const QString &email)
{
    QJsonObject address;
    address.insert(QStringLiteral("name"), name);
    address.insert(QStringLiteral("email"), email);
    return address;
}

// For i = 2 this gives partId "3", size 1002 and the name Grüße-2.pdf, with a null charset.
// streamPart must give the same members and values, or the two benchmarks no longer measure the
// same record.
QJsonObject qtPart(int i)
{
    QJsonObject part;
    part.insert(QStringLiteral("partId"), QString::number(i + 1));
    part.insert(QStringLiteral("size"), 1000 + i);
    // A default QJsonValue is JSON null. Both branches are wrapped in QJsonValue because the
    // conditional operator needs one common type.
    part.insert(QStringLiteral("name"), i == 0 ? QJsonValue() : QJsonValue(QStringLiteral("Grüße-%1.pdf").arg(i)));
    part.insert(QStringLiteral("type"), i == 0 ? QStringLiteral("text/plain") : QStringLiteral("application/pdf"));
    part.insert(QStringLiteral("charset"), i == 0 ? QJsonValue(QStringLiteral("utf-8")) : QJsonValue());
    part.insert(QStringLiteral("disposition"), i == 0 ? QJsonValue() : QJsonValue(QStringLiteral("attachment")));
    part.insert(QStringLiteral("cid"), QJsonValue());
    part.insert(QStringLiteral("language"), QJsonValue());
    part.insert(QStringLiteral("location"), QJsonValue());
    return part;
}

// Builds the record as a tree from the inside out: an object is inserted only when it is complete,
// since insert stores a copy that later changes to the local variable don't reach.
QByteArray qtRecord()
{
    QJsonObject email;
    email.insert(QStringLiteral("size"), 48213);
    email.insert(QStringLiteral("messageId"), QJsonArray{QStringLiteral("20021224183000.GA1234@example.org")});
    email.insert(QStringLiteral("from"), QJsonArray{qtAddress(QStringLiteral("Renée Durand"), QStringLiteral("renee@example.org"))});
    QJsonArray to;
    for (int i = 0; i < 3; ++i)
        to.append(qtAddress(QStringLiteral("Reader %1").arg(i), QStringLiteral("reader%1@example.net").arg(i)));
    email.insert(QStringLiteral("to"), to);
    // Quotes and a tab need escaping in JSON, and the umlauts take more than one byte in UTF-8, so
    // both costs are in the record.
    email.insert(QStringLiteral("subject"), QStringLiteral("Grüße aus Köln \"quoted\" and a tab\there"));
    email.insert(QStringLiteral("sentAt"), QStringLiteral("2002-12-24T18:30:00+01:00"));
    email.insert(QStringLiteral("hasAttachment"), true);
    email.insert(QStringLiteral("preview"), QString(200, QLatin1Char('w')));
    QJsonArray parts;
    for (int i = 0; i < partCount; ++i)
        parts.append(qtPart(i));
    QJsonObject structure;
    structure.insert(QStringLiteral("type"), QStringLiteral("multipart/mixed"));
    structure.insert(QStringLiteral("subParts"), parts);
    email.insert(QStringLiteral("bodyStructure"), structure);
    // Order matters here: part 0 is copied for textBody before removeFirst drops it, and
    // bodyStructure already holds its own copy of all four. Parts 1 to 3 remain for attachments.
    email.insert(QStringLiteral("textBody"), QJsonArray{parts.at(0)});
    parts.removeFirst();
    email.insert(QStringLiteral("attachments"), parts);
    QJsonObject record;
    record.insert(QStringLiteral("v"), 1);
    record.insert(QStringLiteral("email"), email);
    record.insert(QStringLiteral("error"), QJsonValue());
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

void streamAddress(JsonWriter &json, const QString &name, const QString &email)
{
    json.beginObject();
    json.member("name", name);
    json.member("email", email);
    json.endObject();
}

// Same part as in qtPart, written straight out: each key is followed at once by its value or null,
// as there is no object to fill in later.
void streamPart(JsonWriter &json, int i)
{
    json.beginObject();
    json.member("partId", QString::number(i + 1));
    json.member("size", 1000 + i);
    json.key("name");
    json.valueOrNull(i == 0 ? QString() : QStringLiteral("Grüße-%1.pdf").arg(i));
    json.member("type", i == 0 ? "text/plain" : "application/pdf");
    json.key("charset");
    if (i == 0)
        json.value("utf-8");
    else
        json.null();
    json.key("disposition");
    if (i == 0)
        json.null();
    else
        json.value("attachment");
    for (const char *name : {"cid", "language", "location"}) {
        json.key(name);
        json.null();
    }
    json.endObject();
}

// The nesting follows from the order of the calls, so each begin needs its end at the right depth.
// With no tree to copy from, parts are streamed anew for textBody and attachments: 4 + 1 + 3 makes
// eight streamPart calls, against four qtPart calls in qtRecord.
QByteArray streamedRecord()
{
    JsonWriter json;
    json.beginObject();
    json.member("v", 1);
    json.key("email");
    json.beginObject();
    json.member("size", 48213);
    json.key("messageId");
    json.beginArray();
    json.value("20021224183000.GA1234@example.org");
    json.endArray();
    json.key("from");
    json.beginArray();
    streamAddress(json, QStringLiteral("Renée Durand"), QStringLiteral("renee@example.org"));
    json.endArray();
    json.key("to");
    json.beginArray();
    for (int i = 0; i < 3; ++i)
        streamAddress(json, QStringLiteral("Reader %1").arg(i), QStringLiteral("reader%1@example.net").arg(i));
    json.endArray();
    json.member("subject", QStringLiteral("Grüße aus Köln \"quoted\" and a tab\there"));
    json.member("sentAt", "2002-12-24T18:30:00+01:00");
    json.member("hasAttachment", true);
    json.member("preview", QString(200, QLatin1Char('w')));
    json.key("bodyStructure");
    json.beginObject();
    json.member("type", "multipart/mixed");
    json.key("subParts");
    json.beginArray();
    for (int i = 0; i < partCount; ++i)
        streamPart(json, i);
    json.endArray();
    json.endObject();
    json.key("textBody");
    json.beginArray();
    streamPart(json, 0);
    json.endArray();
    json.key("attachments");
    json.beginArray();
    for (int i = 1; i < partCount; ++i)
        streamPart(json, i);
    json.endArray();
    // Closes email, so that error lands beside it in the record and not inside it.
    json.endObject();
    json.key("error");
    json.null();
    json.endObject();
    return json.take();
}

// Both writers come in as functions and build the record from nothing in each iteration, so the
// time includes building as well as writing out.
void writeRecord(benchmark::State &state, QByteArray (*write)())
{
    int64_t bytes = 0;
    for (auto _ : state) {
        const QByteArray record = write();
        // Summed from the records themselves, so the byte rate holds even if the two outputs
        // differ in length.
        bytes += record.size();
        benchmark::DoNotOptimize(record.constData());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(bytes);
}

} // namespace

BENCHMARK_CAPTURE(writeRecord, qtDocument, qtRecord);
BENCHMARK_CAPTURE(writeRecord, streamingWriter, streamedRecord);

BENCHMARK_MAIN();
