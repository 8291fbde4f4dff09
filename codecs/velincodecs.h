#ifndef VELIN_CODECS_H
#define VELIN_CODECS_H

#include <QByteArray>
#include <QString>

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
QByteArray base64Decode(const QByteArray &in);

// Quoted-printable (RFC 2045). `useCRLF` selects CRLF for hard and soft line
// breaks; otherwise LF.
QByteArray quotedPrintableEncode(const QByteArray &in, bool useCRLF = true);
QByteArray quotedPrintableDecode(const QByteArray &in);

// Decodes the first uuencoded block ("begin" ... "end") found in `in`.
void uudecode(const QByteArray &in, QByteArray &out);
QByteArray uudecode(const QByteArray &in);

// Decodes RFC 2047 encoded words in `src`. `usedCS` (may be null) receives
// the charset of the encoded words decoded, or `defaultCS` when there were
// none. `options` is reserved and must be 0.
QString decodeRFC2047String(const QByteArray &src, QByteArray *usedCS,
                            const QByteArray &defaultCS = QByteArray(), int options = 0);

class Decoder
{
public:
    virtual ~Decoder();
    // Consumes [scursor, send) and writes into [dcursor, dend), advancing both.
    // Returns false when the output range was too small.
    virtual bool decode(const char *&scursor, const char *const send,
                        char *&dcursor, const char *const dend) = 0;
};

class Codec
{
public:
    // The codec of that name, or null. Known: "base64", "x-velin-rfc2231"
    // (RFC 2231 percent-decoding), "b"/"B" (RFC 2047 B), "q"/"Q" (RFC 2047 Q).
    static const Codec *codecForName(const char *name);
    static const Codec *codecForName(const QByteArray &name);

    virtual ~Codec();
    virtual int maxEncodedSizeFor(int insize, NewlineType newline = NewlineLF) const = 0;
    virtual int maxDecodedSizeFor(int insize, NewlineType newline = NewlineLF) const = 0;
    // A new decoder; the caller deletes it.
    virtual Decoder *makeDecoder(NewlineType newline = NewlineLF) const = 0;
    virtual const char *name() const = 0;
};

} // namespace VelinCodecs

#endif
