// The phrase-list and dot-atom headers: "Keywords" and "MIME-Version".
#include "headers_p.h"

#include "Velin/header_parsing.h"
#include "header_parsing_p.h"
#include "types_p.h"

namespace Velin {
namespace Headers {

namespace Generics {

// --- PhraseList -------------------------------------------------------------

PhraseList::PhraseList()
    : Structured(new PhraseListPrivate)
{
}

// Lets a derived class pass in its own record, which has to extend PhraseListPrivate because the
// methods here reach their state through that type.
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
    // Drops the kept raw field, so that the header is written from its values and not from the
    // bytes it was read from.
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
    // An empty list gives no bytes at all, not even the field name when that is asked for.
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
        // Each phrase is encoded on its own, which keeps the separators between them as plain ",
        // ".
        result += Types::phraseAs7BitString(d->phraseItems.at(i), d->headerCharset);
    }
    return result;
}

bool PhraseList::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(PhraseList);
    // Empties only the list: clear() would also drop the raw field through markChanged().
    d->phraseItems.clear();
    while (true) {
        HeaderParsing::eatCFWS(cursor, end, crlf);
        // Reaching the end here is success, so an empty field, or one of only blanks and comments,
        // gives an empty list.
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
            // Phrases read before the failure stay in the list.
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
    // Parsed into a local first, so that a failure leaves the previous value in place.
    QByteArray text;
    if (!HeaderParsing::parseDotAtom(cursor, end, text, crlf)) {
        return false;
    }
    d->dotAtomText = text;
    HeaderParsing::eatCFWS(cursor, end, crlf);
    // Trailing text is only warned about: "1.0 x" still gives "1.0" and returns true, with the
    // cursor left at "x".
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
