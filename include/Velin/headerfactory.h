#ifndef VELIN_HEADERFACTORY_H
#define VELIN_HEADERFACTORY_H

#include "velin_export.h"

#include <QByteArray>

namespace Velin {
namespace Headers {

class Base;

// A new, empty header object of the class that handles the field `type`
// (ASCII case ignored), or null when no class is registered for the name.
// The caller owns the object.
VELIN_EXPORT Base *createHeader(const QByteArray &type);

} // namespace Headers
} // namespace Velin

#endif
