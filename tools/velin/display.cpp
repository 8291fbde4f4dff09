/*
 * Turns arbitrary text into something that can be printed on a terminal, and measures it in
 * terminal columns. Text goes through escaped(), which replaces control characters and broken
 * surrogates, and then through Velin::balanceBidiState(), because direction controls pass the
 * escaping unchanged. Measuring and cutting work on code points, not UTF-16 units, so a surrogate
 * pair is never split. Raw bytes enter through fromBytes(), whose result is not escaped yet and
 * must still pass oneLine() or lines() before it is shown.
 */
#include "display.h"

#include <Velin/bidi.h>


namespace VelinTool {
namespace Display {

namespace {

enum class Keep { Nothing, LineBreaks };

bool isHighSurrogate(ushort u)
{
    return (u & 0xFC00) == 0xD800;
}

bool isLowSurrogate(ushort u)
{
    return (u & 0xFC00) == 0xDC00;
}

// What a terminal acts on or breaks a line at, besides the C0 controls.
bool isOtherControl(ushort u)
{
    return u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

// Lets escaped() return ordinary text without building a copy. It has to flag every unit that
// escaped() would change; one missed here would reach the terminal raw. A tab counts under
// Keep::Nothing, since it becomes a blank there.
bool needsEscaping(const QString &text, Keep keep)
{
    const ushort *const units = text.utf16();
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const ushort u = units[i];
        if (u < 0x20) {
            if (keep == Keep::LineBreaks && (u == '\n' || u == '\t'))
                continue;
            return true;
        }
        if (isOtherControl(u))
            return true;
        if (isHighSurrogate(u)) {
            if (i + 1 == size || !isLowSurrogate(units[i + 1]))
                return true;
            // Steps over the low half, which would otherwise be taken for an unpaired one.
            ++i;
        } else if (isLowSurrogate(u)) {
            return true;
        }
    }
    return false;
}

void appendCodePoint(QString &out, ushort u)
{
    // Padded to four hex digits: 0x9B gives "<U+009B>". toUpper() is there for the digits.
    out += QStringLiteral("<U+%1>").arg(u, 4, 16, QLatin1Char('0')).toUpper();
}

QString escaped(const QString &text, Keep keep)
{
    if (!needsEscaping(text, keep))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    const ushort *const units = text.utf16();
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const ushort u = units[i];
        // Tab and LF are tested before the general C0 case, which would turn them into "^I" and
        // "^J". An LF under Keep::Nothing does go there, so a single line stays single.
        if (u == '\t') {
            out += keep == Keep::LineBreaks ? QLatin1Char('\t') : QLatin1Char(' ');
        } else if (u == '\n' && keep == Keep::LineBreaks) {
            out += QLatin1Char('\n');
        } else if (u < 0x20) {
            out += QLatin1Char('^');
            // Caret notation adds 0x40: ESC is 0x1B, and 0x5B is "[".
            out += QLatin1Char(char(u + 0x40));
        } else if (u == 0x7F) {
            // Has to come before isOtherControl(), which also matches 0x7F and would give
            // "<U+007F>".
            out += QLatin1String("^?");
        } else if (isOtherControl(u)) {
            appendCodePoint(out, u);
        } else if (isHighSurrogate(u) && i + 1 < size && isLowSurrogate(units[i + 1])) {
            out += QChar(u);
            out += QChar(units[++i]);
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            appendCodePoint(out, u);
        } else {
            out += QChar(u);
        }
    }
    return out;
}

// East Asian wide and full-width blocks, as terminals draw them.
bool isWide(uint c)
{
    return (c >= 0x1100 && c <= 0x115F) || c == 0x2329 || c == 0x232A
        || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE19)
        || (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F)
        || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The category is looked at before the width, so a combining mark inside a wide block, such as
// U+302A, still takes 0 columns. A Hangul syllable spelt with separate letters adds up to 2 + 0 +
// 0, the same as its precomposed form.
int codePointColumns(uint c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    if (c >= 0x1160 && c <= 0x11FF) // Hangul medial vowels and final consonants join
        return 0;
    return isWide(c) ? 2 : 1;
}

// The code point at `i` and the number of UTF-16 units it takes.
uint codePointAt(const QString &text, int i, int &units)
{
    const ushort u = text.at(i).unicode();
    if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text.at(i + 1).unicode())) {
        units = 2;
        return QChar::surrogateToUcs4(u, text.at(i + 1).unicode());
    }
    // An unpaired surrogate is returned as it is. The count is at least 1, so loops that step by
    // it always move on.
    units = 1;
    return u;
}

} // namespace

QString oneLine(const QString &text)
{
    return Velin::balanceBidiState(escaped(text, Keep::Nothing));
}

QString lines(const QString &text)
{
    const QString safe = escaped(text, Keep::LineBreaks);
    QString out;
    out.reserve(safe.size());
    int start = 0;
    while (start < safe.size()) {
        int lf = safe.indexOf(QLatin1Char('\n'), start);
        const int end = lf < 0 ? safe.size() : lf;
        // The LF is kept out of the balanced piece, so that whatever balancing adds stays on the
        // line it belongs to.
        out += Velin::balanceBidiState(safe.mid(start, end - start));
        // The last line had no LF and gets none; text that ends in LF leaves the loop through its
        // condition instead.
        if (lf < 0)
            break;
        out += QLatin1Char('\n');
        start = lf + 1;
    }
    return out;
}

QString quoted(const QString &text)
{
    QString inner = oneLine(text);
    // Backslashes go first. In the other order the backslash put before a quote would itself be
    // doubled, and the quote would end the string early.
    inner.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    inner.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

int columns(const QString &text)
{
    int total = 0;
    for (int i = 0, units = 1; i < text.size(); i += units)
        total += codePointColumns(codePointAt(text, i, units));
    return total;
}

QString fitted(const QString &text, int width, bool alignRight)
{
    int used = 0;
    int cut = text.size();
    for (int i = 0, units = 1; i < text.size(); i += units) {
        const int w = codePointColumns(codePointAt(text, i, units));
        // Three wide characters in a width of 5: two take 4, the third would make 6, so the cut
        // falls before it and one blank fills up. Marks of width 0 pass even when the width is
        // used up, and so stay with their base character.
        if (used + w > width) {
            cut = i;
            break;
        }
        used += w;
    }
    // Cutting can drop the control that closes a direction run, hence the second balancing.
    // Direction controls count as 0 columns, so `used` still holds.
    const QString kept = cut < text.size() ? Velin::balanceBidiState(text.left(cut)) : text;
    const QString padding(width - used, QLatin1Char(' '));
    return alignRight ? padding + kept : kept + padding;
}

bool isWellFormedUtf8(const QByteArray &bytes)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const unsigned char *const end = s + bytes.size();
    while (s != end) {
        if (*s < 0x80) {
            ++s;
            continue;
        }
        int follow;
        uint min;
        uint c;
        if ((*s & 0xE0) == 0xC0) {
            follow = 1, min = 0x80, c = *s & 0x1F;
        } else if ((*s & 0xF0) == 0xE0) {
            follow = 2, min = 0x800, c = *s & 0x0F;
        } else if ((*s & 0xF8) == 0xF0) {
            follow = 3, min = 0x10000, c = *s & 0x07;
        } else {
            return false;
        }
        // The lead byte and its `follow` bytes must all lie before `end`; a sequence cut off by
        // the end of the data is malformed.
        if (end - s <= follow)
            return false;
        for (int k = 1; k <= follow; ++k) {
            if ((s[k] & 0xC0) != 0x80)
                return false;
            // For C3 A9, c starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
            c = (c << 6) | (s[k] & 0x3F);
        }
        // `min` refuses overlong forms: C0 80 decodes to 0, below 0x80. Lead bytes F5 to F7 pass
        // the mask above and are caught here by their value.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        s += follow + 1;
    }
    return true;
}

QString fromBytes(const QByteArray &bytes)
{
    return isWellFormedUtf8(bytes) ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

} // namespace Display
} // namespace VelinTool
