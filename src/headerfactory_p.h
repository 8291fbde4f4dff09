#ifndef VELIN_HEADERFACTORY_P_H
#define VELIN_HEADERFACTORY_P_H

#include <cstddef>

namespace Velin {
namespace Headers {

class Base;

// A new header object for the field name given as the `length` bytes at
// `name` (ASCII case ignored; exactly those bytes are compared, so a name
// holding a NUL byte matches nothing); null when no class is registered.
Base *headerForName(const char *name, size_t length);

} // namespace Headers
} // namespace Velin

#endif
