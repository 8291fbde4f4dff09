#ifndef VELIN_PARSERS_NONMIME_P_H
#define VELIN_PARSERS_NONMIME_P_H

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

namespace Velin {

class Content;

namespace Parser {

// Finds files carried the pre-MIME ways in a text body: uuencoded blocks
// ("begin" ... "end") and yEnc blocks ("=ybegin" ... "=yend"), with the text
// around them. Both look for their blocks at line starts only, read the body
// once (time and memory linear in its size) and stop at the first block that
// fails their tests; that block and everything after it stay text. The body
// is read in place: it must stay unchanged until scan() returns, and only
// plainText() refers to it afterwards, when no file was found.
class NonMimeParser
{
public:
    explicit NonMimeParser(const QByteArray &input);
    virtual ~NonMimeParser();

    // Looks for the files; true when one was found. Called once.
    virtual bool scan() = 0;

    // The input without the blocks of the files found, in order; the input
    // itself when there is none.
    const QByteArray &plainText() const { return m_plainText; }
    // Per file, in order: its bytes (for uuencode the block as it stands,
    // from its "begin" line to its "end" line; for yEnc the decoded file),
    // its name (empty when the block names none) and the MIME type guessed
    // from the name.
    const QVector<QByteArray> &payloads() const { return m_payloads; }
    const QVector<QByteArray> &fileNames() const { return m_fileNames; }
    const QVector<QByteArray> &contentTypes() const { return m_contentTypes; }
    // The number of this part of a split file and the number of parts; -1
    // when not known.
    int partNumber() const { return m_partNumber; }
    int partTotal() const { return m_partTotal; }
    // The input is one part of a file split over several messages.
    bool isPartOfSplitFile() const { return m_partNumber >= 0 && m_partTotal >= 0 && m_partTotal != 1; }

    // Hand the text and the files over without a copy; the parser keeps
    // empty arrays.
    QByteArray takePlainText();
    QByteArray takePayload(int index);

protected:
    void addFile(const QByteArray &name, const QByteArray &payload);
    // Appends the input from `rest` on to the text; whether a file was
    // found, as scan() returns it.
    bool finishPlainText(int rest);
    void setPart(qint64 number, qint64 total);

    QByteArray m_input;
    QByteArray m_plainText;

private:
    QVector<QByteArray> m_payloads;
    QVector<QByteArray> m_fileNames;
    QVector<QByteArray> m_contentTypes;
    int m_partNumber = -1;
    int m_partTotal = -1;
};

// Uuencoded files. A block is a "begin" line (three mode digits or more and
// the file name), data lines and an "end" line. Data lines are the lines
// that begin with "M" and hold only the uuencode characters 0x20-0x60 (a CR
// before the LF aside); a block holds at least one and at most ten other
// lines. Only the first block may lack its "begin" or "end" line, when it
// is a piece of a split file: then it needs 15 data lines and a Subject
// that numbers the part ("3/7").
class UUEncoded : public NonMimeParser
{
public:
    // `subject` is the text of the message's Subject field (decoded, in
    // UTF-8), null when there is none.
    UUEncoded(const QByteArray &input, const QByteArray &subject);

    bool scan() override;

private:
    // The numbers of "3/7" in the Subject; false when it has none.
    bool partInSubject(qint64 &number, qint64 &total) const;
    bool readPartFromSubject();

    QByteArray m_subject;
};

// yEnc files. A block is an "=ybegin " line (with "line", "size" and "name",
// for a part also "part" and maybe "total"), for a part an "=ypart" line
// (with "begin" and "end"), the encoded lines and a trailer line ("=y" at a
// line start, with the "size" of the data). Declared sizes are checked
// against each other and against the input before any is used, so that no
// declared number sizes an allocation beyond what the input could hold.
class YENCEncoded : public NonMimeParser
{
public:
    explicit YENCEncoded(const QByteArray &input);

    bool scan() override;
};

// The MIME type that the extension of a file name suggests;
// "application/octet-stream" for an unknown or no extension.
QByteArray guessMimeTypeFromFileName(const QByteArray &name);

// Reads the numeric yEnc parameter `key` ("size", "line", ...) from the
// first "key=" in [begin, end): its value runs to the next blank, tab, CR or
// LF, after its last "="; it must start with a digit, and reads as 0 when
// anything but digits follows. Values too large for 64 bits saturate. False,
// with `value` untouched, when the key is missing or its value is no number.
bool readYencParameter(const char *begin, const char *end, const char *key, qint64 &value);

// Whether a line of `body` is a uuencode begin line, a uuencoded data line
// or a yEnc begin line, as the scans above take them. Without one neither
// scan finds a file (a uuencoded block, with or without its begin and end
// lines, needs data lines; a yEnc block its begin line), so a body can be
// passed over after one look at its line starts.
bool mayHoldEncodedFiles(const QByteArray &body);
// The same for the body of `node`, as the conversions below read it.
bool mayHoldEncodedFiles(Content *node);

// The conversion of a text body, as parsing calls it, into a "multipart/
// mixed" node of the text and the files (or a "message/partial" node when
// the body is one piece of a split file). True when the body was taken
// over; the node's head is left to the caller.
bool convertUuencodedBody(Content *node);
bool convertYencBody(Content *node);

// Whether the body of `node` is held as it goes on the wire, without a
// transfer encoding to undo: no Content-Transfer-Encoding, or 7bit, 8bit or
// binary. Only such bodies are looked at for files.
bool hasUntransformedBody(Content *node);

} // namespace Parser
} // namespace Velin

#endif
