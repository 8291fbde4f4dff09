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
};

constexpr size_t rowCount = sizeof(factoryRows) / sizeof(factoryRows[0]);

// A row with its field name looked up once.
struct NamedRow {
    const char *fieldName = nullptr;
    size_t length = 0;
    Base *(*create)() = nullptr;
};

struct NamedRows {
    NamedRows()
    {
        for (size_t i = 0; i < rowCount; ++i) {
            rows[i].fieldName = factoryRows[i].fieldName();
            rows[i].length = std::strlen(rows[i].fieldName);
            rows[i].create = factoryRows[i].create;
        }
    }
    NamedRow rows[rowCount];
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
    for (const NamedRow &entry : namedRows().rows) {
        if (entry.length == length && Ascii::equalIgnoringCase(name, entry.fieldName, length)) {
            return entry.create();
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
