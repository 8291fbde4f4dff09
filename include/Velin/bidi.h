#ifndef VELIN_BIDI_H
#define VELIN_BIDI_H

#include "velin_export.h"

#include <QString>

namespace Velin {

// Direction controls in text meant for display. An embedding or override left
// open (U+202A LRE, U+202B RLE, U+202D LRO, U+202E RLO) or an isolate left open
// (U+2066 LRI, U+2067 RLI, U+2068 FSI) reorders whatever is shown after the
// text, such as the address beside a display name. Text is read as UTF-16
// code units.

// The text with its direction controls nested soundly. Closers are paired as
// the Unicode bidirectional algorithm pairs them: U+202C (PDF) closes the
// innermost embedding or override opened inside the current isolate, U+2069
// (PDI) closes the innermost open isolate together with every embedding
// opened inside it. A closer that closes nothing is removed. Whatever is still
// open at the end is closed there, innermost first; when the text ends with a
// double quote the closers go in front of it, so a quoted name keeps its
// closing quote last. Each kind of repair is reported by at most one warning
// per call through the library's logging category.
VELIN_EXPORT QString balanceBidiState(const QString &displayText);

// The text without the characters that open an embedding, an override or an
// isolate (U+202A, U+202B, U+202D, U+202E, U+2066, U+2067, U+2068). The
// closers U+202C and U+2069 stay.
VELIN_EXPORT QString removeBidiControlChars(const QString &displayText);

} // namespace Velin

#endif
