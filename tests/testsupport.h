#ifndef VELIN_TESTSUPPORT_H
#define VELIN_TESTSUPPORT_H

#include "Velin/content.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstring>
#include <memory>

namespace Velin {
class Content;
namespace Headers {
class Base;
}
}

namespace TestSupport {

// A node of class T (a Content unless named) read from `bytes`.
template <typename T = Velin::Content>
std::unique_ptr<T> parsedNode(const QByteArray &bytes)
{
    auto node = std::make_unique<T>();
    node->setContent(bytes);
    node->parse();
    return node;
}

// The field names of `node`'s headers in order, each followed by ";".
QByteArray typeNames(const Velin::Content &node);

// A new root node with `bytes` set and parsed; the caller owns it.
Velin::Content *parsed(const QByteArray &bytes);

// A grammar diagnostic as LogCapture records it: "Tokenizer Warning: "
// followed by `items`.
inline QString tokenizerWarning(const QString &items)
{
    return QStringLiteral("Tokenizer Warning: ") + items;
}

// Captures the messages of the "org.ostra.corra.velin" category while it
// lives, with debug output switched on through the logging filter rules.
// Messages of other categories go to the previous handler.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Every message so far, formatted as Qt formats it (items joined by one
    // blank, strings as the debug stream writes them).
    QStringList messages() const;
    // All messages joined by LF; handy for QCOMPARE against one expectation.
    QString text() const;
    void clear();
};

// The address of some bytes, for asserting that two names share one storage:
// QCOMPARE of two `const char *` compares the strings they point to.
inline const void *storage(const char *data)
{
    return data;
}
inline const void *storage(const QByteArray &bytes)
{
    return bytes.constData();
}

// Header-only, so that the fuzz targets can use it too.
// An exact-size heap copy of some bytes: reading at or past end() is a heap
// overflow that AddressSanitizer reports (a QByteArray has a NUL after its
// data, which would hide such a read).
class ExactBytes
{
public:
    explicit ExactBytes(const QByteArray &bytes)
        : ExactBytes(bytes.constData(), size_t(bytes.size()))
    {
    }
    ExactBytes(const char *data, size_t size)
        : m_data(new char[size > 0 ? size : 1])
        , m_size(size)
    {
        if (m_size)
            std::memcpy(m_data.get(), data, m_size);
    }
    const char *begin() const { return m_data.get(); }
    const char *end() const { return m_data.get() + m_size; }
    size_t size() const { return m_size; }
    // A byte array that reads these bytes in place, without a NUL after them.
    QByteArray array() const { return QByteArray::fromRawData(begin(), int(m_size)); }

private:
    std::unique_ptr<char[]> m_data;
    size_t m_size;
};

// A field read two ways: at once with from7BitString, and from a head,
// which may put a plain value off until it is first used. Nothing either
// way may be observed to differ, diagnostics included.
class DeferredReading
{
public:
    // Reads "field: value" both ways and checks that the head logs what
    // reading at once logs, that it put the value off exactly when
    // `deferred`, and that a value put off logged nothing. QtTest failures
    // are reported as usual; check QTest::currentTestFailed() after it.
    void read(const QByteArray &field, const QByteArray &value, bool deferred);
    Velin::Headers::Base *atOnce() const { return m_atOnce.get(); }
    Velin::Headers::Base *fromHead() const { return m_fromHead.get(); }
    // Checks what every header answers (emptiness, both text forms, the
    // charset), that the value has been read by now, and that nothing was
    // logged since read().
    void compareCommonResults();

private:
    LogCapture m_log;
    std::unique_ptr<Velin::Headers::Base> m_atOnce;
    std::unique_ptr<Velin::Headers::Base> m_fromHead;
};

// Adds a QByteArray column "input" and one row per file of
// tests/data/<subdirectory> (inputs that once broke a fuzz target), or one
// empty row "none saved" when there are none.
void addRegressionRows(const char *subdirectory);

// The unpacked real-message corpus directory, or an empty string when the
// corpus archive is absent. Unpacks ../shared/corpus/spamassassin.tar.xz (or
// the archive at the path in the environment variable VELIN_CORPUS_ARCHIVE)
// into a directory under the build tree on first use.
QString corpusDirectory();
// All message files of the corpus, sorted; empty when absent.
QStringList corpusFiles();

} // namespace TestSupport

#endif
