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
    ContentIndex();
    // Parses dotted text: each part between single dots is an unsigned
    // decimal number as QString::toUInt reads it (blanks around it, a leading
    // "+" and leading zeros are accepted, so " 1.+02" is "1.2"); any other
    // part, an empty one included, gives an invalid index.
    explicit ContentIndex(const QString &index);
    ContentIndex(const ContentIndex &other);
    ~ContentIndex();
    ContentIndex &operator=(const ContentIndex &other);

    bool isValid() const;

    // Removes and returns the first (outermost) number; 0 on an invalid index.
    unsigned int pop();
    // Inserts a number before the first one.
    void push(unsigned int number);
    // Removes and returns the last (innermost) number; 0 on an invalid index.
    unsigned int up();

    QString toString() const;

    bool operator==(const ContentIndex &index) const;
    bool operator!=(const ContentIndex &index) const;

private:
    QSharedDataPointer<ContentIndexData> d;
};

VELIN_EXPORT unsigned int qHash(const ContentIndex &index);

} // namespace Velin

#endif
