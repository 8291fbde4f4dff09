#ifndef VELIN_TOOL_JMAPEMAIL_H
#define VELIN_TOOL_JMAPEMAIL_H

#include "jmapheaders.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Velin {
class Content;
}

// A message as a JMAP Email object (RFC 8621 section 4.1), the properties
// chosen as Email/parse chooses them. What JMAP has no name for stands under
// "velin", which a JMAP reader may ignore.
namespace VelinTool {

class JsonWriter;

namespace Jmap {

struct EmailOptions {
    QStringList properties;
    QStringList bodyProperties;
    bool fetchTextBodyValues = false;
    bool fetchHtmlBodyValues = false;
    bool fetchAllBodyValues = false;
    // At most this many bytes of UTF-8 in each body value; 0: no limit.
    int maxBodyValueBytes = 0;

    // The header properties among the two lists, parsed.
    QVector<HeaderProperty> headerProperties;
    QVector<HeaderProperty> bodyHeaderProperties;
};

// The properties written when none are asked for, in their order.
QStringList defaultProperties();
QStringList defaultBodyProperties();
// Every property and body property known, for the usage and the schema.
QStringList knownProperties();
QStringList knownBodyProperties();

// Sets the lists from comma-separated names; false with `error` naming an
// unknown one.
bool setProperties(EmailOptions &options, const QString &list, QString &error);
bool setBodyProperties(EmailOptions &options, const QString &list, QString &error);

// The message as stored, beside its parsed tree.
struct StoredMessage {
    Velin::Content *root = nullptr;
    QByteArray bytes; // as read, line ends as stored
    QByteArray fromLine; // the mbox "From " line, or empty
};

// Writes the Email object of `message`.
void writeEmail(JsonWriter &json, const StoredMessage &message, const EmailOptions &options);

// "sha256-" and the hex SHA-256 of `bytes`.
QByteArray blobIdOf(const QByteArray &bytes);

// The bytes a blob id stands for in `message`: the message itself, or a
// part of it (decoded); false when none has that id.
bool blobBytes(const StoredMessage &message, const QByteArray &blobId, QByteArray &bytes);

} // namespace Jmap
} // namespace VelinTool

#endif
