#ifndef VELIN_TOOL_SAFENAME_H
#define VELIN_TOOL_SAFENAME_H

#include <QByteArray>
#include <QString>

// File names for extracted parts. A name comes from the message, so from
// whoever wrote it; what it may do is limited here, once for every file the
// tool writes.
namespace VelinTool {
namespace SafeName {

// The longest name, in bytes, that file systems take.
constexpr int maxNameBytes = 255;

// The name under which a part is written, as UTF-8 bytes:
// - NUL, the other C0 controls, DEL, the C1 controls and the line and
//   paragraph separators become "_"; the direction and invisible controls
//   (U+061C, U+200B-U+200F, U+202A-U+202E, U+2060, U+2066-U+2069, U+FEFF)
//   go; nothing ends the name early;
// - only the last path component stays (after the last "/" or "\");
// - an empty name, "." and ".." become "part-<index>.<extension of type>";
// - a leading "-" or "." becomes "_";
// - with `windowsSafe`, the characters Windows reserves (< > : " | ? *)
//   become "_", a final dot or blank becomes "_" and a device name (CON,
//   PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, with any extension) gets a
//   leading "_";
// - the name is cut to maxNameBytes bytes at a character boundary, keeping
//   its extension.
QByteArray forPart(const QString &given, const QString &index, const QByteArray &mimeType,
                   bool windowsSafe);

// `name` with "-<n>" before its extension ("report-2.pdf"), cut to
// maxNameBytes as above.
QByteArray numbered(const QByteArray &name, int n);

} // namespace SafeName
} // namespace VelinTool

#endif
