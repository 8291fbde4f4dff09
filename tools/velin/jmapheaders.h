#ifndef VELIN_TOOL_JMAPHEADERS_H
#define VELIN_TOOL_JMAPHEADERS_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

// Header fields as JMAP Mail gives them: the raw fields of a header block,
// and a field's value in one of the parsed forms (asRaw, asText,
// asAddresses, asGroupedAddresses, asMessageIds, asDate, asURLs) written as
// JSON. Every form is read from the raw value with the library's grammar,
// so a property such as "from" and "header:From:asAddresses" are one piece
// of code.
namespace Velin {
class Content;
namespace Headers {
class Base;
}
}

namespace VelinTool {

class JsonWriter;

namespace Jmap {

// One field as stored, read in place in its header block: its name, and
// its value from the byte after the colon up to the line end that ends the
// field (folding line ends kept).
struct RawField {
    const char *name;
    int nameSize;
    const char *valueStart;
    int valueSize;

    // The value without a copy; valid while the header block is.
    QByteArray value() const { return QByteArray::fromRawData(valueStart, valueSize); }
};

// The fields of a header block (LF line ends) in order, pointing into
// `head`, which must outlive them. A line that is neither a field nor a
// continuation is not a field and is left out.
QVector<RawField> rawFields(const QByteArray &head);

enum class Form { Raw, Text, Addresses, GroupedAddresses, MessageIds, Date, URLs };

// A property "header:{name}[:as{Form}][:all]".
struct HeaderProperty {
    QString property; // as asked for, the member name in the output
    QByteArray name;
    Form form = Form::Raw;
    bool all = false;
};

// False when `property` is not a header property or names an unknown form.
bool parseHeaderProperty(const QString &property, HeaderProperty &result);

// A header object of a node with the name of its field.
struct ObjectField {
    const char *name;
    int nameSize;
    Velin::Headers::Base *field;
};

// The fields of one node: as stored, and as the library read them (listed
// once, when first asked for, so that each lookup by name is a short scan).
struct NodeFields {
    NodeFields(Velin::Content *node, const QByteArray &head);

    // The node's header objects named `name` (ASCII case ignored), in order.
    QVector<Velin::Headers::Base *> objectsNamed(const QByteArray &name) const;

    Velin::Content *node;
    QVector<RawField> raw;

private:
    mutable QVector<ObjectField> m_objects;
    mutable bool m_objectsListed = false;
};

// Writes the value of the last field named `name` (ASCII case ignored) in
// `form`, or null when there is none; with `all`, an array of the values of
// every such field in order. Where the library reads the field with a class
// of the form's kind (an address list, unstructured text, a date, a list of
// identifiers) its header objects give the value; otherwise the raw value is read with the
// library's grammar. `encodingProblem` is set when raw bytes that were not
// UTF-8 were written as U+FFFD.
void writeHeader(JsonWriter &json, const NodeFields &fields, const QByteArray &name, Form form, bool all,
                 bool &encodingProblem);
void writeHeaderProperty(JsonWriter &json, const NodeFields &fields, const HeaderProperty &property,
                         bool &encodingProblem);

// The "headers" property: every field as {"name", "value"} with the raw
// value.
void writeRawHeaders(JsonWriter &json, const QVector<RawField> &fields, bool &encodingProblem);

// The last field named `name`, or null.
const RawField *lastField(const QVector<RawField> &fields, const QByteArray &name);
// The value without its folding line ends, trimmed of blanks.
QByteArray unfolded(const QByteArray &value);

// A date-time read with the library's date-time grammar; invalid when it
// does not read.
QDateTime dateOf(const QByteArray &value);
// JMAP's Date ("2014-10-30T06:12:00-08:00", the offset as written) and
// UTCDate ("2014-10-30T14:12:00Z").
QString dateText(const QDateTime &dateTime);
QString utcDateText(const QDateTime &dateTime);

// The date of a "Received" field: what follows its last ";".
QDateTime receivedDate(const QByteArray &value);

} // namespace Jmap
} // namespace VelinTool

#endif
