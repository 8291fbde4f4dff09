#ifndef VELIN_CODECS_H
#define VELIN_CODECS_H

#include <QByteArray>
#include <QString>

class QTextCodec;

// Transfer encodings (Base64, quoted-printable, uuencode), RFC 2047 string
// decoding, and a small registry of codecs by name with size estimates and
// decoder objects that work over cursor ranges.
namespace VelinCodecs {

enum NewlineType {
    NewlineLF,
    NewlineCRLF,
};

// Base64 of `in`; with `insertLFs` the output is broken into lines of 76
// characters with LF (no LF after the last line).
QByteArray base64Encode(const QByteArray &in, bool insertLFs = false);
void base64Encode(const QByteArray &in, QByteArray &out, bool insertLFs = false);
// Decodes Base64, skipping line breaks and every byte outside the alphabet.
// The first "=" ends the data; a final group without padding still decodes.
QByteArray base64Decode(const QByteArray &in);

// Quoted-printable (RFC 2045). Each LF of `in` is a hard line break, written
// as CRLF with `useCRLF` and as LF otherwise (soft breaks likewise); a CR is
// encoded like any other control byte, so binary data survives.
QByteArray quotedPrintableEncode(const QByteArray &in, bool useCRLF = true);
// Decodes "=XX" in either case, removes soft line breaks ("=" before LF or
// CR LF, or at the very end) and blanks before a line break; malformed
// escapes stay as they stand.
QByteArray quotedPrintableDecode(const QByteArray &in);

// Decodes the first uuencoded block ("begin" ... "end") found in `in`. Without
// a "begin" line, the first run of lines that are plainly uuencoded data.
void uudecode(const QByteArray &in, QByteArray &out);
QByteArray uudecode(const QByteArray &in);

// Decodes RFC 2047 encoded words in `src`; white space between two encoded
// words is dropped and adjacent words are joined as EncodedWordText does.
// Words naming a charset Qt does not know are read as ISO-8859-1, words with
// a language but no charset ("=?*en?q?x?=") in `defaultCS`; malformed words,
// those whose text isWellFormedWordText refuses among them, stay as text. Text outside words is read as UTF-8 when it is valid
// UTF-8 and in `defaultCS` (ISO-8859-1 when empty or unknown) otherwise.
// `usedCS` (may be null) receives the upper-cased charset of the last word
// decoded, or `defaultCS` when there was none. `options` is reserved (0).
QString decodeRFC2047String(const QByteArray &src, QByteArray *usedCS,
                            const QByteArray &defaultCS = QByteArray(), int options = 0);
// The same for the `size` bytes at `src`.
QString decodeRFC2047String(const char *src, int size, QByteArray *usedCS,
                            const QByteArray &defaultCS, int options = 0);

// Whether [begin, end) can be the text of an RFC 2047 word in `encoding`
// ('B' or 'Q', either case; any other encoding is not checked). B: Base64
// characters, then at most two "=", and not one character past a whole
// group of four; Q: every "=" starts a two-digit hex escape and no byte is
// a control character. Blanks (left where a word was folded) and, in Q,
// 8-bit bytes are let through. The decoders read anything; this tells a
// word from text that only looks like one.
bool isWellFormedWordText(char encoding, const char *begin, const char *end);

// Whether `codec` (may be null) is of a stateful charset, one that switches
// between character sets with escape sequences or shifts: the ISO-2022
// family (ISO-2022-JP, -KR, -CN, ...), HZ and UTF-7.
bool isStatefulCharset(QTextCodec *codec);

// Text put together from encoded words that stand next to each other. The
// decoded bytes of adjacent words in one charset are converted together, so
// that a character split across two words decodes whole. A word in a
// stateful charset (the ISO-2022 family, HZ, UTF-7) ends in the initial
// state and is converted on its own: joined, the escape sequence that ends
// one word and the one that starts the next read as an error.
class EncodedWordText
{
public:
    // The buffer that the next word's decoded bytes are to be appended to,
    // in `codec` (null: ISO-8859-1). Bytes pending in another charset, or
    // in a stateful one, are converted and appended to `out` first.
    QByteArray &bytesFor(QTextCodec *codec, QString &out);
    // Converts the pending bytes and appends the text to `out`.
    void flush(QString &out);

private:
    QByteArray m_bytes;
    QTextCodec *m_codec = nullptr;
    bool m_stateful = false;
};

class Decoder
{
public:
    virtual ~Decoder();
    // Consumes [scursor, send) and writes into [dcursor, dend), advancing both.
    // Returns false when the output range was too small; the cursors then
    // stand where decoding stopped and nothing was written at or past dend.
    virtual bool decode(const char *&scursor, const char *const send,
                        char *&dcursor, const char *const dend) = 0;
};

class Codec
{
public:
    // The codec of that name, or null. Known: "base64" and "x-velin-rfc2231"
    // (RFC 2231 percent-decoding) in any case, "b"/"B" (RFC 2047 B) and
    // "q"/"Q" (RFC 2047 Q). Codecs live as long as the process; never delete one.
    static const Codec *codecForName(const char *name);
    static const Codec *codecForName(const QByteArray &name);

    virtual ~Codec();
    // Size estimates never fall short of the real size (clamped to INT_MAX).
    virtual int maxEncodedSizeFor(int insize, NewlineType newline = NewlineLF) const = 0;
    virtual int maxDecodedSizeFor(int insize, NewlineType newline = NewlineLF) const = 0;
    // A new decoder; the caller deletes it.
    virtual Decoder *makeDecoder(NewlineType newline = NewlineLF) const = 0;
    virtual const char *name() const = 0;
};

} // namespace VelinCodecs

#endif
