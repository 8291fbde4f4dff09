#include <Velin/util.h>

#include "ascii_p.h"
#include "util_p.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>

namespace Velin {

namespace {

// "=09" or "=20" at `p`: a quoted-printable tab or blank that opens a
// continuation line written by a quoted-printable encoder.
bool isEncodedBlankAt(const char *p, const char *end)
{
    return end - p >= 3 && p[0] == '='
        && ((p[1] == '0' && p[2] == '9') || (p[1] == '2' && p[2] == '0'));
}

// Code units of QByteArray and QString, seen alike by the quoting helpers.
inline uint unitOf(char c)
{
    return static_cast<unsigned char>(c);
}

inline uint unitOf(QChar c)
{
    return c.unicode();
}

template <typename Unit>
Unit asciiUnit(char c);

template <>
char asciiUnit<char>(char c)
{
    return c;
}

template <>
QChar asciiUnit<QChar>(char c)
{
    return QLatin1Char(c);
}

inline bool needsEscape(uint unit)
{
    return unit == '"' || unit == '\\';
}

template <typename Text>
void addQuotesTo(Text &text, bool forceQuotes)
{
    using Unit = typename Text::value_type;
    const Text &source = text;
    bool needsQuotes = false;
    int escapes = 0;
    for (const Unit unit : source) {
        needsQuotes = needsQuotes || Ascii::phraseSpecialChars.containsUnit(unitOf(unit));
        escapes += needsEscape(unitOf(unit));
    }
    // A character that needs escaping is itself special, so an unquoted
    // text never needs escapes.
    if (!needsQuotes && !forceQuotes)
        return;
    Text quoted;
    quoted.reserve(source.size() + escapes + 2);
    quoted.append(asciiUnit<Unit>('"'));
    for (const Unit unit : source) {
        if (needsEscape(unitOf(unit)))
            quoted.append(asciiUnit<Unit>('\\'));
        quoted.append(unit);
    }
    quoted.append(asciiUnit<Unit>('"'));
    text = quoted;
}

template <typename Text>
void removeQuotesFrom(Text &text)
{
    auto *data = text.data();
    const int size = text.size();
    int kept = 0;
    bool inQuotes = false;
    for (int i = 0; i < size; ++i) {
        const uint unit = unitOf(data[i]);
        if (unit == '"') {
            inQuotes = !inQuotes;
            continue;
        }
        // Inside quotes a backslash keeps the next character as it is.
        if (inQuotes && unit == '\\' && ++i == size)
            break;
        data[kept++] = data[i];
    }
    text.truncate(kept);
}

QByteArray replaceEveryLF(const QByteArray &text, int lfCount)
{
    QByteArray result;
    result.reserve(text.size() + lfCount);
    for (const char c : text) {
        if (c == '\n')
            result.append('\r');
        result.append(c);
    }
    return result;
}

} // namespace

// ---- Line ends ----

QByteArray CRLFtoLF(const QByteArray &text)
{
    int pair = text.indexOf("\r\n");
    if (pair < 0)
        return text;
    QByteArray result;
    result.reserve(text.size());
    int copyFrom = 0;
    for (; pair >= 0; pair = text.indexOf("\r\n", copyFrom)) {
        result.append(text.constData() + copyFrom, pair - copyFrom);
        result.append('\n');
        copyFrom = pair + 2;
    }
    result.append(text.constData() + copyFrom, text.size() - copyFrom);
    return result;
}

QByteArray CRLFtoLF(const char *text)
{
    return CRLFtoLF(QByteArray(text));
}

QByteArray CRtoLF(const QByteArray &text)
{
    const int cr = text.indexOf('\r');
    if (cr < 0)
        return text;
    if (cr + 1 < text.size() && text.at(cr + 1) == '\n')
        return text;
    QByteArray result = text;
    return result.replace('\r', '\n');
}

QByteArray CRtoLF(const char *text)
{
    return CRtoLF(QByteArray(text));
}

QByteArray LFtoCRLF(const QByteArray &text)
{
    const int lf = text.indexOf('\n');
    if (lf < 0)
        return text;
    if (lf > 0 && text.at(lf - 1) == '\r')
        return text;
    return replaceEveryLF(text, text.count('\n'));
}

// ---- Folding ----

namespace {

// Whether folding may break the line before the blank at `pos`: unfolding
// takes all white space on either side of a line break for one blank, so
// only a single blank between two other bytes comes back as it was. (An LF
// before the blank is an existing fold.)
bool isBreakableBlank(const char *data, int pos, int size)
{
    return data[pos] == ' ' && pos > 0 && pos + 1 < size
        && !Ascii::spaceChars.contains(data[pos - 1]) && !Ascii::spaceChars.contains(data[pos + 1]);
}

} // namespace

QByteArray foldHeader(const QByteArray &field)
{
    constexpr int maxLineLength = 78;
    constexpr int noBreak = -1;

    const int size = field.size();
    if (size <= maxLineLength)
        return field;
    const int colon = field.indexOf(':');
    if (colon < 0 || colon == size - 1)
        return field;

    const char *const data = field.constData();
    // A break goes before a blank, which then begins the continuation line.
    // The place after the colon is a break point only when a blank stands
    // there: a line break without a blank after it would end the field.
    const int afterColon = colon + 1;
    int lastBlank = isBreakableBlank(data, afterColon, size) ? afterColon : noBreak;
    int preferredBreak = lastBlank; // a blank after a comma or semicolon
    int lineStart = 0;
    bool inQuotes = false;
    bool escaped = false;

    QByteArray folded;
    int copied = 0; // bytes of `field` already in `folded`
    for (int pos = afterColon;;) {
        if (pos - lineStart > maxLineLength && lastBlank != noBreak) {
            const int breakAt = preferredBreak != noBreak ? preferredBreak : lastBlank;
            if (copied == 0)
                folded.reserve(size + size / maxLineLength + 2);
            folded.append(data + copied, breakAt - copied).append('\n');
            copied = breakAt;
            lineStart = breakAt;
            preferredBreak = noBreak;
            if (lastBlank <= breakAt)
                lastBlank = noBreak;
            continue;
        }
        if (pos == size)
            break;
        const char c = data[pos];
        const char before = data[pos - 1];
        if (c == '\n') {
            // A line break already there starts a new count.
            lastBlank = noBreak;
            preferredBreak = noBreak;
            lineStart = pos + 1;
        } else if (!escaped && isBreakableBlank(data, pos, size)) {
            lastBlank = pos;
            if ((before == ',' || before == ';') && !inQuotes)
                preferredBreak = pos;
        }
        if (c == '"')
            inQuotes = escaped ? inQuotes : !inQuotes;
        escaped = c == '\\' ? !escaped : false;
        ++pos;
    }
    if (copied == 0)
        return field;
    folded.append(data + copied, size - copied);
    return folded;
}

QByteArray unfoldHeader(const QByteArray &text)
{
    return unfoldHeader(text.constData(), size_t(text.size()));
}

QByteArray unfoldHeader(const char *text, size_t length)
{
    QByteArray result;
    if (length == 0)
        return result;
    result.reserve(int(length));
    const char *const end = text + length;
    const char *copyFrom = text;
    while (copyFrom < end) {
        const char *const lf = Ascii::findByte(copyFrom, end, '\n');
        if (!lf)
            break;
        // copyFrom never stands on white space after the first fold, so the
        // backward move cannot pass it.
        const char *foldBegin = lf;
        while (foldBegin > copyFrom && Ascii::spaceChars.contains(foldBegin[-1]))
            --foldBegin;
        const char *foldEnd = lf + 1;
        if (isEncodedBlankAt(foldEnd, end) && end - foldEnd > 3)
            foldEnd += 3;
        while (foldEnd < end && Ascii::spaceChars.contains(*foldEnd))
            ++foldEnd;
        result.append(copyFrom, int(foldBegin - copyFrom));
        if (foldBegin != copyFrom && foldEnd != end)
            result.append(' ');
        copyFrom = foldEnd;
    }
    result.append(copyFrom, int(end - copyFrom));
    return result;
}

// ---- Field values ----

int findValueEnd(const QByteArray &source, int &valueStart, bool *folded)
{
    if (folded)
        *folded = false;
    if (valueStart < 0)
        return -1;
    const int size = source.size();
    const int last = size - 1;
    if (valueStart > last)
        return size;
    const char *const data = source.constData();
    const char *const end = data + size;

    // The value may begin on a continuation line right after the colon: one
    // that opens with a blank, or with a quoted-printable blank that more
    // text follows, as any later continuation line may.
    if (data[valueStart] == '\n' && valueStart + 1 < last) {
        const char *const next = data + valueStart + 1;
        if (Ascii::isBlank(*next))
            valueStart += 2;
        else if (isEncodedBlankAt(next, end) && end - next > 3)
            valueStart += 4;
    }
    if (data[valueStart] == '\n')
        return valueStart;

    const char *lf = Ascii::findByte(data + valueStart, end, '\n');
    while (lf && lf != data + last) {
        const char *const next = lf + 1;
        if (!Ascii::isBlank(*next) && !isEncodedBlankAt(next, end))
            break;
        if (folded)
            *folded = true;
        lf = Ascii::findByte(next, end, '\n');
    }
    return lf ? int(lf - data) : size;
}

int locateHeaderField(const QByteArray &block, const QByteArray &name)
{
    const char *const begin = block.constData();
    const char *const end = begin + block.size();
    const int nameSize = name.size();
    const auto fieldStartsAt = [&](const char *p) {
        return end - p > nameSize && Ascii::equalIgnoringCase(p, name.constData(), size_t(nameSize))
            && p[nameSize] == ':';
    };
    if (fieldStartsAt(begin))
        return 0;
    for (const char *lf = Ascii::findByte(begin, end, '\n'); lf;
         lf = Ascii::findByte(lf + 1, end, '\n')) {
        if (fieldStartsAt(lf + 1))
            return int(lf + 1 - begin);
    }
    return -1;
}

QByteArray extractHeader(const QByteArray &block, const QByteArray &name)
{
    if (block.isEmpty())
        return QByteArray();
    const int fieldStart = locateHeaderField(block, name);
    if (fieldStart < 0)
        return QByteArray();
    int valueStart = fieldStart + name.size() + 1;
    if (valueStart < block.size() && block.at(valueStart) == ' ')
        ++valueStart;
    bool folded = false;
    const int valueEnd = findValueEnd(block, valueStart, &folded);
    if (!folded)
        return block.mid(valueStart, valueEnd - valueStart);
    if (valueEnd <= valueStart)
        return QByteArray();
    return unfoldHeader(block.constData() + valueStart, size_t(valueEnd - valueStart));
}

// ---- Quoting ----

void addQuotes(QByteArray &text, bool forceQuotes)
{
    addQuotesTo(text, forceQuotes);
}

void addQuotes(QString &text, bool forceQuotes)
{
    addQuotesTo(text, forceQuotes);
}

void removeQuotes(QByteArray &text)
{
    removeQuotesFrom(text);
}

void removeQuotes(QString &text)
{
    removeQuotesFrom(text);
}

bool isUsAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0x7F)
            return false;
    }
    return true;
}

// ---- Unique tokens ----

QByteArray makeUniqueToken()
{
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr int alphabetSize = sizeof(alphabet) - 1; // 61: there is no 'w'
    // The system source is seeded by the operating system and safe to share
    // between threads, so boundaries cannot be predicted from one run to the next.
    QRandomGenerator *const random = QRandomGenerator::system();
    const auto draw = [random] { return random->bounded(32768); };

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 divisor = 1 + qint64(1000.0 * draw() / 32768.0);
    const quint32 number = quint32(QCoreApplication::applicationPid() + now / divisor);

    QByteArray token = QByteArray::number(number);
    token.reserve(token.size() + 11);
    token.append('.');
    for (int i = 0; i < 10; ++i)
        token.append(alphabet[int(double(alphabetSize) * draw() / 32768.0)]);
    return token;
}

QByteArray multiPartBoundary()
{
    return QByteArrayLiteral("nextPart") + makeUniqueToken();
}

} // namespace Velin
