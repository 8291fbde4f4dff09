#include "Velin/content.h"
#include "Velin/header_parsing.h"
#include "Velin/headers.h"
#include "parsers_p.h"
#include "testsupport.h"

#include <QtTest>

using namespace Velin;

// Real mail through the message tree: every message parses, writes back
// byte for byte (apart from the differences that writing a tree out is
// allowed to make, each counted under its rule), and survives assembling
// and parsing again with the same tree.
class CorpusTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fidelity();
};

namespace {

// The ways in which writing a parsed tree out may differ from its input.
enum Difference {
    // A delimiter line loses the text after its boundary.
    TextAfterDelimiter = 1,
    // The closing delimiter line always ends with LF.
    ClosingDelimiterWithoutLF = 2,
    // A multipart body without a closing delimiter line gets one.
    MissingClosingDelimiter = 4,
    // An entity without an empty line after its header block gets one.
    NoHeaderBodySeparator = 8,
};

const char *const differenceNames[] = {
    "text after a delimiter is dropped",
    "the closing delimiter line ends with LF",
    "a missing closing delimiter is written",
    "an entity without an empty line after its head gets one",
};

QByteArray withoutMboxLine(const QByteArray &file)
{
    if (!file.startsWith("From ")) {
        return file;
    }
    const int lf = file.indexOf('\n');
    return lf < 0 ? QByteArray() : file.mid(lf + 1);
}

// Looks through the delimiter lines of one multipart body.
int delimiterDifferences(const QByteArray &body, const QByteArray &boundary)
{
    const QByteArray dashes = "--" + boundary;
    int result = 0;
    bool closed = false;
    for (int lineStart = 0; lineStart < body.size();) {
        int lineEnd = body.indexOf('\n', lineStart);
        const bool endsWithLF = lineEnd >= 0;
        if (!endsWithLF) {
            lineEnd = body.size();
        }
        const QByteArray line = body.mid(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!line.startsWith(dashes)) {
            continue;
        }
        const QByteArray rest = line.mid(dashes.size());
        if (rest.startsWith("--")) {
            closed = true;
            if (rest.size() > 2) {
                result |= TextAfterDelimiter;
            }
            if (!endsWithLF) {
                result |= ClosingDelimiterWithoutLF;
            }
            break;
        }
        if (!rest.isEmpty()) {
            result |= TextAfterDelimiter;
        }
    }
    if (!closed) {
        result |= MissingClosingDelimiter;
    }
    return result;
}

// The differences that writing `entity` back out may make, found by
// walking its structure the way parsing does (to the same nesting cap).
int allowedDifferences(const QByteArray &entity, int depth = 0)
{
    QByteArray head;
    QByteArray body;
    HeaderParsing::extractHeaderAndBody(entity, head, body);
    int result = 0;
    if (!entity.startsWith('\n') && !entity.contains("\n\n")) {
        result |= NoHeaderBodySeparator;
    }
    Content node;
    node.setContent(entity);
    node.parse();
    Headers::ContentType *ct = node.contentType(true);
    if (!ct->isMultipart() || depth >= Content::maxNestingDepth) {
        return result;
    }
    Parser::BoundarySplitter splitter(body, ct->boundary());
    if (ct->boundary().isEmpty() || !splitter.parse()) {
        return result;
    }
    result |= delimiterDifferences(body, ct->boundary());
    for (const QByteArray &part : splitter.parts()) {
        result |= allowedDifferences(part, depth + 1);
    }
    return result;
}

// Shape, content types and decoded payloads of every node, in tree order.
QList<QByteArray> describe(Content *root)
{
    QList<QByteArray> result;
    QVector<QPair<Content *, int>> pending{qMakePair(root, 0)};
    while (!pending.isEmpty()) {
        const auto entry = pending.takeLast();
        Content *node = entry.first;
        const QVector<Content *> children = node->contents();
        QByteArray line = QByteArray::number(entry.second) + ' '
            + node->contentType(true)->mimeType() + ' ' + QByteArray::number(children.size());
        if (children.isEmpty()) {
            line += ' ' + node->decodedContent().toBase64();
        }
        result << line;
        for (int i = children.size() - 1; i >= 0; --i) {
            pending.append(qMakePair(children.at(i), entry.second + 1));
        }
    }
    return result;
}

} // namespace

void CorpusTest::initTestCase()
{
    if (TestSupport::corpusFiles().isEmpty()) {
        QSKIP("the real-message corpus (../shared/corpus/) is absent");
    }
}

void CorpusTest::fidelity()
{
    const QStringList files = TestSupport::corpusFiles();
    int identical = 0;
    int counts[4] = {0, 0, 0, 0};
    int sameTree = 0;
    QStringList unexplained;
    QStringList unstable;
    QStringList treeChanged;
    for (const QString &path : files) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray input = withoutMboxLine(file.readAll());

        Content first;
        first.setContent(input);
        first.parse();
        const QByteArray written = first.encodedContent(false);
        if (written == input) {
            ++identical;
        } else if (const int differences = allowedDifferences(input)) {
            for (int i = 0; i < 4; ++i) {
                counts[i] += (differences & (1 << i)) ? 1 : 0;
            }
            // What was written once comes back byte for byte.
            Content rewritten;
            rewritten.setContent(written);
            rewritten.parse();
            if (rewritten.encodedContent(false) != written) {
                unstable << path;
            }
        } else {
            unexplained << path;
        }

        const QList<QByteArray> before = describe(&first);
        first.assemble();
        Content second;
        second.setContent(first.encodedContent(false));
        second.parse();
        if (describe(&second) == before) {
            ++sameTree;
        } else {
            treeChanged << path;
        }
    }
    qInfo("%d messages; written back identical: %d", int(files.size()), identical);
    for (int i = 0; i < 4; ++i) {
        qInfo("  differing where %s: %d", differenceNames[i], counts[i]);
    }
    qInfo("same tree, types and payloads after assembling and parsing again: %d", sameTree);
    QVERIFY2(unexplained.isEmpty(), qPrintable(unexplained.mid(0, 10).join(QLatin1Char(' '))));
    QVERIFY2(unstable.isEmpty(), qPrintable(unstable.mid(0, 10).join(QLatin1Char(' '))));
    QVERIFY2(treeChanged.isEmpty(), qPrintable(treeChanged.mid(0, 10).join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(CorpusTest)
#include "tst_corpus.moc"
