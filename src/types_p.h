#ifndef VELIN_TYPES_P_H
#define VELIN_TYPES_P_H

#include "Velin/types.h"

#include <QSharedData>
#include <QString>

namespace Velin {
namespace Types {

class MailboxPrivate : public QSharedData
{
public:
    // Decoded, unquoted, without the direction controls that open a level.
    QString displayName;
    AddrSpec addrSpec;
};

} // namespace Types
} // namespace Velin

#endif
