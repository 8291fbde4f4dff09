// The phrase-list and dot-atom headers: "Keywords" and "MIME-Version".
#include "headers_p.h"

#include "Velin/header_parsing.h"
#include "Velin/util.h"
#include "ascii_p.h"
#include "encoding_p.h"
#include "header_parsing_p.h"

namespace Velin {
namespace Headers {

namespace {

// ---------------------------------------------------------------------------
// Writing a phrase that reads back as itself
// ---------------------------------------------------------------------------

// Whether the phrase reader takes `phrase` back as it stands: atoms
// separated by single blanks. "=" is left out, as it could start an
// encoded word.
bool isPlainPhrase(const QString &phrase)
{
    bool afterBlank = true;
    for (const QChar c : phrase) {
        if (c == QLatin1Char(' ')) {
            if (afterBlank) {
                return false;
            }
            afterBlank = true;
        } else if (c != QLatin1Char('=') && Ascii::atextChars.containsUnit(c.unicode())) {
            afterBlank = false;
        } else {
            return false;
        }
    }
    return !afterBlank;
}

// `text` (US-ASCII) as a quoted string. A backslash goes before the quote,
// the backslash and the "=" of "=?": the reader decodes encoded words in
// quoted strings too.
QByteArray quoted(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        const bool wordStart = c == '=' && i + 1 < bytes.size() && bytes.at(i + 1) == '?';
        if (c == '"' || c == '\\' || wordStart) {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

QByteArray plainOrQuoted(const QString &text)
{
    return isPlainPhrase(text) ? text.toLatin1() : quoted(text);
}

// Control characters other than TAB cannot stand in 7-bit header text, not
// even quoted (line breaks would be unfolded); an encoded word carries them.
bool holdsControl(const QString &text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char('\t') && Ascii::controlChars.containsUnit(c.unicode())) {
            return true;
        }
    }
    return false;
}

// A phrase that needs encoded words. With the address specials and "="
// encoded, the encoder leaves only atoms before the first and after the last
// encoded word, each part set apart from the words by one blank; a part
// whose spacing would not read back (blanks at its ends or doubled, tabs) is
// quoted. The reader puts one blank between a quoted string and an encoded
// word, so even an empty quoted string keeps a blank at the phrase's ends.
QByteArray encodedPhrase(const QString &phrase, const QByteArray &charset)
{
    const QByteArray words = encodeHeaderWords(phrase, charset, true);
    const int first = words.indexOf("=?");
    if (first < 0) {
        return words;
    }
    // The plain part after the words holds no "=".
    const int encodedEnd = words.lastIndexOf("?=") + 2;
    QByteArray out;
    if (first > 0) {
        // words[first - 1] is the blank before the first encoded word.
        out += plainOrQuoted(QString::fromLatin1(words.constData(), first - 1));
        out += ' ';
    }
    out += words.mid(first, encodedEnd - first);
    if (encodedEnd < words.size()) {
        // words[encodedEnd] is the blank after the last one.
        out += ' ';
        out += plainOrQuoted(QString::fromLatin1(words.constData() + encodedEnd + 1,
                                                 words.size() - encodedEnd - 1));
    }
    return out;
}

// One phrase of a phrase list as 7-bit text that reads back as `phrase`,
// commas inside it included.
QByteArray writtenPhrase(const QString &phrase, const QByteArray &charset)
{
    if (isUsAscii(phrase) && !holdsControl(phrase)) {
        return plainOrQuoted(phrase);
    }
    return encodedPhrase(phrase, charset);
}

} // namespace

namespace Generics {

// --- PhraseList -------------------------------------------------------------

PhraseList::PhraseList()
    : Structured(new PhraseListPrivate)
{
}

PhraseList::PhraseList(PhraseListPrivate *record)
    : Structured(record)
{
}

PhraseList::~PhraseList() = default;

QStringList PhraseList::phrases() const
{
    Q_D(const PhraseList);
    return d->phraseItems;
}

void PhraseList::clear()
{
    Q_D(PhraseList);
    d->phraseItems.clear();
    d->markChanged();
}

bool PhraseList::isEmpty() const
{
    Q_D(const PhraseList);
    return d->phraseItems.isEmpty();
}

QString PhraseList::asUnicodeString() const
{
    Q_D(const PhraseList);
    return d->phraseItems.join(QLatin1String(", "));
}

QByteArray PhraseList::as7BitString(bool withFieldName) const
{
    Q_D(const PhraseList);
    if (isEmpty()) {
        return QByteArray();
    }
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    for (int i = 0; i < d->phraseItems.size(); ++i) {
        if (i > 0) {
            result += ", ";
        }
        result += writtenPhrase(d->phraseItems.at(i), d->headerCharset);
    }
    return result;
}

bool PhraseList::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(PhraseList);
    d->phraseItems.clear();
    while (true) {
        HeaderParsing::eatCFWS(cursor, end, crlf);
        if (cursor == end) {
            return true;
        }
        // Empty elements ("a,,b") are skipped.
        if (*cursor == ',') {
            ++cursor;
            continue;
        }
        QString phrase;
        if (!HeaderParsing::parsePhrase(cursor, end, phrase, crlf)) {
            return false;
        }
        d->phraseItems.append(phrase);
    }
}

// --- DotAtom ----------------------------------------------------------------

DotAtom::DotAtom()
    : Structured(new DotAtomPrivate)
{
}

DotAtom::DotAtom(DotAtomPrivate *record)
    : Structured(record)
{
}

DotAtom::~DotAtom() = default;

void DotAtom::clear()
{
    Q_D(DotAtom);
    d->dotAtomText.clear();
    d->markChanged();
}

bool DotAtom::isEmpty() const
{
    Q_D(const DotAtom);
    return d->dotAtomText.isEmpty();
}

QString DotAtom::asUnicodeString() const
{
    Q_D(const DotAtom);
    return QString::fromLatin1(d->dotAtomText);
}

QByteArray DotAtom::as7BitString(bool withFieldName) const
{
    Q_D(const DotAtom);
    if (isEmpty()) {
        return QByteArray();
    }
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    result += d->dotAtomText;
    return result;
}

bool DotAtom::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(DotAtom);
    QByteArray text;
    if (!HeaderParsing::parseDotAtom(cursor, end, text, crlf)) {
        return false;
    }
    d->dotAtomText = text;
    HeaderParsing::eatCFWS(cursor, end, crlf);
    if (cursor != end) {
        HeaderParsing::tokenizerWarning(
            "trailing garbage after dot-atom in header allowing only a single dot-atom!");
    }
    return true;
}

} // namespace Generics

// --- Named headers ----------------------------------------------------------

VELIN_DEFINE_NAMED_HEADER(Keywords, "Keywords")
VELIN_DEFINE_NAMED_HEADER(MIMEVersion, "MIME-Version")

} // namespace Headers
} // namespace Velin
