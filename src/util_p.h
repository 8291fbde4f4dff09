#ifndef VELIN_UTIL_P_H
#define VELIN_UTIL_P_H

#include <QByteArray>

#include <cstddef>

namespace Velin {

// The entry of `table` that `matches` accepts, else `make()`: values that
// many fields carry are shared instead of made for each field.
template <typename Value, size_t Count, typename Matches, typename Make>
Value sharedOrMade(const Value (&table)[Count], Matches &&matches, Make &&make)
{
    for (const Value &value : table) {
        if (matches(value))
            return value;
    }
    return make();
}

// A token for boundaries and message identifiers: a decimal number, a full
// stop and ten letters or digits, drawn from the system's secure random source.
QByteArray makeUniqueToken();

// Where the value of a header field ends in `source`. `valueStart` is the
// position after the colon (and after one blank); it is moved past an LF and
// one blank or tab, or an LF and a quoted-printable blank ("=09", "=20") that
// more text follows, when the value begins on a continuation line. Returns the
// position of the LF that ends the field, the size of `source` when no LF
// ends it, or -1 for a negative start. `*folded` (when given) tells whether
// the value spans continuation lines.
int findValueEnd(const QByteArray &source, int &valueStart, bool *folded);

// The position where the field `name` (followed directly by a colon, ASCII
// case ignored) begins in a header block: at its start or after an LF. -1
// when there is no such field.
int locateHeaderField(const QByteArray &block, const QByteArray &name);

} // namespace Velin

#endif
