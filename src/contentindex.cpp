/*
 * Turns a dotted path such as "2.1.3" into a list of numbers, outermost first, and back into text.
 * The list can be taken apart from either end, so a caller can walk down a tree with pop() or step
 * to the enclosing level with up(). An empty list is the invalid index.
 */
#include "Velin/contentindex.h"

#include <QHash>
#include <QSharedData>
#include <QStringList>
#include <QVector>

namespace Velin {

class ContentIndexData : public QSharedData
{
public:
    QVector<unsigned int> numbers;
};

ContentIndex::ContentIndex()
    : d(new ContentIndexData)
{
}

ContentIndex::ContentIndex(const QString &index)
    : d(new ContentIndexData)
{
    // Views into `index`, read as QString::toUInt reads text: QStringRef on
    // Qt 5, QStringView (which has split and toUInt there) on Qt 6.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QList<QStringView> parts = QStringView(index).split(QLatin1Char('.'));
#else
    const QVector<QStringRef> parts = index.splitRef(QLatin1Char('.'));
#endif
    d->numbers.reserve(parts.size());
    for (const auto &part : parts) {
        bool ok = false;
        const unsigned int number = part.toUInt(&ok, 10);
        // One bad part voids the whole index: "1.x", "1." and the empty string, which splits into
        // one empty part, all end up invalid.
        if (!ok) {
            d->numbers.clear();
            return;
        }
        d->numbers.append(number);
    }
}

ContentIndex::ContentIndex(const ContentIndex &other) = default;

ContentIndex::~ContentIndex() = default;

ContentIndex &ContentIndex::operator=(const ContentIndex &other) = default;

bool ContentIndex::isValid() const
{
    return !d->numbers.isEmpty();
}

// Takes the outermost number: "2.1.3" returns 2 and leaves "1.3". A 0 may also be a stored number,
// so only isValid() beforehand tells an empty index apart.
unsigned int ContentIndex::pop()
{
    if (!isValid())
        return 0;
    const unsigned int number = d->numbers.constFirst();
    d->numbers.removeFirst();
    return number;
}

void ContentIndex::push(unsigned int number)
{
    d->numbers.prepend(number);
}

// Takes the innermost number instead: "2.1.3" returns 3 and leaves "2.1".
unsigned int ContentIndex::up()
{
    if (!isValid())
        return 0;
    const unsigned int number = d->numbers.constLast();
    d->numbers.removeLast();
    return number;
}

QString ContentIndex::toString() const
{
    QString text;
    for (int i = 0; i < d->numbers.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('.');
        text += QString::number(d->numbers.at(i), 10);
    }
    return text;
}

bool ContentIndex::operator==(const ContentIndex &index) const
{
    return d == index.d || d->numbers == index.d->numbers;
}

bool ContentIndex::operator!=(const ContentIndex &index) const
{
    return !(*this == index);
}

// Equal indexes give equal text, hence equal hashes, even when parsed from "01" and "1".
unsigned int qHash(const ContentIndex &index)
{
    return ::qHash(index.toString(), 0);
}

} // namespace Velin
