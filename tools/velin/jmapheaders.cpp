/*
 * Cuts the header block of a message or part into fields and writes them as JSON in the form a
 * JMAP header property asks for. A property string is first parsed into name, form and an "all"
 * flag; the writer then tries the header objects of the parsed node and, where these can't serve
 * the form, converts the raw bytes instead. The raw fields are pointers into the header block, so
 * its bytes must stay alive and unchanged while they are used. Failed UTF-8 writes are or-ed into
 * a flag that the caller owns, so one flag can serve many calls.
 */
#include "jmapheaders.h"

#include "jsonwriter.h"

#include <Velin/content.h>
#include <Velin/header_parsing.h>
#include <Velin/headers.h>
#include <Velin/types.h>

#include <cstring>

namespace VelinTool {
namespace Jmap {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Folds just the ASCII letters, whatever the locale; bytes above 127 pass unchanged.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

bool sameName(const RawField &field, const QByteArray &name)
{
    // The field name is a slice with no terminator, so equal sizes are required before the loop
    // indexes both names. "SUBJECT" matches "Subject", while "Subject2" fails here.
    if (field.nameSize != name.size())
        return false;
    for (int i = 0; i < field.nameSize; ++i) {
        if (asciiLower(field.name[i]) != asciiLower(name.at(i)))
            return false;
    }
    return true;
}

struct FormName {
    const char *name;
    Form form;
};

// The spellings are matched with case by parseHeaderProperty. A new form needs a row here and a
// case in writeForm.
const FormName formNames[] = {
    {"asRaw", Form::Raw},
    {"asText", Form::Text},
    {"asAddresses", Form::Addresses},
    {"asGroupedAddresses", Form::GroupedAddresses},
    {"asMessageIds", Form::MessageIds},
    {"asDate", Form::Date},
    {"asURLs", Form::URLs},
};

QString textOf(const QByteArray &value)
{
    // A throwaway header object does the decoding, and just its Unicode text is taken, so the name
    // given here never reaches the output.
    Velin::Headers::Generic field("X-Value");
    field.from7BitString(unfolded(value));
    return field.asUnicodeString().trimmed();
}

QVector<Velin::Types::Address> addressesOf(const QByteArray &value)
{
    // The cursor points into this local copy, which therefore has to live until the parser is
    // done.
    const QByteArray text = unfolded(value);
    const char *cursor = text.constData();
    QVector<Velin::Types::Address> addresses;
    // What reads before a broken element is kept.
    Velin::HeaderParsing::parseAddressList(cursor, text.constData() + text.size(), addresses, false);
    return addresses;
}

void writeMailbox(JsonWriter &json, const Velin::Types::Mailbox &mailbox)
{
    json.beginObject();
    json.key("name");
    // A null string stands for a mailbox without a display name.
    json.valueOrNull(mailbox.hasName() ? mailbox.name() : QString());
    json.member("email", mailbox.addrSpec().asString());
    json.endObject();
}

void writeAddresses(JsonWriter &json, const QByteArray &value)
{
    // Groups are dissolved: a group of two mailboxes followed by a lone one gives three entries,
    // and the group's name is dropped.
    json.beginArray();
    for (const Velin::Types::Address &address : addressesOf(value)) {
        for (const Velin::Types::Mailbox &mailbox : address.mailboxList)
            writeMailbox(json, mailbox);
    }
    json.endArray();
}

// Mailboxes outside a group are gathered into groups without a name, one
// for each run of them.
void writeGroupedAddresses(JsonWriter &json, const QByteArray &value)
{
    json.beginArray();
    // While this is true, an object without a name and its "addresses" array are still open in the
    // writer, waiting for more mailboxes.
    bool inUnnamed = false;
    for (const Velin::Types::Address &address : addressesOf(value)) {
        const bool unnamed = address.displayName.isEmpty();
        // A named group ends the open run before it starts its own object. For the addresses A, B,
        // Team: C; and D the output is three objects: a nameless one with A and B, "Team" with C,
        // and a nameless one with D.
        if (inUnnamed && !unnamed) {
            json.endArray();
            json.endObject();
            inUnnamed = false;
        }
        if (!inUnnamed) {
            json.beginObject();
            json.key("name");
            json.valueOrNull(unnamed ? QString() : address.displayName);
            json.key("addresses");
            json.beginArray();
        }
        for (const Velin::Types::Mailbox &mailbox : address.mailboxList)
            writeMailbox(json, mailbox);
        if (unnamed) {
            inUnnamed = true;
        } else {
            json.endArray();
            json.endObject();
        }
    }
    // A run that reaches the end of the list has no named group after it to close it, so it is
    // closed here.
    if (inUnnamed) {
        json.endArray();
        json.endObject();
    }
    json.endArray();
}

// Skips blanks, line ends and (nested) comments.
const char *skipCfws(const char *p, const char *end)
{
    while (p < end) {
        if (isBlank(*p) || *p == '\n' || *p == '\r') {
            ++p;
        } else if (*p == '(') {
            // The loop starts on the opening bracket itself, which raises the depth to 1. For "(a
            // (b) c)" the depth goes 1, 2, 1, 0, and the scan stops just past the last bracket. A
            // comment that is never closed runs to the end of the value.
            int depth = 0;
            for (; p < end; ++p) {
                // A backslash takes the next character with it, so an escaped bracket does not
                // change the depth.
                if (*p == '\\' && p + 1 < end) {
                    ++p;
                } else if (*p == '(') {
                    ++depth;
                } else if (*p == ')' && --depth == 0) {
                    ++p;
                    break;
                }
            }
        } else {
            break;
        }
    }
    return p;
}

// The "<...>" items of a value, without their brackets and the blanks in
// them; text between items other than blanks, comments and (for lists of
// URLs) commas is passed over.
QVector<QByteArray> bracketedItems(const QByteArray &value)
{
    QVector<QByteArray> items;
    const char *p = value.constData();
    const char *const end = p + value.size();
    // The value "<one> (not <two>), <th ree>" gives "one" and "three": the comment is skipped
    // whole, the comma is stepped over, and the blank inside the last item is dropped.
    while (p < end) {
        p = skipCfws(p, end);
        if (p == end)
            break;
        if (*p != '<') {
            ++p;
            continue;
        }
        // The first closing bracket ends the item. Without one the scan stops, and the items found
        // so far are still returned.
        const char *const close = static_cast<const char *>(std::memchr(p + 1, '>', size_t(end - p - 1)));
        if (!close)
            break;
        QByteArray item;
        for (const char *c = p + 1; c < close; ++c) {
            if (!isBlank(*c) && *c != '\n' && *c != '\r')
                item.append(*c);
        }
        // An empty "<>" adds nothing, so a value with nothing else ends up as null in writeItems.
        if (!item.isEmpty())
            items.append(item);
        p = close + 1;
    }
    return items;
}

void writeItems(JsonWriter &json, const QByteArray &value, bool &encodingProblem)
{
    const QVector<QByteArray> items = bracketedItems(value);
    if (items.isEmpty()) {
        json.null();
        return;
    }
    json.beginArray();
    // The |= does not short-circuit, so the remaining items are still written after one has
    // failed.
    for (const QByteArray &item : items)
        encodingProblem |= !json.utf8Value(item);
    json.endArray();
}

void writeForm(JsonWriter &json, const QByteArray &value, Form form, bool &encodingProblem)
{
    switch (form) {
    // The raw form skips unfolding and trimming: folds and the blank after the colon stay in the
    // value.
    case Form::Raw:
        encodingProblem |= !json.utf8Value(value);
        return;
    case Form::Text:
        json.value(textOf(value));
        return;
    case Form::Addresses:
        writeAddresses(json, value);
        return;
    case Form::GroupedAddresses:
        writeGroupedAddresses(json, value);
        return;
    case Form::MessageIds:
    case Form::URLs:
        writeItems(json, value, encodingProblem);
        return;
    case Form::Date: {
        const QDateTime date = dateOf(value);
        if (date.isValid())
            json.value(dateText(date));
        else
            json.null();
        return;
    }
    }
}

// "yyyy-mm-ddThh:mm:ss" into `out`, which has room for 19 characters.
void putDateTimeDigits(const QDateTime &dateTime, char *out)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    // The year is held to four digits so that the output keeps its fixed width; 12024 would be
    // written as 9999.
    const int year = qBound(0, date.year(), 9999);
    const int fields[] = {date.month(), date.day(), time.hour(), time.minute(), time.second()};
    // The zero after the seconds means no separator. Five characters for the year and its dash,
    // ten digits and four separators make the 19 characters.
    const char separators[] = {'-', 'T', ':', ':', '\0'};
    out[0] = char('0' + year / 1000);
    out[1] = char('0' + year / 100 % 10);
    out[2] = char('0' + year / 10 % 10);
    out[3] = char('0' + year % 10);
    out[4] = '-';
    char *p = out + 5;
    for (int i = 0; i < 5; ++i) {
        *p++ = char('0' + fields[i] / 10 % 10);
        *p++ = char('0' + fields[i] % 10);
        if (separators[i])
            *p++ = separators[i];
    }
}

// The mailboxes of an address header object; false when it is of no
// address class.
bool mailboxesOf(Velin::Headers::Base *field, QVector<Velin::Types::Mailbox> &mailboxes)
{
    // The output list is assigned just when a class matches; on false it is left as it was.
    if (auto *list = dynamic_cast<Velin::Headers::Generics::MailboxList *>(field)) {
        mailboxes = list->mailboxes();
        return true;
    }
    if (auto *list = dynamic_cast<Velin::Headers::Generics::AddressList *>(field)) {
        mailboxes = list->mailboxes();
        return true;
    }
    return false;
}

bool isOfFormClass(Velin::Headers::Base *field, Form form)
{
    // This check guards the casts in writeObject and must accept no class that those casts can't
    // take. Raw, grouped addresses and URLs fall to the default, which sends them to the raw
    // bytes.
    switch (form) {
    case Form::Addresses:
        return dynamic_cast<Velin::Headers::Generics::MailboxList *>(field)
            || dynamic_cast<Velin::Headers::Generics::AddressList *>(field);
    case Form::Text:
        return dynamic_cast<Velin::Headers::Generics::Unstructured *>(field);
    case Form::Date:
        return dynamic_cast<Velin::Headers::Date *>(field);
    case Form::MessageIds:
        return dynamic_cast<Velin::Headers::Generics::Ident *>(field);
    default:
        return false;
    }
}

void writeObject(JsonWriter &json, Velin::Headers::Base *field, Form form)
{
    switch (form) {
    case Form::Addresses: {
        QVector<Velin::Types::Mailbox> mailboxes;
        // The result can be ignored because isOfFormClass tests for the same two classes before
        // this is reached.
        mailboxesOf(field, mailboxes);
        json.beginArray();
        for (const Velin::Types::Mailbox &mailbox : mailboxes)
            writeMailbox(json, mailbox);
        json.endArray();
        return;
    }
    case Form::Text:
        json.value(field->asUnicodeString().trimmed());
        return;
    case Form::Date: {
        // The static cast relies on isOfFormClass having accepted the field for this form; another
        // class here would be undefined behaviour.
        const QDateTime date = static_cast<Velin::Headers::Date *>(field)->dateTime();
        if (date.isValid())
            json.value(dateText(date));
        else
            json.null();
        return;
    }
    case Form::MessageIds: {
        const QVector<QByteArray> ids = static_cast<Velin::Headers::Generics::Ident *>(field)->identifiers();
        if (ids.isEmpty()) {
            json.null();
            return;
        }
        json.beginArray();
        for (const QByteArray &id : ids)
            json.utf8Value(id);
        json.endArray();
        return;
    }
    default:
        json.null();
        return;
    }
}

// Writes the value from the node's header objects when every field of that
// name has a class that reads the form; false when one has not.
bool writeFromObjects(JsonWriter &json, const NodeFields &fields, const QByteArray &name, Form form, bool all)
{
    // Each check that can return false comes before the first write. The writer is then untouched
    // on false, and writeHeader can still put the raw value in the same place.
    if (form != Form::Addresses && form != Form::Text && form != Form::Date && form != Form::MessageIds)
        return false;
    const QVector<Velin::Headers::Base *> objects = fields.objectsNamed(name);
    if (objects.isEmpty())
        return false;
    // One field of an unsuitable class sends the whole set to the raw path, so the elements of one
    // array come from a single source.
    for (Velin::Headers::Base *field : objects) {
        if (!isOfFormClass(field, form))
            return false;
    }
    // Without "all" the last of several fields with the name counts, as lastField picks it on the
    // raw path.
    if (!all) {
        writeObject(json, objects.last(), form);
        return true;
    }
    json.beginArray();
    for (Velin::Headers::Base *field : objects)
        writeObject(json, field, form);
    json.endArray();
    return true;
}

} // namespace

NodeFields::NodeFields(Velin::Content *node, const QByteArray &head)
    : node(node)
    , raw(rawFields(head))
{
}

QVector<Velin::Headers::Base *> NodeFields::objectsNamed(const QByteArray &name) const
{
    // The node's headers are listed once, on the first lookup, and reused. Headers added to the
    // node after that are not seen, and a null node gives an empty list.
    if (!m_objectsListed) {
        m_objectsListed = true;
        const QVector<Velin::Headers::Base *> all = node ? node->headers() : QVector<Velin::Headers::Base *>();
        m_objects.reserve(all.size());
        for (Velin::Headers::Base *field : all) {
            const char *type = field->type();
            m_objects.append({type, type ? int(std::strlen(type)) : 0, field});
        }
    }
    QVector<Velin::Headers::Base *> named;
    for (const ObjectField &object : m_objects) {
        if (object.nameSize == name.size() && qstrnicmp(object.name, name.constData(), uint(name.size())) == 0)
            named.append(object.field);
    }
    return named;
}

QVector<RawField> rawFields(const QByteArray &head)
{
    QVector<RawField> fields;
    const char *p = head.constData();
    const char *const end = p + head.size();
    bool inField = false;
    while (p < end) {
        const char *lineEnd = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lineEnd)
            lineEnd = end;
        // While inField is true the list has at least one field, so last() is valid. For the lines
        // "Subject: a" and " b" the value grows to " a", the line end and " b", one unbroken slice
        // of the block.
        if (isBlank(*p) && inField) {
            // A continuation line: the value goes on to its end.
            RawField &field = fields.last();
            field.valueSize = int(lineEnd - field.valueStart);
        } else {
            const char *const colon = static_cast<const char *>(std::memchr(p, ':', size_t(lineEnd - p)));
            // A line with no colon, or with nothing before it, is no field. It also clears
            // inField, so a folded line after it is not joined to the field before.
            inField = colon && colon > p;
            if (inField) {
                const char *nameEnd = colon;
                // Blanks between name and colon are not part of the name: "Subject : x" is stored
                // as "Subject".
                while (nameEnd > p && isBlank(nameEnd[-1]))
                    --nameEnd;
                fields.append({p, int(nameEnd - p), colon + 1, int(lineEnd - colon - 1)});
            }
        }
        // The last line may lack a line feed, and then the scan must stop at the end instead of
        // stepping past it.
        p = lineEnd < end ? lineEnd + 1 : end;
    }
    return fields;
}

bool parseHeaderProperty(const QString &property, HeaderProperty &result)
{
    const QStringList pieces = property.split(QLatin1Char(':'));
    if (pieces.size() < 2 || pieces.size() > 4 || pieces.first() != QLatin1String("header") || pieces.at(1).isEmpty())
        return false;
    // From here on the result is overwritten even if the property turns out to be invalid, so a
    // caller should use it just on true.
    result = HeaderProperty();
    // The property is kept as it was asked for, since writeHeaderProperty uses it as the JSON key.
    result.property = property;
    result.name = pieces.at(1).toLatin1();
    // Next is the index of the first piece not yet used. "header:From:asAddresses:all" moves it
    // from 2 to 4 and is accepted; "header:From:all:asAddresses" stops at 3 of 4 pieces and is
    // refused, because the form must come before "all".
    int next = 2;
    if (next < pieces.size() && pieces.at(next) != QLatin1String("all")) {
        bool known = false;
        for (const FormName &form : formNames) {
            if (pieces.at(next) == QLatin1String(form.name)) {
                result.form = form.form;
                known = true;
            }
        }
        if (!known)
            return false;
        ++next;
    }
    if (next < pieces.size()) {
        if (pieces.at(next) != QLatin1String("all"))
            return false;
        result.all = true;
        ++next;
    }
    return next == pieces.size();
}

// The returned pointer goes into the given list and holds while that list is alive and unchanged;
// it is null when no field has the name.
const RawField *lastField(const QVector<RawField> &fields, const QByteArray &name)
{
    for (int i = fields.size() - 1; i >= 0; --i) {
        if (sameName(fields.at(i), name))
            return &fields.at(i);
    }
    return nullptr;
}

void writeHeader(JsonWriter &json, const NodeFields &fields, const QByteArray &name, Form form, bool all,
                 bool &encodingProblem)
{
    // The header objects go first. The raw fields below serve nodes without objects, missing
    // fields and the forms or classes the objects can't give.
    if (fields.node && writeFromObjects(json, fields, name, form, all))
        return;
    if (!all) {
        const RawField *field = lastField(fields.raw, name);
        if (field)
            writeForm(json, field->value(), form, encodingProblem);
        else
            json.null();
        return;
    }
    // With "all" a missing header gives an empty array, whereas the single form above gives null.
    json.beginArray();
    for (const RawField &field : fields.raw) {
        if (sameName(field, name))
            writeForm(json, field.value(), form, encodingProblem);
    }
    json.endArray();
}

void writeHeaderProperty(JsonWriter &json, const NodeFields &fields, const HeaderProperty &property,
                         bool &encodingProblem)
{
    json.key(property.property);
    writeHeader(json, fields, property.name, property.form, property.all, encodingProblem);
}

void writeRawHeaders(JsonWriter &json, const QVector<RawField> &fields, bool &encodingProblem)
{
    // Fields keep their order in the block, and repeated names are each written.
    json.beginArray();
    for (const RawField &field : fields) {
        json.beginObject();
        json.key("name");
        encodingProblem |= !json.utf8Value(field.name, field.nameSize);
        json.key("value");
        encodingProblem |= !json.utf8Value(field.valueStart, field.valueSize);
        json.endObject();
    }
    json.endArray();
}

QByteArray unfolded(const QByteArray &value)
{
    if (!value.contains('\n') && !value.contains('\r'))
        return value.trimmed();
    QByteArray text;
    text.reserve(value.size());
    // Line end characters alone are removed; the blank that opens a folded line stays and keeps
    // the words apart.
    for (const char c : value) {
        if (c != '\n' && c != '\r')
            text.append(c);
    }
    return text.trimmed();
}

QDateTime dateOf(const QByteArray &value)
{
    const QByteArray text = unfolded(value);
    const char *cursor = text.constData();
    QDateTime result;
    // An invalid date is the sign of failure, which the date writers turn into null.
    if (!Velin::HeaderParsing::parseDateTime(cursor, text.constData() + text.size(), result, false))
        return QDateTime();
    return result;
}

QString dateText(const QDateTime &dateTime)
{
    // The buffer holds exactly the 25 characters and no terminator, so the length is passed along
    // when the string is made.
    char text[25];
    putDateTimeDigits(dateTime, text);
    const int offset = dateTime.offsetFromUtc();
    // The sign is written apart, so the minutes are counted without it. An offset of -12600
    // seconds gives 210 minutes: 210 / 600 is 0, 210 / 60 is 3 and the rest is 30, which reads
    // "-03:30". The modulo holds the hours to two digits.
    const int minutes = (offset < 0 ? -offset : offset) / 60 % (100 * 60);
    text[19] = offset < 0 ? '-' : '+';
    text[20] = char('0' + minutes / 600);
    text[21] = char('0' + minutes / 60 % 10);
    text[22] = ':';
    text[23] = char('0' + minutes % 60 / 10);
    text[24] = char('0' + minutes % 10);
    return QString::fromLatin1(text, 25);
}

QString utcDateText(const QDateTime &dateTime)
{
    char text[20];
    // The conversion comes before the digits are taken, as it can change the day: 01:30 at +02:00
    // becomes 23:30 of the day before.
    putDateTimeDigits(dateTime.toUTC(), text);
    text[19] = 'Z';
    return QString::fromLatin1(text, 20);
}

QDateTime receivedDate(const QByteArray &value)
{
    // The date follows the last semicolon, so earlier ones in the value do no harm. Without a
    // semicolon the result is an invalid date.
    const int semicolon = value.lastIndexOf(';');
    return semicolon < 0 ? QDateTime() : dateOf(value.mid(semicolon + 1));
}

} // namespace Jmap
} // namespace VelinTool
