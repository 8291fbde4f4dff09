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

// A phrase (a display name, a keyword) as 7-bit text that the phrase reader
// takes back as `phrase`: plain words as they stand, other US-ASCII quoted,
// and encoded words in `charset` for the rest, with the plain words around
// them quoted where their spacing would not read back.
QByteArray phraseAs7BitString(const QString &phrase, const QByteArray &charset);

} // namespace Types
} // namespace Velin

#endif
