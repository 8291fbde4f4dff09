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

// The longest registered field name ("Content-Transfer-Encoding") fits.
constexpr size_t maxNameLength = 32;

// A row with its field name looked up once.
struct NamedRow {
    const char *fieldName = nullptr;
    size_t length = 0;
    Base *(*create)() = nullptr;
};

// The rows in an open-addressing table keyed by a name's length and its
// first and last bytes in lower case: most field names, registered or not,
// are told apart by these alone, so a field name is compared with one row,
// and an unregistered one mostly with none.
struct NamedRows {
    static constexpr size_t slotCount = 64;
    static_assert(slotCount > rowCount, "the table needs a free slot");

    static size_t slotFor(const char *name, size_t length)
    {
        const size_t first = static_cast<unsigned char>(Ascii::toLower(name[0]));
        const size_t last = static_cast<unsigned char>(Ascii::toLower(name[length - 1]));
        // Factors under which only Content-Description and
        // Content-Disposition share a slot.
        return (length * 21 + first * 47 + last) % slotCount;
    }

    NamedRows()
    {
        for (const FactoryRow &row : factoryRows) {
            const char *const name = row.fieldName();
            const size_t length = std::strlen(name);
            Q_ASSERT(length > 0 && length <= maxNameLength);
            size_t slot = slotFor(name, length);
            while (buckets[slot].create)
                slot = (slot + 1) % slotCount;
            buckets[slot] = NamedRow{name, length, row.create};
        }
    }

    // The row named by the `length` bytes at `name` (1 to maxNameLength of
    // them), or null.
    const NamedRow *find(const char *name, size_t length) const
    {
        for (size_t slot = slotFor(name, length); buckets[slot].create; slot = (slot + 1) % slotCount) {
            const NamedRow &entry = buckets[slot];
            if (entry.length == length && Ascii::equalIgnoringCase(name, entry.fieldName, length))
                return &entry;
        }
        return nullptr;
    }

    NamedRow buckets[slotCount];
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
    if (!name || length == 0 || length > maxNameLength) {
        return nullptr;
    }
    const NamedRow *const row = namedRows().find(name, length);
    return row ? row->create() : nullptr;
}

Base *createHeader(const QByteArray &type)
{
    return headerForName(type.constData(), static_cast<size_t>(type.size()));
}

} // namespace Headers
} // namespace Velin
