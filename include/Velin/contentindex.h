#ifndef VELIN_CONTENTINDEX_H
#define VELIN_CONTENTINDEX_H

#include "velin_export.h"

#include <QSharedDataPointer>
#include <QString>

namespace Velin {

class ContentIndexData;

// The address of a node below another node: the path of part numbers
// (counted from 1) written as dotted text such as "1.2.3". The empty index
// is invalid and, applied to a node, means the node itself. Copies share
// their numbers until one of them changes.
class VELIN_EXPORT ContentIndex
{
public:
    // The empty, invalid index.
    ContentIndex();
    // Parses dotted text: each part between single dots is an unsigned
    // decimal number as QString::toUInt reads it (blanks around it, a leading
    // "+" and leading zeros are accepted, so " 1.+02" is "1.2"); any other
    // part, an empty one included, gives an invalid index.
    explicit ContentIndex(const QString &index);
    // A copy that shares the numbers of `other`.
    ContentIndex(const ContentIndex &other);
    ~ContentIndex();
    // Shares the numbers of `other`.
    ContentIndex &operator=(const ContentIndex &other);

    // Whether the index holds at least one number.
    bool isValid() const;

    // Removes and returns the first (outermost) number; 0 on an invalid index.
    unsigned int pop();
    // Inserts a number before the first one.
    void push(unsigned int number);
    // Removes and returns the last (innermost) number; 0 on an invalid index.
    unsigned int up();

    // The numbers joined by dots ("1.2.3"); empty for an invalid index.
    QString toString() const;

    // Whether both hold the same numbers in the same order.
    bool operator==(const ContentIndex &index) const;
    // Whether the numbers differ.
    bool operator!=(const ContentIndex &index) const;

private:
    QSharedDataPointer<ContentIndexData> d;
};

// A hash of the numbers, for QHash and QSet keys.
VELIN_EXPORT unsigned int qHash(const ContentIndex &index);

} // namespace Velin

#endif
