#ifndef VELIN_TYPES_H
#define VELIN_TYPES_H

#include "velin_export.h"

#include <QPair>
#include <QString>

namespace Velin {
namespace Types {

// ---------------------------------------------------------------------------
// Raw parameter values
// ---------------------------------------------------------------------------

// One parameter value as the parameter-list reader finds it, before any
// decoding: either the text of a quoted string (already unquoted and
// unfolded) or the range of a token inside the text being parsed. The range
// points into the caller's bytes and is valid only while they live.
class VELIN_EXPORT QStringOrQPair
{
public:
    QStringOrQPair();
    QStringOrQPair(const QStringOrQPair &other);
    QStringOrQPair(QStringOrQPair &&other) noexcept;
    QStringOrQPair &operator=(const QStringOrQPair &other);
    QStringOrQPair &operator=(QStringOrQPair &&other) noexcept;
    ~QStringOrQPair();

    // The quoted-string value; null when the value was a token.
    QString quotedText;
    // Start and length of a token value; (null, 0) when the value was quoted
    // or empty.
    QPair<const char *, int> tokenRange;
};

} // namespace Types
} // namespace Velin

#endif
