#ifndef VELIN_HEADER_PARSING_H
#define VELIN_HEADER_PARSING_H

#include "velin_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QFlags>
#include <QMap>
#include <QPair>
#include <QString>

// The grammar of structured header fields (RFC 2822, with the token grammar
// of RFC 2045 and the encodings of RFC 2047 and RFC 2231).
//
// Every scanner function takes a cursor `cursor` that it advances past what
// it consumed, the end `end` of the range (nothing at or after it is read)
// and, for most functions, `crlf`, telling whether the text's line breaks
// are CR LF. Results come back through a bool and out-parameters.
namespace Velin {
namespace Headers {
class Base;
}

namespace HeaderParsing {

// ---------------------------------------------------------------------------
// Encoded words (RFC 2047)
// ---------------------------------------------------------------------------

// Decodes one encoded word "=?charset?encoding?text?=". On entry `cursor` is
// on the "?" that follows the "=". On success `cursor` is past the closing
// "?=", `result` holds the text and `language` the RFC 2231 language suffix
// of the charset field (empty when there is none). `charsetUsed` receives the
// canonical name of the charset the word names, or of `defaultCharset` when
// the word names none or `forceCharset` is set.
VELIN_EXPORT bool parseEncodedWord(const char *&cursor, const char *const end, QString &result,
                                   QByteArray &language, QByteArray &charsetUsed,
                                   const QByteArray &defaultCharset, bool forceCharset);

// ---------------------------------------------------------------------------
// Lexical scanner
// ---------------------------------------------------------------------------

enum ParseTokenFlag {
    NoTokenFlags = 0,
    // Bytes 0x80 to 0xFF count as token characters (each one is logged).
    AcceptEightBit = 1,
    // "/" counts as a token character, so that "text/plain" is one token.
    AcceptSlash = 2,
};
Q_DECLARE_FLAGS(ParseTokenFlags, ParseTokenFlag)

// Skips blanks, line breaks and (nested) comments. Stops on the "(" of a
// comment that is not closed.
VELIN_EXPORT void eatCFWS(const char *&cursor, const char *const end, bool crlf);

// Reads a comment; `cursor` is just after its "(". With `saveText` the text
// without the outermost parentheses is appended to `result`.
VELIN_EXPORT bool parseComment(const char *&cursor, const char *const end, QString &result,
                               bool crlf, bool saveText);

// Reads delimited text (quoted strings, comments, domain literals) up to
// `closeChar` or `openChar` and appends it, unfolded and unescaped, to
// `result`; `cursor` is just after the opening delimiter and ends just
// after the delimiter that stopped the text.
VELIN_EXPORT bool parseGenericQuotedString(const char *&cursor, const char *const end,
                                           QString &result, bool crlf, char openChar,
                                           char closeChar);

// Reads an RFC 2822 atom; with `allowEightBit` bytes 0x80 to 0xFF belong to
// it too. The pair form gives the range inside the caller's text.
VELIN_EXPORT bool parseAtom(const char *&cursor, const char *const end,
                            QPair<const char *, int> &result, bool allowEightBit);
VELIN_EXPORT bool parseAtom(const char *&cursor, const char *const end, QByteArray &result,
                            bool allowEightBit);

// Reads an RFC 2045 token. The pair form gives the range inside the
// caller's text.
VELIN_EXPORT bool parseToken(const char *&cursor, const char *const end,
                             QPair<const char *, int> &result, ParseTokenFlags flags);
VELIN_EXPORT bool parseToken(const char *&cursor, const char *const end, QByteArray &result,
                             ParseTokenFlags flags);

// Reads a dot-atom (after blanks and comments) and appends it to `result`.
// A dot that no atom follows is left unread.
VELIN_EXPORT bool parseDotAtom(const char *&cursor, const char *const end, QByteArray &result,
                               bool crlf);

// Reads a phrase (atoms, quoted strings and encoded words, with blanks and
// comments between them) and appends it to `result`, the words joined by
// one blank. `cursor` is on the first character of the phrase.
VELIN_EXPORT bool parsePhrase(const char *&cursor, const char *const end, QString &result,
                              bool crlf);

// ---------------------------------------------------------------------------
// Parameter lists (RFC 2045, RFC 2231)
// ---------------------------------------------------------------------------

// Reads "; attribute=value" pairs into `result` (lower-case attribute names,
// decoded values), joining RFC 2231 continuations and decoding RFC 2231 and
// RFC 2047 values. `charset` receives the charset of the last RFC 2231 or
// RFC 2047 value decoded. Fails, leaving `result` and `charset` as they
// were, when something other than an attribute followed by "=" is met.
VELIN_EXPORT bool parseParameterListWithCharset(const char *&cursor, const char *const end,
                                                QMap<QString, QString> &result,
                                                QByteArray &charset, bool crlf);
VELIN_EXPORT bool parseParameterList(const char *&cursor, const char *const end,
                                     QMap<QString, QString> &result, bool crlf);

// ---------------------------------------------------------------------------
// Header blocks
// ---------------------------------------------------------------------------

// Splits the bytes of one entity (LF line ends) at its first empty line:
// `header` gets the header block with the LF that ends its last line,
// `body` what follows the empty line. Content that starts with LF has no
// header block; content without an empty line is all header block. Both
// outputs are emptied first.
VELIN_EXPORT void extractHeaderAndBody(const QByteArray &content, QByteArray &header,
                                       QByteArray &body);

// Reads the first field of `head` into a new header object, which the
// caller owns, and removes the field with its LF from `head`. Returns null
// and empties `head` when `head` holds no colon.
VELIN_EXPORT Headers::Base *extractFirstHeader(QByteArray &head);

// ---------------------------------------------------------------------------
// Date and time (RFC 2822 section 3.3, with the obsolete forms of section
// 4.3, the month before the day and the asctime() layout)
// ---------------------------------------------------------------------------

// Reads a run of decimal digits (no sign, no blanks) into `value` and
// returns how many there were; 0 leaves `cursor` where it was and `value` 0.
// Every digit is read; a number too large for an int gives INT_MAX.
VELIN_EXPORT int parseDigits(const char *&cursor, const char *const end, int &value);

// Reads a clock time "hh:mm" or "hh:mm:ss" and the zone after it: "+hhmm",
// "-hhmm", "+hh:mm", a zone name (RFC 822 names, the military letters and a
// few common ones) or nothing (end of range, or the year of the asctime()
// layout). `secondsEastOfUtc` is 0 and `zoneKnown` false for "-0000", a
// missing or unknown zone, and an offset beyond 23:59 (the last two are
// logged).
VELIN_EXPORT bool parseTime(const char *&cursor, const char *const end, int &hour, int &minute,
                            int &second, long &secondsEastOfUtc, bool &zoneKnown, bool crlf);

// Reads a date-time such as "Mon, 21 Dec 2026 10:30:00 +0100", also
// "Dec 21, 2026 10:30:00 EST", "Mon Dec 21 10:30:00 2026" and a date alone
// (midnight at offset 0). A year below 1000 counts from 2000 when it is
// below 50 and from 1900 otherwise; years outside 1900 to 9999 fail.
// `result` is a date-time at a fixed offset from UTC, invalid when this
// fails.
VELIN_EXPORT bool parseDateTime(const char *&cursor, const char *const end, QDateTime &result,
                                bool crlf);

// Reads the numeric layout "dd/MM/yy HH:mm:ss" as local time in the years
// 2000 to 2099. `cursor` stays on the start of that text.
VELIN_EXPORT bool parseQDateTime(const char *&cursor, const char *const end, QDateTime &result,
                                 bool crlf);

} // namespace HeaderParsing
} // namespace Velin

Q_DECLARE_OPERATORS_FOR_FLAGS(Velin::HeaderParsing::ParseTokenFlags)

// ===========================================================================
// Addresses (RFC 2822 section 3.4 with the obsolete forms of section 4.4;
// UTF-8 local parts and domains as RFC 6532 allows them)
// ===========================================================================

#include "types.h"

#include <QStringList>
#include <QVector>

namespace Velin {
namespace HeaderParsing {

// Reads a domain after blanks and comments: a host name (a trailing dot is
// kept) or a domain literal, which keeps its brackets. Nothing in a domain
// literal is decoded as an RFC 2047 word.
VELIN_EXPORT bool parseDomain(const char *&cursor, const char *const end, QString &result,
                              bool crlf);

// Reads an obsolete source route ("@relay1,@relay2:") up to and including
// its colon; with `save` each domain (and an empty string for each empty
// element) is appended to `result`.
VELIN_EXPORT bool parseObsRoute(const char *&cursor, const char *const end, QStringList &result,
                                bool crlf, bool save);

// Reads local-part "@" domain, with blanks and comments allowed between
// their elements. A quoted local part is unquoted but not decoded. `result`
// is written only on success.
VELIN_EXPORT bool parseAddrSpec(const char *&cursor, const char *const end,
                                Types::AddrSpec &result, bool crlf);

// Reads "<" addr-spec ">", skipping an obsolete source route. `result` is
// written only on success; "<>" fails.
VELIN_EXPORT bool parseAngleAddr(const char *&cursor, const char *const end,
                                 Types::AddrSpec &result, bool crlf);

// Reads a mailbox: a phrase and an angle address, an angle address alone or
// a bare addr-spec; without a phrase a comment after the address is the
// display name. A bare addr-spec that an angle address follows (no comma
// between them) is the start of that mailbox's display name, as other
// readers take it.
VELIN_EXPORT bool parseMailbox(const char *&cursor, const char *const end,
                               Types::Mailbox &result, bool crlf);

// Reads display-name ":" mailboxes ";"; the name and the members go into
// `result` as they are read.
VELIN_EXPORT bool parseGroup(const char *&cursor, const char *const end, Types::Address &result,
                             bool crlf);

// Reads a mailbox (into `result` with an empty display name) or a group.
VELIN_EXPORT bool parseAddress(const char *&cursor, const char *const end,
                               Types::Address &result, bool crlf);

// Reads addresses up to `end` and appends them to `result`. Empty elements
// are skipped and a missing comma is tolerated, except before an element
// that starts with "@". On failure the addresses read before the broken one
// stay appended.
VELIN_EXPORT bool parseAddressList(const char *&cursor, const char *const end,
                                   QVector<Types::Address> &result, bool crlf);

} // namespace HeaderParsing
} // namespace Velin

#endif
