#include "headers_p.h"

#include "Velin/util.h"
#include "ascii_p.h"
#include "encoding_p.h"

#include "codecs/velincodecs.h"

#include <cstring>
#include <limits>
#include <new>

// Kept records are poisoned under AddressSanitizer, so that a use after
// delete is still reported.
#if defined(__SANITIZE_ADDRESS__)
#define VELIN_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELIN_HAS_ASAN 1
#endif
#endif
#ifdef VELIN_HAS_ASAN
#include <sanitizer/asan_interface.h>
// The allocator's size of a block; the sanitizer run-time provides it, not
// every compiler ships its header.
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *block);
#define VELIN_POISON(p, size) ASAN_POISON_MEMORY_REGION((p), (size))
#define VELIN_UNPOISON(p, size) ASAN_UNPOISON_MEMORY_REGION((p), (size))
#else
#define VELIN_POISON(p, size) ((void)(p), (void)(size))
#define VELIN_UNPOISON(p, size) ((void)(p), (void)(size))
#endif

namespace Velin {
namespace Headers {

// --- Records ----------------------------------------------------------------

namespace {

// Records up to this size are kept for reuse, in classes of sizes 16 bytes
// apart; a thread keeps at most this many of each class.
constexpr size_t recordGranule = 16;
constexpr size_t largestKeptRecord = 256;
constexpr size_t recordClasses = largestKeptRecord / recordGranule;
constexpr int mostKeptRecords = 256;

struct FreeRecord {
    FreeRecord *next;
};

// Plain data without a destructor, so that it stays usable while the
// thread's other objects are destroyed: once `closed`, records go straight
// back to the allocator.
struct RecordPool {
    FreeRecord *first[recordClasses];
    int count[recordClasses];
    bool closerRegistered;
    bool closed;
};

// Reached at a fixed offset from the thread pointer rather than through a
// lookup call on every record made and deleted: the pool is small enough for
// the static TLS space kept for libraries that are loaded later.
#if defined(__GNUC__)
#define VELIN_FIXED_TLS __attribute__((tls_model("initial-exec")))
#else
#define VELIN_FIXED_TLS
#endif
thread_local RecordPool recordPool VELIN_FIXED_TLS;

// Runs when its thread ends (for the main thread, before static objects are
// destroyed) and hands the kept records back.
struct RecordPoolCloser {
    ~RecordPoolCloser()
    {
        RecordPool &pool = recordPool;
        pool.closed = true;
        for (size_t i = 0; i < recordClasses; ++i) {
            while (FreeRecord *const record = pool.first[i]) {
                VELIN_UNPOISON(record, (i + 1) * recordGranule);
                pool.first[i] = record->next;
                ::operator delete(record);
            }
            pool.count[i] = 0;
        }
    }
};

void registerPoolCloser()
{
    thread_local RecordPoolCloser closer;
    (void)closer;
}

// The class of a record of `size` bytes, or recordClasses when it is too
// large to keep.
size_t recordClass(size_t size)
{
    return size == 0 || size > largestKeptRecord ? recordClasses : (size - 1) / recordGranule;
}

// A block of at least `size` bytes, from this thread's pool when one of its
// class is kept there.
void *takeBlock(size_t size)
{
    const size_t kind = recordClass(size);
    if (kind == recordClasses)
        return ::operator new(size);
    RecordPool &pool = recordPool;
    FreeRecord *const record = pool.first[kind];
    if (!record)
        return ::operator new((kind + 1) * recordGranule);
    VELIN_UNPOISON(record, (kind + 1) * recordGranule);
    pool.first[kind] = record->next;
    --pool.count[kind];
    return record;
}

// Hands back a block that holds at least the bytes of its size class (one
// takeBlock() made, or one of exactly such a size): kept for reuse while
// the pool has room, else freed.
void keepBlock(void *block, size_t size)
{
    if (!block)
        return;
    const size_t kind = recordClass(size);
    RecordPool &pool = recordPool;
    if (kind == recordClasses || pool.closed || pool.count[kind] == mostKeptRecords) {
        ::operator delete(block);
        return;
    }
    if (!pool.closerRegistered) {
        pool.closerRegistered = true;
        registerPoolCloser();
    }
#ifdef VELIN_HAS_ASAN
    // Unpoisoning a kept block for its class would hide an overrun of a
    // block that is shorter than the class.
    Q_ASSERT(__sanitizer_get_allocated_size(block) >= (kind + 1) * recordGranule);
#endif
    auto *const kept = static_cast<FreeRecord *>(block);
    kept->next = pool.first[kind];
    pool.first[kind] = kept;
    ++pool.count[kind];
    VELIN_POISON(kept, (kind + 1) * recordGranule);
}

} // namespace

void *BasePrivate::operator new(size_t size)
{
    return takeBlock(size);
}

void BasePrivate::operator delete(void *record, size_t size)
{
    keepBlock(record, size);
}

// --- Base -------------------------------------------------------------------

void *Base::operator new(size_t size)
{
    return takeBlock(size);
}

void Base::operator delete(void *object, size_t size)
{
    // An object made by the global operator new may come here too; its block
    // can be kept only when it is as large as the blocks of its class.
    if (size % recordGranule != 0) {
        ::operator delete(object);
        return;
    }
    keepBlock(object, size);
}

const char *BasePrivate::deferredValue(QByteArray &unfolded, int &length) const
{
    const char *const value = rawHead.constData() + deferredStart;
    if (!deferredFolded) {
        length = deferredLength;
        return value;
    }
    unfolded = unfoldHeader(value, size_t(deferredLength));
    length = unfolded.size();
    return unfolded.constData();
}

Base::Base()
    : d_ptr(new BasePrivate)
{
}

Base::Base(BasePrivate *record)
    : d_ptr(record)
{
}

// The record's virtual destructor frees the derived parts as well.
Base::~Base()
{
    delete d_ptr;
}

void Base::from7BitString(const char *s, size_t len)
{
    // A byte array cannot hold more than INT_MAX bytes.
    const int size = static_cast<int>(qMin(len, static_cast<size_t>(std::numeric_limits<int>::max())));
    // QByteArray::fromRawData allocates a small record on every call, once
    // per field read. Each thread keeps one view and points it at the bytes
    // instead; a nested call while it is in use, or null bytes, get their own.
    struct View {
        QByteArray bytes;
        bool inUse = false;
    };
    thread_local View view;
    if (view.inUse || !s) {
        from7BitString(QByteArray::fromRawData(s, size));
        return;
    }
    view.inUse = true;
    // (A view a callee kept a copy of is shared: setRawData then makes a new one.)
    view.bytes.setRawData(s, static_cast<uint>(size));
    from7BitString(view.bytes);
    view.bytes.setRawData("", 0);
    view.inUse = false;
}

const char *Base::type() const
{
    return "";
}

QByteArray Base::rfc2047Charset() const
{
    Q_D(const Base);
    d->readDeferredValue();
    return d->headerCharset.isEmpty() ? libraryDefaultCharset() : d->headerCharset;
}

void Base::setRFC2047Charset(const QByteArray &cs)
{
    Q_D(Base);
    d->readDeferredValue();
    d->headerCharset = internCharsetName(cs);
    d->markChanged();
}

bool Base::is(const char *t) const
{
    const char *own = type();
    // The typed accessors ask with the class's own staticType().
    if (own == t) {
        return true;
    }
    if (!own || !t) {
        return false;
    }
    return Ascii::equalIgnoringCase(own, t);
}

bool Base::isMimeHeader() const
{
    static const char prefix[] = "Content-";
    constexpr size_t length = sizeof(prefix) - 1;
    const char *own = type();
    return own && strnlen(own, length) == length && Ascii::equalIgnoringCase(own, prefix, length);
}

QByteArray Base::typeIntro() const
{
    QByteArray intro(type());
    intro += ": ";
    return intro;
}

namespace Generics {

// --- Unstructured -----------------------------------------------------------

Unstructured::Unstructured()
    : Base(new UnstructuredPrivate)
{
}

Unstructured::Unstructured(UnstructuredPrivate *record)
    : Base(record)
{
}

Unstructured::~Unstructured() = default;

void UnstructuredPrivate::decode(const char *s, int length)
{
    text = VelinCodecs::decodeRFC2047String(s, length, &headerCharset, defaultCharsetForReading(), 0);
    // The canonical shared name, which is also a copy of its own: the
    // reported charset may point into the bytes being read.
    headerCharset = internCharsetName(headerCharset);
}

bool UnstructuredPrivate::deferValue(const char *value, int start, int length, bool folded)
{
    Q_UNUSED(value)
    noteDeferredValue(start, length, folded);
    return true;
}

void UnstructuredPrivate::readValueNow()
{
    valueDeferred = false;
    QByteArray unfolded;
    int length = 0;
    const char *const value = deferredValue(unfolded, length);
    decode(value, length);
}

void Unstructured::from7BitString(const QByteArray &s)
{
    Q_D(Unstructured);
    d->dropDeferredValue();
    d->markChanged();
    d->decode(s.constData(), s.size());
}

QByteArray Unstructured::as7BitString(bool withFieldName) const
{
    Q_D(const Unstructured);
    d->readDeferredValue();
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    result += encodeHeaderWords(d->text, d->headerCharset, false);
    return result;
}

void Unstructured::fromUnicodeString(const QString &s, const QByteArray &b)
{
    Q_D(Unstructured);
    d->dropDeferredValue();
    d->text = s;
    d->headerCharset = internCharsetName(b);
    d->markChanged();
}

QString Unstructured::asUnicodeString() const
{
    Q_D(const Unstructured);
    d->readDeferredValue();
    return d->text;
}

void Unstructured::clear()
{
    Q_D(Unstructured);
    // The charset stays, so the value is read first.
    d->readDeferredValue();
    d->text.clear();
    d->markChanged();
}

bool Unstructured::isEmpty() const
{
    Q_D(const Unstructured);
    d->readDeferredValue();
    return d->text.isEmpty();
}

// --- Structured -------------------------------------------------------------

Structured::Structured()
    : Base(new StructuredPrivate)
{
}

Structured::Structured(StructuredPrivate *record)
    : Base(record)
{
}

Structured::~Structured() = default;

void Structured::from7BitString(const QByteArray &s)
{
    from7BitString(s.constData(), static_cast<size_t>(s.size()));
}

void StructuredPrivate::takeReadingCharset()
{
    if (headerCharset.isEmpty()) {
        headerCharset = defaultCharsetForReading();
    }
}

void Structured::from7BitString(const char *s, size_t len)
{
    Q_D(Structured);
    d->markChanged();
    d->takeReadingCharset();
    const char *cursor = s;
    // A field that does not parse shows in the subclass's state.
    parse(cursor, s + len, false);
}

void Structured::fromUnicodeString(const QString &s, const QByteArray &b)
{
    Q_D(Structured);
    d->headerCharset = internCharsetName(b);
    // The grammar reads 8-bit header text as UTF-8 when it is UTF-8.
    from7BitString(s.toUtf8());
}

QString Structured::asUnicodeString() const
{
    return QString::fromLatin1(as7BitString(false));
}

} // namespace Generics

// --- Generic ----------------------------------------------------------------

Generic::Generic()
    : Generics::Unstructured(new GenericPrivate)
{
}

Generic::Generic(const char *t, int len)
    : Generics::Unstructured(new GenericPrivate)
{
    // What setType() does, less marking a header changed that has just been
    // made: parsing makes one for every field without a class of its own.
    if (t) {
        Q_D(Generic);
        d->setName(t, len < 0 ? std::strlen(t) : static_cast<size_t>(len));
    }
}

Generic::~Generic() = default;

void Generic::clear()
{
    Q_D(Generic);
    d->clearName();
    Unstructured::clear();
}

bool Generic::isEmpty() const
{
    Q_D(const Generic);
    return !d->fieldName || Unstructured::isEmpty();
}

const char *Generic::type() const
{
    Q_D(const Generic);
    return d->fieldName;
}

void Generic::setType(const char *type, int len)
{
    Q_D(Generic);
    d->markChanged();
    if (!type) {
        d->clearName();
        return;
    }
    d->setName(type, len < 0 ? std::strlen(type) : static_cast<size_t>(len));
}

void GenericPrivate::setName(const char *name, size_t size)
{
    // `name` may be the current name or a part of it: the old storage goes
    // only after the copy, which may overlap it within `shortName`.
    const size_t length = strnlen(name, size);
    char *const previous = fieldName != shortName ? fieldName : nullptr;
    char *const storage = length < sizeof(shortName) ? shortName : new char[length + 1];
    std::memmove(storage, name, length);
    storage[length] = '\0';
    fieldName = storage;
    delete[] previous;
}

// --- Named unstructured headers ---------------------------------------------

VELIN_DEFINE_NAMED_HEADER(Subject, "Subject")
VELIN_DEFINE_NAMED_HEADER(Organization, "Organization")
VELIN_DEFINE_NAMED_HEADER(ContentDescription, "Content-Description")
VELIN_DEFINE_NAMED_HEADER(ContentLocation, "Content-Location")
VELIN_DEFINE_NAMED_HEADER(UserAgent, "User-Agent")

} // namespace Headers
} // namespace Velin
