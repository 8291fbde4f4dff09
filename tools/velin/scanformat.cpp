/*
 * Turns a format string into a list of fields and prints one line per message from it. The work
 * has two stages: render() writes the line with a one-byte marker wherever the message number
 * belongs, and appendNumbered() later copies that line and puts the number in. Both walk the field
 * list that parse() builds, so parse() has to succeed first and the list must not change between
 * the two stages. Field text is made printable before it is padded or cut, so widths apply to what
 * is shown.
 */
#include "scanformat.h"

#include "display.h"
#include "messageinfo.h"

#include <Velin/content.h>
#include <Velin/util.h>

#include <cstring>

namespace VelinTool {

namespace {

// Stands where the message number goes; escaped text never holds it.
const char numberMarker = '\x01';

// Letters that parse() accepts. Apart from "n", which render() handles itself, each needs a case
// in fieldText(); a letter added only here would parse and then print as empty text.
const char knownCodes[] = "ndDftcsiapzF";

// The Message-ID as the header object writes it; a field that holds no
// identifier the grammar reads (no angle brackets) is shown as it stands.
QString messageIdText(Velin::Content *message)
{
    const QString parsed = MessageInfo::fieldText(message, "Message-ID").trimmed();
    if (!parsed.isEmpty())
        return parsed;
    return QString::fromUtf8(Velin::extractHeader(message->head(), "Message-ID")).trimmed();
}

// Counts the nodes without children, by recursion. A node that holds one leaf and one container of
// two leaves gives 3; a message with no parts counts as 1.
int leafCount(Velin::Content *node)
{
    const QVector<Velin::Content *> parts = node->contents();
    if (parts.isEmpty())
        return 1;
    int count = 0;
    for (Velin::Content *part : parts)
        count += leafCount(part);
    return count;
}

// Numbers are padded to their width, never cut.
bool isNumber(QChar code)
{
    return code == QLatin1Char('n') || code == QLatin1Char('p') || code == QLatin1Char('z');
}

QString withWidth(const QString &text, int width, bool alignRight, QChar code)
{
    if (width <= 0 || (isNumber(code) && text.size() >= width))
        return text;
    return Display::fitted(text, width, alignRight);
}

// Appends `number` as withWidth() pads it: digits are one column each, so
// the padding is the blanks that the digits leave of the width.
void appendNumber(QByteArray &out, qint64 number, int width, bool alignRight)
{
    char digits[24];
    char *const end = digits + sizeof digits;
    char *start = end;
    const bool negative = number < 0;
    // Negating in unsigned arithmetic keeps the lowest qint64 value defined, where -number would
    // overflow.
    quint64 value = negative ? 0 - quint64(number) : quint64(number);
    // The digits are written backwards from the end of the buffer. Testing after the first digit
    // makes 0 print as "0".
    do {
        *--start = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative)
        *--start = '-';
    const int length = int(end - start);
    const int padding = width > length ? width - length : 0;
    if (alignRight)
        out.append(padding, ' ');
    out.append(start, length);
    if (!alignRight)
        out.append(padding, ' ');
}

// The civil date of a day counted from 1970-01-01 (proleptic Gregorian).
void civilDate(qint64 days, qint64 &year, int &month, int &day)
{
    // Moves day 0 to 0000-03-01. With years that start in March, the leap day is the last day of a
    // year and the month lengths follow one formula. Day 0 of the input becomes 719468: era 4, day
    // 135080 of the era, year 369, day 306 of that year, month index 10, hence 1970-01-01.
    days += 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so negative days are
    // shifted first to round down, which keeps dayOfEra from 0 to 146096.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February close a March-based year, so they belong to the next civil year.
    year = yearOfEra + era * 400 + (month <= 2);
}

// "yyyy-mm-dd" or "yyyy-mm-dd hh:mm" at the date's own offset. Worked out
// here: QDateTime::toString goes through Qt's calendar registry, whose first
// use is not safe on several threads at once in Qt 5.15 (it gives an empty
// string now and then).
QString dateText(const QDateTime &date, bool withTime)
{
    if (!date.isValid())
        return QString();
    const qint64 seconds = date.toSecsSinceEpoch() + date.offsetFromUtc();
    // Rounds down for times before 1970 as well: -1 second gives day -1 and second 86399, so 23:59
    // on 1969-12-31.
    const qint64 days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const qint64 secondOfDay = seconds - days * 86400;
    qint64 year;
    int month;
    int day;
    civilDate(days, year, month, day);
    const QLatin1Char zero('0');
    QString text = QStringLiteral("%1-%2-%3").arg(year, 4, 10, zero).arg(month, 2, 10, zero).arg(day, 2, 10, zero);
    if (withTime)
        text += QStringLiteral(" %1:%2").arg(secondOfDay / 3600, 2, 10, zero).arg(secondOfDay / 60 % 60, 2, 10, zero);
    return text;
}

} // namespace

QString ScanFormat::defaultFormat()
{
    return QStringLiteral("%5n  %-10d %a %-20f  %s");
}

// Literal text is collected until a code or the end of the format flushes it into a field of its
// own. On failure m_fields keeps what was read before the error, so the object should not be used
// for rendering then.
bool ScanFormat::parse(const QString &format, QString &error)
{
    m_fields.clear();
    m_needsBody = false;
    QString literal;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            literal += c;
            continue;
        }
        Field field;
        int j = i + 1;
        if (j < format.size() && format.at(j) == QLatin1Char('-')) {
            ++j;
        } else {
            field.alignRight = true;
        }
        const int digitsStart = j;
        // At most four digits are taken as the width; in "%12345n" the "5" is then read as the
        // code and rejected. No digits give width 0.
        while (j < format.size() && format.at(j).isDigit() && j - digitsStart < 4)
            ++j;
        field.width = format.mid(digitsStart, j - digitsStart).toInt();
        if (j == format.size()) {
            error = QStringLiteral("the format ends in the middle of a code");
            return false;
        }
        const QChar code = format.at(j);
        if (code == QLatin1Char('%')) {
            literal += code;
            // The loop's own increment steps past the code letter. A width before "%%" is dropped.
            i = j;
            continue;
        }
        if (code.unicode() > 0x7F || !std::strchr(knownCodes, char(code.unicode()))) {
            error = QStringLiteral("unknown format code \"%%%1\"").arg(code);
            return false;
        }
        if (!literal.isEmpty()) {
            // A tab in the format stays; every other control is escaped.
            Field text;
            text.literal = Display::lines(literal).replace(QLatin1Char('\n'), QLatin1String("^J"));
            m_fields.append(text);
            literal.clear();
        }
        field.code = code;
        // Only these two codes look at the parts of the message; the others make do with the
        // header, the size or the label.
        m_needsBody = m_needsBody || code == QLatin1Char('a') || code == QLatin1Char('p');
        m_fields.append(field);
        i = j;
    }
    // Text after the last code has no later code to flush it.
    if (!literal.isEmpty()) {
        Field text;
        text.literal = Display::lines(literal).replace(QLatin1Char('\n'), QLatin1String("^J"));
        m_fields.append(text);
    }
    return true;
}

// Gives the raw text of a field; render() escapes and pads it.
QString ScanFormat::fieldText(const Field &field, Velin::Content *message, const QString &label,
                              qint64 size) const
{
    switch (field.code.unicode()) {
    case 'd':
        return dateText(MessageInfo::date(message), false);
    case 'D':
        return dateText(MessageInfo::date(message), true);
    case 'f':
        return MessageInfo::sender(message);
    case 't':
        return MessageInfo::fieldTexts(message, "To").join(QLatin1String(", "));
    case 'c':
        return MessageInfo::fieldTexts(message, "Cc").join(QLatin1String(", "));
    case 's':
        return MessageInfo::fieldText(message, "Subject");
    case 'i':
        return messageIdText(message);
    case 'a':
        // A blank rather than empty text, so the column keeps its place even without a width.
        return MessageInfo::hasAttachment(message) ? QStringLiteral("@") : QStringLiteral(" ");
    case 'p':
        return QString::number(leafCount(message));
    case 'z':
        return QString::number(size);
    case 'F':
        return label;
    default:
        return QString();
    }
}

void ScanFormat::render(Velin::Content *message, const QString &label, qint64 size, QByteArray &out) const
{
    QString line;
    for (const Field &field : m_fields) {
        if (field.code.isNull()) {
            line += field.literal;
        } else if (field.code == QLatin1Char('n')) {
            // The width of %n is left to appendNumbered(), since the padding depends on the
            // number. The marker stays a single byte in UTF-8 and is part of no longer sequence,
            // so a byte search finds it.
            line += QLatin1Char(numberMarker);
        } else {
            const QString text = Display::oneLine(fieldText(field, message, label, size));
            line += withWidth(text, field.width, field.alignRight, field.code);
        }
    }
    out += line.toUtf8();
    out += '\n';
}

// `line` must come from render() with the same parsed format, because the field search has no end
// check of its own. With "%n:%3n" and number 7 the result is "7:  7".
void ScanFormat::appendNumbered(QByteArray &out, const char *line, int size, qint64 number) const
{
    const char *const end = line + size;
    int field = 0;
    while (const char *marker = static_cast<const char *>(std::memchr(line, numberMarker, size_t(end - line)))) {
        out.append(line, int(marker - line));
        // The n-th marker stands for the n-th %n of the format.
        while (m_fields[field].code != QLatin1Char('n'))
            ++field;
        const Field &spec = m_fields[field++];
        appendNumber(out, number, spec.width, spec.alignRight);
        line = marker + 1;
    }
    out.append(line, int(end - line));
}

} // namespace VelinTool
