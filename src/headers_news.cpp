// The news headers: "Control", "Lines", "Newsgroups" and "Followup-To".
#include "headers_p.h"

#include "Velin/header_parsing.h"
#include "ascii_p.h"
#include "encoding_p.h"
#include "header_parsing_p.h"

namespace Velin {
namespace Headers {

namespace {

// What ends the command word of a control message: white space as the C
// locale knows it (vertical tab and form feed included); 8-bit bytes are
// part of the word.
constexpr Ascii::ByteSet commandWordEnds = Ascii::spaceChars;

// What ends a group name: the white space that eatCFWS skips, and the comma
// between names. Any other byte, vertical tab and form feed included,
// belongs to the name, so every name read after eatCFWS takes at least one
// byte unless a comma follows at once.
constexpr Ascii::ByteSet groupNameEnds = Ascii::whiteSpaceChars | Ascii::ByteSet::of(",");

// The bytes from `cursor` up to the first of `ends` or `end`.
QByteArray readUpTo(const char *&cursor, const char *const end, const Ascii::ByteSet &ends)
{
    const char *const start = cursor;
    while (cursor != end && !ends.contains(static_cast<unsigned char>(*cursor))) {
        ++cursor;
    }
    return QByteArray(start, int(cursor - start));
}

} // namespace

// --- Control ----------------------------------------------------------------

Control::Control()
    : Generics::Structured(new ControlPrivate)
{
}

Control::~Control() = default;

VELIN_DEFINE_HEADER_TYPE(Control, "Control")

QByteArray Control::controlType() const
{
    Q_D(const Control);
    return d->controlName;
}

QByteArray Control::parameter() const
{
    Q_D(const Control);
    return d->controlArgument;
}

bool Control::isCancel() const
{
    Q_D(const Control);
    return d->controlName.size() == 6 && Ascii::equalIgnoringCase(d->controlName.constData(), "cancel", 6);
}

void Control::setCancel(const QByteArray &identifier)
{
    Q_D(Control);
    d->controlName = QByteArrayLiteral("cancel");
    d->controlArgument = identifier;
    d->markChanged();
}

void Control::clear()
{
    Q_D(Control);
    d->controlName.clear();
    d->controlArgument.clear();
    d->markChanged();
}

bool Control::isEmpty() const
{
    Q_D(const Control);
    return d->controlName.isEmpty();
}

QByteArray Control::as7BitString(bool withFieldName) const
{
    Q_D(const Control);
    if (isEmpty()) {
        return QByteArray();
    }
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    result += d->controlName;
    if (!d->controlArgument.isEmpty()) {
        result += ' ';
        result += d->controlArgument;
    }
    return result;
}

bool Control::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(Control);
    clear();
    HeaderParsing::eatCFWS(cursor, end, crlf);
    if (cursor == end) {
        return false;
    }
    d->controlName = readUpTo(cursor, end, commandWordEnds);
    HeaderParsing::eatCFWS(cursor, end, crlf);
    // The argument is kept as it stands, trailing blanks and comments too.
    d->controlArgument = QByteArray(cursor, int(end - cursor));
    cursor = end;
    return true;
}

// --- Lines ------------------------------------------------------------------

Lines::Lines()
    : Generics::Structured(new LinesPrivate)
{
}

Lines::~Lines() = default;

VELIN_DEFINE_HEADER_TYPE(Lines, "Lines")

int Lines::numberOfLines() const
{
    Q_D(const Lines);
    return d->lineCount;
}

void Lines::setNumberOfLines(int n)
{
    Q_D(Lines);
    d->lineCount = n;
    d->markChanged();
}

void Lines::clear()
{
    Q_D(Lines);
    d->lineCount = -1;
    d->markChanged();
}

bool Lines::isEmpty() const
{
    Q_D(const Lines);
    return d->lineCount == -1;
}

QString Lines::asUnicodeString() const
{
    Q_D(const Lines);
    return isEmpty() ? QString() : QString::number(d->lineCount);
}

QByteArray Lines::as7BitString(bool withFieldName) const
{
    Q_D(const Lines);
    if (isEmpty()) {
        return QByteArray();
    }
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    result += QByteArray::number(d->lineCount);
    return result;
}

bool Lines::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(Lines);
    HeaderParsing::eatCFWS(cursor, end, crlf);
    // A count too large for an int is taken as INT_MAX.
    bool overflowed = false;
    if (HeaderParsing::parseDigits(cursor, end, d->lineCount, overflowed) == 0) {
        clear();
        return false;
    }
    // Anything after the number is ignored.
    return true;
}

// --- Newsgroups -------------------------------------------------------------

Newsgroups::Newsgroups()
    : Generics::Structured(new NewsgroupsPrivate)
{
}

Newsgroups::~Newsgroups() = default;

VELIN_DEFINE_HEADER_TYPE(Newsgroups, "Newsgroups")

QVector<QByteArray> Newsgroups::groups() const
{
    Q_D(const Newsgroups);
    return d->groupNames;
}

void Newsgroups::setGroups(const QVector<QByteArray> &groups)
{
    Q_D(Newsgroups);
    d->groupNames = groups;
    d->markChanged();
}

bool Newsgroups::isCrossposted() const
{
    Q_D(const Newsgroups);
    return d->groupNames.size() > 1;
}

void Newsgroups::clear()
{
    Q_D(Newsgroups);
    d->groupNames.clear();
    d->markChanged();
}

bool Newsgroups::isEmpty() const
{
    Q_D(const Newsgroups);
    return d->groupNames.isEmpty();
}

void Newsgroups::fromUnicodeString(const QString &s, const QByteArray &b)
{
    Q_UNUSED(b)
    Q_D(Newsgroups);
    from7BitString(s.toUtf8());
    d->headerCharset = internCharsetName(QByteArrayLiteral("UTF-8"));
}

QString Newsgroups::asUnicodeString() const
{
    return QString::fromUtf8(as7BitString(false));
}

QByteArray Newsgroups::as7BitString(bool withFieldName) const
{
    Q_D(const Newsgroups);
    if (isEmpty()) {
        return QByteArray();
    }
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    for (int i = 0; i < d->groupNames.size(); ++i) {
        if (i > 0) {
            result += ',';
        }
        result += d->groupNames.at(i);
    }
    return result;
}

namespace {

// Skips white space and comments between group names. A comment that is not
// closed runs to the end of the field, so after one only white space is
// skipped: looking for its end again from every "(" after it would take time
// that grows with the square of the field's length.
class GroupSeparatorSkipper
{
public:
    GroupSeparatorSkipper(const char *const end, bool crlf)
        : m_end(end)
        , m_crlf(crlf)
    {
    }

    void skip(const char *&cursor)
    {
        if (m_unclosedCommentSeen) {
            while (cursor != m_end && Ascii::isWhiteSpace(*cursor)) {
                ++cursor;
            }
            return;
        }
        HeaderParsing::eatCFWS(cursor, m_end, m_crlf);
        m_unclosedCommentSeen = cursor != m_end && *cursor == '(';
    }

private:
    const char *const m_end;
    const bool m_crlf;
    bool m_unclosedCommentSeen = false;
};

} // namespace

bool Newsgroups::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(Newsgroups);
    clear();
    GroupSeparatorSkipper separator(end, crlf);
    while (true) {
        separator.skip(cursor);
        if (cursor != end && *cursor == ',') {
            ++cursor;
            separator.skip(cursor);
        }
        if (cursor == end) {
            return true;
        }
        // Either a comma was stepped over above, or this byte starts a name:
        // the skipper leaves none of the bytes that end one.
        d->groupNames.append(readUpTo(cursor, end, groupNameEnds));
    }
}

// --- Named headers ----------------------------------------------------------

VELIN_DEFINE_NAMED_HEADER(FollowUpTo, "Followup-To")

} // namespace Headers
} // namespace Velin
