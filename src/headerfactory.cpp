#include "Velin/headerfactory.h"

#include "Velin/headers.h"
#include "ascii_p.h"
#include "headerfactory_p.h"

#include <cstring>

namespace Velin {
namespace Headers {

namespace {

struct FactoryRow {
    const char *(*fieldName)();
    Base *(*create)();
};

template <typename Header>
Base *createInstance()
{
    return new Header;
}

// One row per header class with a field name of its own; the name is the
// class's staticType().
template <typename Header>
constexpr FactoryRow row()
{
    return {&Header::staticType, &createInstance<Header>};
}

constexpr FactoryRow factoryRows[] = {
    row<Bcc>(),
    row<Cc>(),
    row<ContentDescription>(),
    row<ContentDisposition>(),
    row<ContentLocation>(),
    row<ContentTransferEncoding>(),
    row<ContentType>(),
    row<Control>(),
    row<Date>(),
    row<FollowUpTo>(),
    row<Keywords>(),
    row<Lines>(),
    row<MIMEVersion>(),
    row<Newsgroups>(),
    row<From>(),
    row<MailCopiesTo>(),
    row<Organization>(),
    row<ReplyTo>(),
    row<ReturnPath>(),
    row<Sender>(),
    row<Subject>(),
    row<To>(),
    row<UserAgent>(),
    row<MessageID>(),
    row<ContentID>(),
    row<Supersedes>(),
    row<InReplyTo>(),
    row<References>(),
};

constexpr size_t rowCount = sizeof(factoryRows) / sizeof(factoryRows[0]);

// A row with its field name looked up once.
struct NamedRow {
    const char *fieldName = nullptr;
    size_t length = 0;
    Base *(*create)() = nullptr;
};

// The longest registered field name ("Content-Transfer-Encoding") fits.
constexpr size_t maxNameLength = 32;

// The rows by the length of their names, so a field name is compared only
// with the names as long as it.
struct NamedRows {
    NamedRows()
    {
        NamedRow rows[rowCount];
        for (size_t i = 0; i < rowCount; ++i) {
            rows[i].fieldName = factoryRows[i].fieldName();
            rows[i].length = std::strlen(rows[i].fieldName);
            rows[i].create = factoryRows[i].create;
            Q_ASSERT(rows[i].length <= maxNameLength);
            ++countByLength[rows[i].length];
        }
        // Counting sort: the rows of one length stand together, in table order.
        size_t next[maxNameLength + 1];
        for (size_t length = 0, start = 0; length <= maxNameLength; ++length) {
            firstByLength[length] = next[length] = start;
            start += countByLength[length];
        }
        for (const NamedRow &row : rows) {
            sorted[next[row.length]++] = row;
        }
    }
    NamedRow sorted[rowCount];
    size_t firstByLength[maxNameLength + 1] = {};
    size_t countByLength[maxNameLength + 1] = {};
};

const NamedRows &namedRows()
{
    static const NamedRows table;
    return table;
}

} // namespace

Base *headerForName(const char *name, size_t length)
{
    // Exactly `length` bytes are compared: registered names hold no NUL
    // byte, so a name that does never matches one.
    if (!name || length == 0) {
        return nullptr;
    }
    if (length > maxNameLength) {
        return nullptr;
    }
    const NamedRows &table = namedRows();
    const NamedRow *const first = table.sorted + table.firstByLength[length];
    const NamedRow *const last = first + table.countByLength[length];
    for (const NamedRow *entry = first; entry != last; ++entry) {
        if (Ascii::equalIgnoringCase(name, entry->fieldName, length)) {
            return entry->create();
        }
    }
    return nullptr;
}

Base *createHeader(const QByteArray &type)
{
    return headerForName(type.constData(), static_cast<size_t>(type.size()));
}

} // namespace Headers
} // namespace Velin
