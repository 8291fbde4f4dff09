// Encoded words (RFC 2047): one "=?charset?encoding?text?=" decoded.
#include "encoding_p.h"
#include "header_parsing_p.h"

#include <textcodec_p.h>
#include <velincodecs.h>

#include <QTextCodec>

namespace Velin {
namespace HeaderParsing {

namespace {

void warnPrematureEncodedWord()
{
    tokenizerWarning("Premature end of EncodedWord");
}

// Finds the "?=" that closes the encoded text starting at `cursor`; leaves
// `cursor` after it and gives the end of the text in `textEnd`.
//
// A "=?" inside the text starts another encoded word, so this one has no
// end of its own. Stopping there keeps the callers linear: they try a word
// at every "=?", and without this each try would scan to the end of the
// range.
bool findEncodedTextEnd(const char *&cursor, const char *const end, const char *&textEnd)
{
    const char *const textStart = cursor;
    while (true) {
        const char *const question = Ascii::findByte(cursor, end, '?');
        if (!question) {
            cursor = end;
            warnPrematureEncodedWord();
            return false;
        }
        cursor = question + 1;
        if (cursor == end) {
            warnPrematureEncodedWord();
            return false;
        }
        if (*cursor == '=') {
            textEnd = question;
            ++cursor;
            return true;
        }
        if (question != textStart && question[-1] == '=') {
            warnPrematureEncodedWord();
            return false;
        }
        // Lenient: a "?" inside the text stays part of it.
        tokenizerWarning("Stray '?' in q-encoded word, ignoring this.");
    }
}

} // namespace

bool readEncodedWord(const char *&cursor, const char *const end, EncodedWordBytes &word,
                     const QByteArray &defaultCharset, bool forceCharset)
{
    if (cursor == end || *cursor != '?')
        return false;
    ++cursor;

    // charset ["*" language] "?"
    const char *const charsetEnd = Ascii::findByte(cursor, end, '?');
    if (!charsetEnd) {
        cursor = end;
        warnPrematureEncodedWord();
        return false;
    }
    const char *const star = Ascii::findByte(cursor, charsetEnd, '*');
    const QByteArray charset(cursor, int((star ? star : charsetEnd) - cursor));
    const QByteArray wordLanguage = star ? QByteArray(star + 1, int(charsetEnd - star - 1))
                                         : QByteArray();
    cursor = charsetEnd + 1;

    // encoding "?"
    const char *const encodingEnd = Ascii::findByte(cursor, end, '?');
    if (!encodingEnd) {
        cursor = end;
        warnPrematureEncodedWord();
        return false;
    }
    const QByteArray encoding(cursor, int(encodingEnd - cursor));
    cursor = encodingEnd + 1;

    // encoded-text "?="
    const char *const textStart = cursor;
    const char *textEnd = nullptr;
    if (!findEncodedTextEnd(cursor, end, textEnd))
        return false;

    const VelinCodecs::Codec *const codec = VelinCodecs::Codec::codecForName(encoding);
    if (!codec) {
        tokenizerWarning("unknown Encoding: \"", encoding, "\"");
        return false;
    }
    // Other codec names than "B" and "Q" are a leniency; their text is not checked.
    if (encoding.size() == 1 && !VelinCodecs::isWellFormedWordText(encoding.at(0), textStart, textEnd))
        return false;

    // The charset the word names is reported even when Qt does not know it;
    // the text is then read as ISO-8859-1, which needs no codec, rather than
    // rejected.
    const QByteArray &name = (!forceCharset && !charset.isEmpty()) ? charset : defaultCharset;
    word.codec = VelinCodecs::textCodecForName(name);
    word.charsetUsed = internCharsetName(name);
    if (!runDecoder(*codec, textStart, textEnd, word.bytes)) {
        tokenizerWarning(codec->name(), "codec lies about its maxDecodedSizeFor(",
                         int(textEnd - textStart), ")\nresult may be truncated");
    }
    word.language = wordLanguage;
    return true;
}

bool parseEncodedWord(const char *&cursor, const char *const end, QString &result,
                      QByteArray &language, QByteArray &charsetUsed,
                      const QByteArray &defaultCharset, bool forceCharset)
{
    EncodedWordBytes word;
    if (!readEncodedWord(cursor, end, word, defaultCharset, forceCharset))
        return false;
    QString text;
    VelinCodecs::EncodedWordText converter;
    converter.bytesFor(word.codec, text) = word.bytes;
    converter.flush(text);
    result = text;
    language = word.language;
    charsetUsed = word.charsetUsed;
    return true;
}

} // namespace HeaderParsing
} // namespace Velin
