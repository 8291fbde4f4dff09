#include <Velin/bidi.h>

#include "logging_p.h"

#include <vector>

namespace Velin {

namespace {

// ---------------------------------------------------------------------------
// Direction controls
// ---------------------------------------------------------------------------

enum class BidiRole : unsigned char {
    Other,
    OpensEmbedding, // LRE, RLE, LRO, RLO
    ClosesEmbedding, // PDF
    OpensIsolate, // LRI, RLI, FSI
    ClosesIsolate, // PDI
};

constexpr QChar pdf(0x202C);
constexpr QChar pdi(0x2069);

// Every direction control lies in U+202A..U+2069; one table covers that span.
constexpr uint firstControl = 0x202A;
constexpr uint controlSpan = 0x2069 - firstControl + 1;

struct BidiRoleTable {
    BidiRole role[controlSpan];
};

constexpr BidiRoleTable makeBidiRoleTable()
{
    BidiRoleTable table{};
    for (const uint opener : {0x202Au, 0x202Bu, 0x202Du, 0x202Eu})
        table.role[opener - firstControl] = BidiRole::OpensEmbedding;
    for (const uint opener : {0x2066u, 0x2067u, 0x2068u})
        table.role[opener - firstControl] = BidiRole::OpensIsolate;
    table.role[pdf.unicode() - firstControl] = BidiRole::ClosesEmbedding;
    table.role[pdi.unicode() - firstControl] = BidiRole::ClosesIsolate;
    return table;
}

inline constexpr BidiRoleTable bidiRoleTable = makeBidiRoleTable();

inline BidiRole roleOf(QChar c)
{
    // Code units below the span wrap around to large offsets.
    const uint offset = uint(c.unicode()) - firstControl;
    return offset < controlSpan ? bidiRoleTable.role[offset] : BidiRole::Other;
}

inline bool opensLevel(QChar c)
{
    const BidiRole role = roleOf(c);
    return role == BidiRole::OpensEmbedding || role == BidiRole::OpensIsolate;
}

// ---------------------------------------------------------------------------
// Copies with code units left out
// ---------------------------------------------------------------------------

// A text with some of its code units dropped, copied run by run between the
// dropped units. Until a unit is dropped nothing is copied, and the result is
// the text itself.
class PrunedText
{
public:
    explicit PrunedText(const QString &text)
        : m_source(text)
        , m_keptFrom(text.constData())
    {
    }

    bool hasDropped() const { return m_keptFrom != m_source.constData(); }

    // `unit` points into the text, after every unit dropped before.
    void drop(const QChar *unit)
    {
        if (!hasDropped())
            m_kept.reserve(m_source.size());
        m_kept.append(m_keptFrom, int(unit - m_keptFrom));
        m_keptFrom = unit + 1;
    }

    QString result()
    {
        if (!hasDropped())
            return m_source;
        const QChar *const end = m_source.constData() + m_source.size();
        m_kept.append(m_keptFrom, int(end - m_keptFrom));
        return m_kept;
    }

private:
    const QString &m_source;
    const QChar *m_keptFrom;
    QString m_kept;
};

// ---------------------------------------------------------------------------
// Nesting of embeddings and isolates
// ---------------------------------------------------------------------------

// The levels open at some point of a text. An isolate hides the embeddings
// opened outside it: a PDF inside it closes only embeddings opened inside it,
// and its PDI closes those that are still open.
class BidiNesting
{
public:
    void openEmbedding() { ++innermostEmbeddings(); }

    // False when no embedding is open inside the current isolate.
    bool closeEmbedding()
    {
        int &open = innermostEmbeddings();
        if (open == 0)
            return false;
        --open;
        return true;
    }

    void openIsolate() { m_embeddingsInIsolates.push_back(0); }

    // False when no isolate is open.
    bool closeIsolate()
    {
        if (m_embeddingsInIsolates.empty())
            return false;
        m_embeddingsInIsolates.pop_back();
        return true;
    }

    bool isBalanced() const { return m_outerEmbeddings == 0 && m_embeddingsInIsolates.empty(); }

    // The closers of every open level, innermost first.
    QString closers() const
    {
        QString closers;
        closers.reserve(closerCount());
        for (auto isolate = m_embeddingsInIsolates.crbegin(); isolate != m_embeddingsInIsolates.crend();
             ++isolate) {
            closers.append(QString(*isolate, pdf));
            closers.append(pdi);
        }
        closers.append(QString(m_outerEmbeddings, pdf));
        return closers;
    }

private:
    int &innermostEmbeddings()
    {
        return m_embeddingsInIsolates.empty() ? m_outerEmbeddings : m_embeddingsInIsolates.back();
    }

    int closerCount() const
    {
        int count = m_outerEmbeddings;
        for (const int embeddings : m_embeddingsInIsolates)
            count += embeddings + 1;
        return count;
    }

    // Embeddings opened outside any isolate.
    int m_outerEmbeddings = 0;
    // For each open isolate, outermost first, the embeddings opened inside it.
    std::vector<int> m_embeddingsInIsolates;
};

// Closers go in front of a final double quote, so that a quoted display name
// still ends with its quote.
void appendClosers(QString &text, const QString &closers)
{
    if (text.endsWith(QLatin1Char('"')))
        text.insert(text.size() - 1, closers);
    else
        text.append(closers);
}

// The text goes to the log in the debug stream's quoted form, which escapes
// the direction controls, so the log line itself is not reordered.
void warnSpoofing(const char *what, const QString &displayText)
{
    qCWarning(VELIN_LOG) << what << displayText;
}

} // namespace

QString balanceBidiState(const QString &displayText)
{
    PrunedText balanced(displayText);
    BidiNesting nesting;
    bool strayPdf = false;
    bool strayPdi = false;
    const QChar *const end = displayText.constData() + displayText.size();
    for (const QChar *p = displayText.constData(); p != end; ++p) {
        switch (roleOf(*p)) {
        case BidiRole::Other:
            break;
        case BidiRole::OpensEmbedding:
            nesting.openEmbedding();
            break;
        case BidiRole::OpensIsolate:
            nesting.openIsolate();
            break;
        case BidiRole::ClosesEmbedding:
            if (!nesting.closeEmbedding()) {
                balanced.drop(p);
                strayPdf = true;
            }
            break;
        case BidiRole::ClosesIsolate:
            if (!nesting.closeIsolate()) {
                balanced.drop(p);
                strayPdi = true;
            }
            break;
        }
    }
    // One warning per kind of repair, however often it was made.
    if (strayPdf)
        warnSpoofing("Possible Unicode spoofing (unexpected PDF) detected in", displayText);
    if (strayPdi)
        warnSpoofing("Possible Unicode spoofing (unexpected PDI) detected in", displayText);
    QString result = balanced.result();
    if (!nesting.isBalanced()) {
        warnSpoofing("Possible Unicode spoofing detected in", displayText);
        appendClosers(result, nesting.closers());
    }
    return result;
}

QString removeBidiControlChars(const QString &displayText)
{
    PrunedText kept(displayText);
    const QChar *const end = displayText.constData() + displayText.size();
    for (const QChar *p = displayText.constData(); p != end; ++p) {
        if (opensLevel(*p))
            kept.drop(p);
    }
    return kept.result();
}

} // namespace Velin
