#ifndef VELIN_TOOL_DISPLAY_H
#define VELIN_TOOL_DISPLAY_H

#include <QByteArray>
#include <QString>

// Text on its way to a terminal or a listing. Nothing printed by the tool
// carries a raw control character that a terminal would act on (a Subject
// with CR or ESC must not redraw the screen), and direction controls are
// balanced so that they cannot reorder what follows them on the line.
namespace VelinTool {
namespace Display {

// One line: C0 controls and DEL are written in caret notation ("^[" for
// ESC, "^M" for CR, "^?" for DEL), C1 controls, the line and paragraph
// separators and unpaired surrogates as "<U+0085>", a tab becomes a blank;
// then the direction controls are balanced.
QString oneLine(const QString &text);

// The same for text of several lines, such as a body shown on a terminal:
// LF and tab stay, and each line is balanced on its own.
QString lines(const QString &text);

// oneLine(text) in double quotes, with backslash and double quote escaped.
QString quoted(const QString &text);

// The terminal columns `text` takes: 0 for combining marks and format
// characters, 2 for East Asian wide and full-width characters, 1 otherwise.
// Meant for text that went through oneLine().
int columns(const QString &text);

// `text` cut to at most `width` columns (balanced again when cut) and padded
// with blanks to `width`, on the left with `alignRight`.
QString fitted(const QString &text, int width, bool alignRight);

// Bytes of no declared charset (file names, raw header blocks): UTF-8 when
// they are well-formed UTF-8, else ISO-8859-1 byte for byte.
QString fromBytes(const QByteArray &bytes);
bool isWellFormedUtf8(const QByteArray &bytes);

} // namespace Display
} // namespace VelinTool

#endif
