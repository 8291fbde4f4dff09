/*
 * Copies and moves a value made of a string and a pointer-and-length range, whose bytes no
 * function here allocates, copies or frees.
 */
#include "Velin/types.h"

#include <utility>

namespace Velin {
namespace Types {

// ---------------------------------------------------------------------------
// QStringOrQPair
// ---------------------------------------------------------------------------

QStringOrQPair::QStringOrQPair()
    : tokenRange(nullptr, 0)
{
}

QStringOrQPair::QStringOrQPair(const QStringOrQPair &other) = default;

QStringOrQPair::QStringOrQPair(QStringOrQPair &&other) noexcept
    : quotedText(std::move(other.quotedText))
    , tokenRange(other.tokenRange)
{
    // Moving a raw pointer and an int merely copies them, so the source's range is emptied by
    // hand.
    other.tokenRange = qMakePair(static_cast<const char *>(nullptr), 0);
}

QStringOrQPair &QStringOrQPair::operator=(const QStringOrQPair &other) = default;

QStringOrQPair &QStringOrQPair::operator=(QStringOrQPair &&other) noexcept
{
    // Without this test a self-move would end with its own range reset to null and 0.
    if (this != &other) {
        quotedText = std::move(other.quotedText);
        tokenRange = other.tokenRange;
        other.tokenRange = qMakePair(static_cast<const char *>(nullptr), 0);
    }
    return *this;
}

QStringOrQPair::~QStringOrQPair() = default;

} // namespace Types
} // namespace Velin
