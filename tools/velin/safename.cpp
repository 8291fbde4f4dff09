#include "safename.h"

#include "parts.h"

#include <algorithm>

namespace VelinTool {
namespace SafeName {

namespace {

// An extension longer than this is taken as part of the name.
constexpr int maxExtensionBytes = 32;

bool isControl(uint c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Characters that change the direction of what follows or show nothing.
bool isInvisible(uint c)
{
    return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
        || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool isWindowsReserved(QChar c)
{
    switch (c.unicode()) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
        return true;
    default:
        return false;
    }
}

QString withoutControls(const QString &given)
{
    QString out;
    out.reserve(given.size());
    for (int i = 0; i < given.size(); ++i) {
        const QChar c = given.at(i);
        if (c.isHighSurrogate() && i + 1 < given.size() && given.at(i + 1).isLowSurrogate()) {
            out += c;
            out += given.at(++i);
        } else if (c.isSurrogate() || isControl(c.unicode())) {
            out += QLatin1Char('_');
        } else if (!isInvisible(c.unicode())) {
            out += c;
        }
    }
    return out;
}

QString lastComponent(const QString &name)
{
    const int slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(slash + 1);
}

bool isDeviceName(const QString &name)
{
    // Windows takes "CON.txt" and "con .tar.gz" for the device too.
    QString stem = name.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    static const char *const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char *device : devices) {
        if (stem == QLatin1String(device))
            return true;
    }
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))) {
        const QChar digit = stem.at(3);
        // Windows also reserves COM and LPT with a superscript one, two or three.
        return (digit >= QLatin1Char('0') && digit <= QLatin1Char('9')) || digit == QChar(0x00B9)
            || digit == QChar(0x00B2) || digit == QChar(0x00B3);
    }
    return false;
}

QString windowsSafe(QString name)
{
    for (QChar &c : name) {
        if (isWindowsReserved(c))
            c = QLatin1Char('_');
    }
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name[name.size() - 1] = QLatin1Char('_');
    if (isDeviceName(name))
        name.prepend(QLatin1Char('_'));
    return name;
}

// Where the extension of a UTF-8 name begins (at its dot), or its size.
int extensionStart(const QByteArray &name)
{
    const int dot = name.lastIndexOf('.');
    return dot > 0 && name.size() - dot <= maxExtensionBytes ? dot : name.size();
}

// The first `bytes` bytes of `text`, ending at a character boundary.
QByteArray cutAtCharacter(const QByteArray &text, int bytes)
{
    if (text.size() <= bytes)
        return text;
    while (bytes > 0 && (static_cast<unsigned char>(text.at(bytes)) & 0xC0) == 0x80)
        --bytes;
    return text.left(bytes);
}

// `stem` + `suffix` + `extension`, the stem cut so that all fit.
QByteArray assembled(const QByteArray &stem, const QByteArray &suffix, const QByteArray &extension)
{
    const int room = maxNameBytes - suffix.size() - extension.size();
    return cutAtCharacter(stem, room) + suffix + extension;
}

} // namespace

QByteArray forPart(const QString &given, const QString &index, const QByteArray &mimeType,
                   bool windows)
{
    QString name = lastComponent(withoutControls(given));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("part-%1.%2").arg(index, QString::fromLatin1(Parts::extensionFor(mimeType)));
    if (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    if (windows)
        name = windowsSafe(name);
    QByteArray bytes = name.toUtf8();
    if (bytes.size() > maxNameBytes) {
        const int dot = extensionStart(bytes);
        bytes = assembled(bytes.left(dot), QByteArray(), bytes.mid(dot));
        // A cut may leave a dot or blank at the end, which Windows drops.
        if (windows && (bytes.endsWith('.') || bytes.endsWith(' ')))
            bytes[bytes.size() - 1] = '_';
    }
    return bytes;
}

QByteArray numbered(const QByteArray &name, int n)
{
    const int dot = extensionStart(name);
    return assembled(name.left(dot), '-' + QByteArray::number(n), name.mid(dot));
}

} // namespace SafeName
} // namespace VelinTool
