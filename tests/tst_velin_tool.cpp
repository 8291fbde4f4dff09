// The velin command-line tool, end to end: the built binary run through
// QProcess on small messages written here, with its output, exit status and
// the files it leaves behind checked.
#include "testsupport.h"
#include "toolrun.h"

#include <QtTest>

#include <algorithm>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ToolRun::Run;
using ToolRun::toolBinary;
using ToolRun::toolSourceDir;
using ToolRun::writeFile;

// Most tests start the tool through this wrapper, which passes on the environment of the test
// process. Without further arguments the tool gets empty input and no shell setup. Tests that put
// a stream on a terminal or on the null device start a QProcess themselves.
Run velin(const QStringList &arguments, const QByteArray &input = QByteArray(),
          const QString &shellSetup = QString())
{
    return ToolRun::run(arguments, input, shellSetup, QProcessEnvironment::systemEnvironment(), 600000);
}

// A file that cannot be opened yields the text "<unreadable>" instead of an empty array, so a
// comparison with the expected content fails visibly and is not mistaken for an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Removes just the one empty element that split() leaves after the final LF. Empty output thus
// gives an empty list, "a\n" gives one line, and a lone "\n" gives one empty line, which the mbox
// rows need for a message without a subject.
QStringList lines(const QByteArray &out)
{
    QStringList result = QString::fromUtf8(out).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// A message with a short text part and one more part whose header lines are
// `partHeaders` and whose body is `body`, base64-encoded.
QByteArray messageWithPart(const QByteArray &partHeaders, const QByteArray &body = "attached bytes\n")
{
    // The part under test is number 2: the container is 0 and the short text is 1. `partHeaders`
    // must end in a line feed and hold no empty line, because the transfer encoding line is
    // appended straight after it and belongs to the same header block.
    return "From: sender@example.org\n"
           "Subject: a part\n"
           "MIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\n"
           "\n"
           "--b\n"
           "Content-Type: text/plain\n"
           "\n"
           "the text\n"
           "--b\n"
        + partHeaders
        + "Content-Transfer-Encoding: base64\n"
          "\n"
        + body.toBase64() + "\n--b--\n";
}

// Every entry of `directory` in name order: "name=content" for a file,
// "name->target" for a symlink.
QStringList entries(const QString &directory)
{
    QStringList result;
    // QDir::System is needed for links whose target does not exist: QDir leaves them out
    // otherwise, and the dangling symlink row would see one entry too few. Name order makes the
    // result comparable with a fixed list.
    const QStringList names = QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                         | QDir::NoDotAndDotDot,
                                                     QDir::Name);
    for (const QString &name : names) {
        const QString path = directory + QLatin1Char('/') + name;
        const QFileInfo info(path);
        // The link test comes first because reading the path would follow the link.
        // symLinkTarget() gives an absolute path inside the temporary directory, so just the last
        // component is kept: a link made to "../outside.txt" shows as "->outside.txt".
        if (info.isSymLink())
            result.append(name + QStringLiteral("->") + info.symLinkTarget().section(QLatin1Char('/'), -1));
        else
            result.append(name + QLatin1Char('=') + QString::fromUtf8(readFile(path)));
    }
    return result;
}

// Tells whether a regular file directly in `directory` may be executed by its owner, group or
// others; 0111 covers the three bits. lstat() looks at the entry itself, so the mode of a
// symlink's target plays no part.
bool anyExecBit(const QString &directory)
{
    const QStringList names = QDir(directory).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        struct stat st;
        if (lstat(QFile::encodeName(directory + QLatin1Char('/') + name).constData(), &st) == 0
            && S_ISREG(st.st_mode) && (st.st_mode & 0111))
            return true;
    }
    return false;
}

// What must never reach a terminal: C0 controls other than LF, DEL, the C1
// controls and the line and paragraph separators. Returns the first one
// found, or an empty string.
QString firstRawControl(const QByteArray &out, bool allowTab)
{
    // Bytes that are not valid UTF-8 turn into U+FFFD here and are not reported. CR is reported,
    // which is why terminal output has its CR LF pairs folded before it gets here.
    const QString text = QString::fromUtf8(out);
    // Going by UTF-16 unit is enough: the code points looked for lie below U+FFFF, and surrogates
    // fall outside the tested ranges.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // A tab passes just when the caller asks for it, as the check of the raw header block
        // does. The result is written with at least four hex digits, so ESC comes back as
        // "U+001b".
        if ((u < 0x20 && u != '\n' && !(allowTab && u == '\t')) || u == 0x7F || (u >= 0x80 && u <= 0x9F)
            || u == 0x2028 || u == 0x2029)
            return QStringLiteral("U+%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    return QString();
}

// Whether every line closes each embedding, override and isolate it opens.
bool directionBalanced(const QByteArray &out)
{
    // The counters start again at 0 for each line, so a control opened on one line and closed on
    // the next is unbalanced. For example U+202E, x, U+202C counts up and down to 0 and passes,
    // while U+2067, x without U+2069 leaves `isolates` at 1 and fails.
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        int embeddings = 0;
        int isolates = 0;
        for (const QChar c : line) {
            const ushort u = c.unicode();
            // Embeddings and overrides are counted apart from isolates because they have different
            // closing characters: U+202C ends the former, U+2069 the latter. With one shared
            // counter an isolate closed by U+202C would look balanced.
            if (u == 0x202A || u == 0x202B || u == 0x202D || u == 0x202E)
                ++embeddings;
            else if (u == 0x202C)
                --embeddings;
            else if (u >= 0x2066 && u <= 0x2068)
                ++isolates;
            else if (u == 0x2069)
                --isolates;
        }
        if (embeddings != 0 || isolates != 0)
            return false;
    }
    return true;
}

// A pseudo-terminal whose slave the tool writes to; what it wrote is read
// from the master.
class PseudoTerminal
{
public:
    // Any failing step leaves m_slave at -1, which isOpen() reports; nothing is thrown.
    PseudoTerminal()
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave can be opened only after grantpt() and unlockpt() have succeeded on the
        // master, hence the order of the chain.
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0) {
            // ptsname() may return a buffer that a later call overwrites, so the path is copied
            // into a QString at once.
            m_slavePath = QString::fromLocal8Bit(ptsname(m_master));
            // Held open here too, so that what the tool wrote stays readable
            // after it exits.
            m_slave = open(ptsname(m_master), O_RDWR | O_NOCTTY);
        }
    }
    ~PseudoTerminal()
    {
        // The two descriptors are checked separately because the master can be open while the
        // slave is not, when a later step of the constructor failed.
        if (m_slave >= 0)
            close(m_slave);
        if (m_master >= 0)
            close(m_master);
    }
    // The slave is opened last, so a valid descriptor here means that the earlier steps succeeded
    // as well.
    bool isOpen() const { return m_slave >= 0; }
    QString slavePath() const { return m_slavePath; }

    // What was written, with the terminal's CR LF for LF undone.
    QByteArray readAll()
    {
        // Meant to be called once the tool has ended: it collects what is waiting in the terminal
        // and does not wait for more.
        QByteArray data;
        // The slave is still held open by this object, so the master would not report an end of
        // data and a blocking read would hang after the last byte. In non-blocking mode read()
        // returns -1 when nothing is left, and the loop ends.
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            data.append(buffer, int(n));
        }
        // The terminal turns each LF into CR LF on output. Just that pair is folded back; a CR
        // standing alone stays in the data, since progressOnlyOnTerminal() looks for the one that
        // redraws a progress line.
        return data.replace("\r\n", "\n");
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

// Runs the tool with its stdout or stderr on a pseudo-terminal.
QByteArray velinOnTerminal(const QStringList &arguments, bool stdoutOnTerminal, QByteArray *otherStream = nullptr)
{
    // The terminal object has to outlive the process, because its open slave keeps the output
    // readable until readAll() at the end. Nothing reads the master while the tool runs, so what a
    // test sends there has to fit the terminal's buffer.
    PseudoTerminal terminal;
    // The marker text matches none of the expected outputs, so a system without pseudo-terminals
    // shows up in the failure message.
    if (!terminal.isOpen())
        return QByteArray("<no pseudo-terminal>");
    QProcess process;
    // One stream is opened on the slave, so the tool sees a terminal there, and the other stays on
    // a pipe. That way a test can tell that the choice is made per stream.
    if (stdoutOnTerminal)
        process.setStandardOutputFile(terminal.slavePath());
    else
        process.setStandardErrorFile(terminal.slavePath());
    process.start(QString::fromLocal8Bit(toolBinary), arguments);
    // Closing the channel gives the tool an end of file on standard input, so it cannot wait for
    // input that will not come.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    // `otherStream` receives the stream that went to the pipe; the redirected one would come back
    // empty from QProcess. It may be null when the caller has no use for it.
    if (otherStream)
        *otherStream = stdoutOnTerminal ? process.readAllStandardError() : process.readAllStandardOutput();
    return terminal.readAll();
}

// The message starts with a header line and has neither a date nor MIME fields, so callers can put
// further header lines in front of it, as parallelScanKeepsInputOrder() does with a Date.
QByteArray simpleMessage(const QByteArray &subject, const QByteArray &body = "body\n")
{
    return "From: someone@example.org\nSubject: " + subject + "\n\n" + body;
}

} // namespace

// Qt Test calls the function ending in _data first and then runs the test of the same name once
// per row, with QFETCH reading the columns by name. init() runs before each row, so rows share no
// files and may reuse the same names.
class VelinToolTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void extractedNames_data();
    void extractedNames();
    void extractionIntoDirectory_data();
    void extractionIntoDirectory();
    void writeErrorLeavesNoFile_data();
    void writeErrorLeavesNoFile();
    void extractSelection_data();
    void extractSelection();

    void mboxSplitting_data();
    void mboxSplitting();
    void largeMbox_data();
    void largeMbox();
    void largeMaildirMessage();
    void directoryWalking_data();
    void directoryWalking();
    void parallelScanKeepsInputOrder();
    void scanFields_data();
    void scanFields();

    void libraryDiagnostics_data();
    void libraryDiagnostics();
    void exitStatus_data();
    void exitStatus();

    void progressOnlyOnTerminal();
    void hostileHeaderValues_data();
    void hostileHeaderValues();
    void bodyTextOnTerminal_data();
    void bodyTextOnTerminal();

    void showsStructure_data();
    void showsStructure();
    void textCharsets_data();
    void textCharsets();

    void manPage();
    void completion_data();
    void completion();
    void samples_data();
    void samples();
    void corpus();

private:
    // Builds a path below the temporary directory of the current row. It creates nothing, so tests
    // can also use it for names that must not exist.
    QString path(const QString &name) const { return m_dir->path() + QLatin1Char('/') + name; }
    // Replacing the pointer in init() destroys the previous QTemporaryDir, which removes that
    // directory with its content.
    QScopedPointer<QTemporaryDir> m_dir;
};

void VelinToolTest::initTestCase()
{
    // toolBinary is an empty string when the tool was not built. A skip in initTestCase() makes Qt
    // Test pass over the remaining test functions too, so they need no check of their own.
    if (!*toolBinary)
        QSKIP("the velin tool is not built (VELIN_BUILD_TOOLS=OFF)");
    QVERIFY2(QFileInfo(QString::fromLocal8Bit(toolBinary)).isExecutable(), toolBinary);
}

void VelinToolTest::init()
{
    // The new directory is made before the old one is deleted, so the two cannot share a path.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// --- extract ------------------------------------------------------------------

void VelinToolTest::extractedNames_data()
{
    QTest::addColumn<QByteArray>("partHeaders");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected");

    const QByteArray octets = "Content-Type: application/octet-stream\n";
    // `parameters` goes in as given, so a row brings its own quotes. The type line in front fixes
    // the extension of a made-up name to .bin.
    auto disposition = [&octets](const QByteArray &parameters) {
        return octets + "Content-Disposition: attachment; " + parameters + "\n";
    };
    // The extended parameter form carries percent-encoded UTF-8. It lets rows name bytes that
    // cannot stand in a quoted string, such as NUL, CR and LF.
    auto encoded = [&disposition](const QByteArray &percentEncoded) {
        return disposition("filename*=utf-8''" + percentEncoded);
    };
    const QStringList none;

    QTest::newRow("plain name") << disposition("filename=\"report.pdf\"") << none << "report.pdf";
    QTest::newRow("name from the Content-Type")
        << QByteArray("Content-Type: application/pdf; name=\"typed.pdf\"\n") << none << "typed.pdf";
    // Two different names are given so that the result tells which header was used.
    QTest::newRow("both names: the disposition's wins")
        << QByteArray("Content-Type: application/pdf; name=\"typed.pdf\"\n"
                      "Content-Disposition: attachment; filename=\"disposed.pdf\"\n")
        << none << "disposed.pdf";
    QTest::newRow("unix path keeps its last component") << disposition("filename=\"../../etc/passwd\"") << none << "passwd";
    // %5C is a backslash. It is percent-encoded because in a quoted string a backslash would only
    // escape the next character, and the name would reach the tool without it.
    QTest::newRow("windows path keeps its last component") << encoded("..%5C..%5Cboot.ini") << none << "boot.ini";
    QTest::newRow("absolute path") << disposition("filename=\"/tmp/x.sh\"") << none << "x.sh";
    // A name made up by the tool consists of the part number and an extension for the type: part 2
    // of type application/octet-stream becomes "part-2.bin". The rows below expect it wherever the
    // given name leaves nothing usable.
    QTest::newRow("no name") << QByteArray(octets + "Content-Disposition: attachment\n") << none << "part-2.bin";
    QTest::newRow("empty name") << disposition("filename=\"\"") << none << "part-2.bin";
    QTest::newRow("dot") << disposition("filename=\".\"") << none << "part-2.bin";
    QTest::newRow("dot dot") << disposition("filename=\"..\"") << none << "part-2.bin";
    // The last component is taken first and judged afterwards: "a/.." is cut to "..", which is no
    // file name, so the made-up name is used.
    QTest::newRow("dot dot after a path") << disposition("filename=\"a/..\"") << none << "part-2.bin";
    QTest::newRow("path ending in a slash") << disposition("filename=\"dir/\"") << none << "part-2.bin";
    QTest::newRow("no name, extension from the type")
        << QByteArray("Content-Type: image/png\nContent-Disposition: attachment\n") << none << "part-2.png";
    QTest::newRow("NUL does not end the name") << encoded("a%00b.txt") << none << "a_b.txt";
    // Four encoded bytes, four control characters, four underscores: control characters are
    // replaced one for one and not dropped.
    QTest::newRow("C0 controls") << encoded("a%01%1B%0D%0Ab.txt") << none << "a____b.txt";
    QTest::newRow("DEL") << encoded("a%7Fb.txt") << none << "a_b.txt";
    // Replacement goes by character and not by byte: the four bytes C2 85 C2 9B are two
    // characters, hence two underscores.
    QTest::newRow("C1 controls") << encoded("a%C2%85%C2%9Bb.txt") << none << "a__b.txt";
    QTest::newRow("line separator") << encoded("a%E2%80%A8b.txt") << none << "a_b.txt";
    // Invisible direction controls are dropped, unlike the control characters above. With U+202E
    // left in, this name would be displayed as "invoiceexe.pdf"; without it the real ending .exe
    // is visible.
    QTest::newRow("right-to-left override") << encoded("invoice%E2%80%AEfdp.exe") << none << "invoicefdp.exe";
    QTest::newRow("embeddings and overrides") << encoded("a%E2%80%AA%E2%80%AB%E2%80%AC%E2%80%ADb.txt") << none << "ab.txt";
    QTest::newRow("isolates") << encoded("a%E2%81%A6%E2%81%A7%E2%81%A8%E2%81%A9b.txt") << none << "ab.txt";
    QTest::newRow("zero widths and marks") << encoded("a%E2%80%8B%E2%80%8C%E2%80%8D%E2%80%8E%E2%80%8Fb.txt") << none << "ab.txt";
    QTest::newRow("Arabic letter mark, word joiner, BOM") << encoded("a%D8%9C%E2%81%A0%EF%BB%BFb.txt") << none << "ab.txt";
    // Dropping characters can leave an empty name, so the test for an empty name has to come after
    // the clean-up.
    QTest::newRow("only invisible characters") << encoded("%E2%80%8B%EF%BB%BF") << none << "part-2.bin";
    // A file called "-rf" would be taken for options when a shell pattern hands it to a command,
    // so the dash becomes an underscore.
    QTest::newRow("leading dash") << disposition("filename=\"-rf\"") << none << "_rf";
    QTest::newRow("leading dot") << disposition("filename=\".bashrc\"") << none << "_bashrc";
    QTest::newRow("leading dot after a path") << disposition("filename=\"home/.profile\"") << none << "_profile";
    // 251 letters and the four bytes of ".pdf" are exactly 255, the longest name that common file
    // systems take, so nothing is cut.
    QTest::newRow("255 bytes stay") << disposition("filename=\"" + QByteArray(251, 'a') + ".pdf\"") << none
                                    << QString(251, QLatin1Char('a')) + ".pdf";
    // 304 bytes are cut to 255 by shortening the stem: 300 letters become 251 and the extension
    // keeps its four bytes. Cutting at the end would lose the file type.
    QTest::newRow("longer name cut, extension kept")
        << disposition("filename=\"" + QByteArray(300, 'a') + ".pdf\"") << none << QString(251, QLatin1Char('a')) + ".pdf";
    // The limit counts bytes, and each letter here takes two in UTF-8. The stem may use 255 - 4 =
    // 251 bytes; 125 letters take 250, a 126th would need 252, so the name ends up one byte short
    // of the limit instead of holding half a character.
    QTest::newRow("cut at a character boundary")
        << encoded(QByteArray("%C3%A4").repeated(200) + ".pdf") << none << QString(125, QChar(0xE4)) + ".pdf";
    // Seven characters that Windows does not allow in names are each replaced by an underscore;
    // the letters between them show that nothing else changes.
    QTest::newRow("windows reserved characters") << encoded("a%3Cb%3Ec%3Ad%22e%7Cf%3Fg%2Ah.txt") << none
                                                 << "a_b_c_d_e_f_g_h.txt";
    QTest::newRow("device name") << disposition("filename=\"CON\"") << none << "_CON";
    // Windows reserves a device name in upper and lower case and whatever extension follows. The
    // comparison therefore uses the part before the first dot, here "nul", and leaves ".tar.gz"
    // alone.
    QTest::newRow("device name in lower case with extension") << disposition("filename=\"nul.tar.gz\"") << none
                                                              << "_nul.tar.gz";
    QTest::newRow("numbered device names") << disposition("filename=\"LPT1.log\"") << none << "_LPT1.log";
    // The stem has to equal a device name; beginning with one, as "CONSOLE" does, is not enough.
    QTest::newRow("no device: longer stem") << disposition("filename=\"CONSOLE.txt\"") << none << "CONSOLE.txt";
    // Windows drops a dot or blank at the end of a name, so the last character is replaced to keep
    // the name the same there.
    QTest::newRow("final dot") << disposition("filename=\"name.\"") << none << "name_";
    QTest::newRow("final blank") << disposition("filename=\"name \"") << none << "name_";
    // %3A and %3F are a colon and a question mark. With --unix-names both stay, where the default
    // would put underscores.
    QTest::newRow("unix names keep reserved characters")
        << encoded("a%3Ab%3F.txt") << QStringList{"--unix-names"} << "a:b?.txt";
    QTest::newRow("unix names keep device names") << disposition("filename=\"CON\"") << QStringList{"--unix-names"}
                                                  << "CON";
    QTest::newRow("encoded word name") << disposition("filename=\"=?utf-8?q?K=C3=B6ln.txt?=\"") << none << "Köln.txt";
}

void VelinToolTest::extractedNames()
{
    QFETCH(QByteArray, partHeaders);
    QFETCH(QStringList, options);
    QFETCH(QString, expected);

    // The payload holds a control byte and 0xFF, which is not valid UTF-8, so a text conversion
    // during extraction would change it. For the comparison both sides go through fromUtf8(),
    // which turns 0xFF into the same replacement character.
    const QByteArray payload = "payload\x01\xff\n";
    writeFile(path("message.eml"), messageWithPart(partHeaders, payload));
    // "out" does not exist yet, so the tool has to create it.
    const Run run = velin(QStringList{"extract", path("message.eml"), "-o", path("out")} + options);
    QVERIFY2(!run.crashed && run.exitCode == 0, run.err.constData());
    // Comparing the whole list checks three things at once: the name, the content, and that the
    // text part was not written as well.
    QCOMPARE(entries(path("out")), QStringList{expected + QLatin1Char('=') + QString::fromUtf8(payload)});
    // Nothing lands beside the directory.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"message.eml", "out"}));
    // The path is compared in its encoded form because run.out holds bytes. The output line must
    // begin with the path of the file that was written, directory included.
    QVERIFY2(run.out.startsWith(QFile::encodeName(path("out/") + expected)), run.out.constData());
}

void VelinToolTest::extractionIntoDirectory_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("after");

    const QByteArray report = messageWithPart(
        "Content-Type: application/pdf\nContent-Disposition: attachment; filename=\"report.pdf\"\n", "new");
    // The line feed before a boundary belongs to the boundary, so the contents are "one" and "two"
    // without a line end, as the expected entries have them.
    const QByteArray twoOfOneName =
        "Content-Type: multipart/mixed; boundary=\"b\"\n\n"
        "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"a.txt\"\n\none\n"
        "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"a.txt\"\n\ntwo\n"
        "--b--\n";
    const QStringList overwrite{"--collision=overwrite"};

    QTest::newRow("new directory") << report << QStringList() << QStringList() << QStringList{"report.pdf=new"};
    // "report-2.pdf" is listed before "report.pdf" because the dash (0x2D) sorts before the dot
    // (0x2E).
    QTest::newRow("existing file: numbered name")
        << report << QStringList{"report.pdf=old"} << QStringList() << QStringList{"report-2.pdf=new", "report.pdf=old"};
    // Numbering starts at 2 and goes on to the first free name: report.pdf and report-2.pdf are
    // taken, so the part becomes report-3.pdf.
    QTest::newRow("numbered names taken too")
        << report << QStringList{"report.pdf=old", "report-2.pdf=older"} << QStringList()
        << QStringList{"report-2.pdf=older", "report-3.pdf=new", "report.pdf=old"};
    // The link counts as a taken name. Opening report.pdf for writing would instead change
    // outside.txt, which lies beside the output directory.
    QTest::newRow("planted symlink is not written through")
        << report << QStringList{"report.pdf->../outside.txt"} << QStringList()
        << QStringList{"report-2.pdf=new", "report.pdf->outside.txt"};
    // An existence test that follows links reports this name as free, since its target is missing,
    // and writing to it would then create missing.txt outside the directory. The link itself has
    // to be noticed.
    QTest::newRow("dangling symlink is not written through")
        << report << QStringList{"report.pdf->../missing.txt"} << QStringList()
        << QStringList{"report-2.pdf=new", "report.pdf->missing.txt"};
    QTest::newRow("two parts of one name") << twoOfOneName << QStringList() << QStringList()
                                           << QStringList{"a-2.txt=two", "a.txt=one"};
    QTest::newRow("overwrite replaces the file")
        << report << QStringList{"report.pdf=old"} << overwrite << QStringList{"report.pdf=new"};
    // The expected entry has "=" and no "->": the link is gone and a regular file stands in its
    // place. The test body checks that the former target still holds its old text.
    QTest::newRow("overwrite replaces a symlink, not its target")
        << report << QStringList{"report.pdf->../outside.txt"} << overwrite << QStringList{"report.pdf=new"};
    // Overwriting applies to what was there before the run. The first part replaces the old a.txt;
    // the second must not replace the first, so it gets a number even with this option.
    QTest::newRow("overwrite keeps the parts of one run apart")
        << twoOfOneName << QStringList{"a.txt=old"} << overwrite << QStringList{"a-2.txt=two", "a.txt=one"};
    // The mode 755 stands in the body text. The part is saved as the text it is, and the
    // permission written in it must not reach the file.
    QTest::newRow("uuencode mode line gives no exec bit")
        << QByteArray("Content-Type: text/plain\nContent-Disposition: attachment; filename=\"run.sh\"\n\n"
                      "begin 755 run.sh\n#0V%T\n`\nend\n")
        << QStringList() << QStringList()
        << QStringList{"run.sh=begin 755 run.sh\n#0V%T\n`\nend\n"};
}

void VelinToolTest::extractionIntoDirectory()
{
    QFETCH(QByteArray, message);
    QFETCH(QStringList, before);
    QFETCH(QStringList, options);
    QFETCH(QStringList, after);

    // This file is the target of the planted links. Its content is read again after the run to
    // show that nothing was written through them.
    writeFile(path("outside.txt"), "secret");
    writeFile(path("message.eml"), message);
    // Rows without earlier files leave the directory out, so that its creation by the tool is
    // covered too.
    if (!before.isEmpty())
        QVERIFY(QDir().mkpath(path("out")));
    for (const QString &entry : before) {
        // An entry uses the notation of entries(). "report.pdf->../outside.txt" has its arrow at
        // index 10, so the first 10 characters are the link's name and the target starts at 12.
        // Relative targets are resolved from inside "out".
        const int link = entry.indexOf(QLatin1String("->"));
        if (link > 0) {
            QVERIFY(QFile::link(entry.mid(link + 2), path("out/") + entry.left(link)));
        } else {
            // The first "=" ends the name, so content may contain further ones.
            const int equals = entry.indexOf(QLatin1Char('='));
            writeFile(path("out/") + entry.left(equals), entry.mid(equals + 1).toUtf8());
        }
    }
    // With no umask at all, the tool alone decides the modes.
    const Run run = velin(QStringList{"extract", path("message.eml"), "-o", path("out")} + options
                              + (message.contains("run.sh") ? QStringList{"--all"} : QStringList()),
                          QByteArray(), QStringLiteral("umask 0"));
    QVERIFY2(!run.crashed && run.exitCode == 0, run.err.constData());
    // The list is read after the run and compared whole, so leftovers such as temporary files
    // would make the row fail.
    QStringList found = entries(path("out"));
    if (message.contains("run.sh"))
        found.removeAll(QStringLiteral("part-1.txt=the text"));
    QCOMPARE(found, after);
    QCOMPARE(readFile(path("outside.txt")), QByteArray("secret"));
    // A link to a missing file would have had its target created by a write through it.
    QVERIFY(!QFileInfo::exists(path("missing.txt")));
    // Since the run had a umask of 0, the shell's mask cannot hide execute bits that the tool
    // asked for.
    QVERIFY(!anyExecBit(path("out")));
}

void VelinToolTest::writeErrorLeavesNoFile_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("after");

    // big.bin is absent from the expected list: a part that could not be written completely leaves
    // no piece of itself behind, while the small part written before it stays.
    QTest::newRow("new file") << QStringList() << QStringList() << QStringList{"small.txt=small"};
    // The old content must survive the failed write, so the file in place may not be truncated
    // before the new content has been written in full.
    QTest::newRow("overwrite keeps the old file")
        << QStringList{"big.bin=old"} << QStringList{"--collision=overwrite"}
        << QStringList{"big.bin=old", "small.txt=small"};
}

void VelinToolTest::writeErrorLeavesNoFile()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, options);
    QFETCH(QStringList, after);

    // A small part that fits under the file size limit, then one that does not.
    const QByteArray message =
        "Content-Type: multipart/mixed; boundary=\"b\"\n\n"
        "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"small.txt\"\n\nsmall\n"
        "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"big.bin\"\n"
        "Content-Transfer-Encoding: base64\n\n"
        + QByteArray(64 * 1024, 'x').toBase64() + "\n--b--\n";
    // The large part decodes to 64 * 1024 = 65536 bytes, well over the 16 * 512 = 8192 that the
    // shell limit below allows. message.eml itself is written by the test process, to which the
    // limit does not apply.
    writeFile(path("message.eml"), message);
    QVERIFY(QDir().mkpath(path("out")));
    for (const QString &entry : before) {
        const int equals = entry.indexOf(QLatin1Char('='));
        writeFile(path("out/") + entry.left(equals), entry.mid(equals + 1).toUtf8());
    }
    // 16 blocks of 512 bytes.
    const Run run = velin(QStringList{"extract", path("message.eml"), "-o", path("out")} + options, QByteArray(),
                          QStringLiteral("ulimit -f 16"));
    // Passing the size limit raises SIGXFSZ, whose default action ends the process. No crash here
    // means that the tool got an ordinary write error and could report it.
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    // The message has to name the part that failed, since the exit status alone does not tell
    // which of the two it was.
    QVERIFY2(run.err.contains("part 2: cannot write"), run.err.constData());
    QCOMPARE(entries(path("out")), after);
}

void VelinToolTest::extractSelection_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("listed"); // the file names at the start of each line

    // The sample has two text alternatives, 1.1 and 1.2, inside container 1, then the image as
    // part 2 and the agenda as part 3. Without options the last two are chosen.
    QTest::newRow("attachments") << QStringList() << 0 << QStringList{"Grüße.png", "agenda.txt"};
    QTest::newRow("all single parts") << QStringList{"--all"} << 0
                                      << QStringList{"part-1.1.txt", "part-1.2.html", "Grüße.png", "agenda.txt"};
    QTest::newRow("by type") << QStringList{"--type", "image/*"} << 0 << QStringList{"Grüße.png"};
    // A type without a slash selects by its first half, so text/plain and text/html both match and
    // the image does not.
    QTest::newRow("by media type") << QStringList{"--type", "text"} << 0
                                   << QStringList{"part-1.1.txt", "part-1.2.html", "agenda.txt"};
    QTest::newRow("by index") << QStringList{"--part", "1.2", "--part", "3"} << 0
                              << QStringList{"part-1.2.html", "agenda.txt"};
    // The output follows the order of the request and not that of the message: 2 comes before 1.1.
    QTest::newRow("indexes with commas") << QStringList{"-p", "2,1.1"} << 0 << QStringList{"Grüße.png", "part-1.1.txt"};
    // A multipart has no single content to decode, so it comes out as a message of its own with
    // the extension .eml.
    QTest::newRow("a container") << QStringList{"--part", "1"} << 0 << QStringList{"part-1.eml"};
    QTest::newRow("the whole message") << QStringList{"--part", "0"} << 0 << QStringList{"part-0.eml"};
    QTest::newRow("no such part") << QStringList{"--part", "4"} << 1 << QStringList();
    // Part 2 is the image and has no children, so an index below it is an error just like a number
    // past the last part.
    QTest::newRow("no such nested part") << QStringList{"--part", "2.1"} << 1 << QStringList();
}

void VelinToolTest::extractSelection()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QStringList, listed);

    const QString sample = QString::fromLocal8Bit(toolSourceDir) + QStringLiteral("/samples/welcome.eml");
    // Without -o the command lists the chosen parts and writes no files, so the sample can be used
    // where it lies.
    const Run run = velin(QStringList{"extract", sample} + options);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, exitCode);
    QStringList names;
    // The name ends at the first two blanks followed by an opening parenthesis. A name containing
    // a single blank and a parenthesis would still be kept whole.
    for (const QString &line : lines(run.out))
        names.append(line.section(QLatin1String("  ("), 0, 0));
    QCOMPARE(names, listed);
    // Listing writes nothing.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// --- inputs -------------------------------------------------------------------

void VelinToolTest::mboxSplitting_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("subjects");
    QTest::addColumn<QString>("lastText"); // `velin text FILE#N` of the last message

    QTest::newRow("two messages")
        << QByteArray("From a@x Mon Jan  1 00:00:00 2024\nSubject: one\n\nbody one\n\n"
                      "From b@x Mon Jan  1 00:00:00 2024\nSubject: two\n\nbody two\n")
        << QStringList() << QStringList{"one", "two"} << "body two\n";
    QTest::newRow("the empty line before From belongs to the separator")
        << QByteArray("From a\nSubject: one\n\nlast line\n\n\nFrom b\nSubject: two\n\nx\n") << QStringList()
        << QStringList{"one", "two"} << "x\n";
    // A separator needs an empty line before it. Here the line above has text, so "From " belongs
    // to the body.
    QTest::newRow("From inside a paragraph does not split")
        << QByteArray("From a\nSubject: one\n\nline\nFrom the middle of a paragraph\n") << QStringList()
        << QStringList{"one"} << "line\nFrom the middle of a paragraph\n";
    // "Fromage" follows an empty line but has no blank after "From", so both conditions have to
    // hold for a split.
    QTest::newRow("From without a blank does not split")
        << QByteArray("From a\nSubject: one\n\nbody\n\nFromage\n") << QStringList() << QStringList{"one"}
        << "body\n\nFromage\n";
    QTest::newRow("mboxo keeps quoted From lines")
        << QByteArray("From a\nSubject: one\n\n>From here\n>>From there\n") << QStringList() << QStringList{"one"}
        << ">From here\n>>From there\n";
    // A quote is removed where one or more ">" stand directly before "From ". ">>From there" keeps
    // one of its two; ">Fromage" has no blank after "From" and "> From" has one after the quote,
    // so both stay.
    QTest::newRow("mboxrd removes one quote")
        << QByteArray("From a\nSubject: one\n\n>From here\n>>From there\n>Fromage\n> From\n")
        << QStringList{"--mbox=mboxrd"} << QStringList{"one"} << "From here\n>From there\n>Fromage\n> From\n";
    QTest::newRow("CRLF line ends")
        << QByteArray("From a\r\nSubject: one\r\n\r\nbody\r\n\r\nFrom b\r\nSubject: two\r\n\r\nlast\r\n")
        << QStringList() << QStringList{"one", "two"} << "last\n";
    // The empty line right after the first "From " line already separates it from the second. The
    // message between them has no bytes but still counts, so "two" is number 2 and the first
    // subject is empty.
    QTest::newRow("empty message between two separators")
        << QByteArray("From a\n\nFrom b\nSubject: two\n\nx\n") << QStringList() << QStringList{"", "two"} << "x\n";
    // The start of the file decides whether it is an mbox. This one begins with a header field, so
    // the later "From " line after an empty line is body text.
    QTest::newRow("without a From line: one message")
        << QByteArray("Subject: one\n\nhello\n\nFrom here on\n") << QStringList() << QStringList{"one"}
        << "hello\n\nFrom here on\n";
}

void VelinToolTest::mboxSplitting()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, options);
    QFETCH(QStringList, subjects);
    QFETCH(QString, lastText);

    writeFile(path("box"), content);
    const Run scan = velin(QStringList{"scan", "-f", "%s"} + options + QStringList{path("box")});
    QVERIFY2(!scan.crashed && scan.exitCode == 0, scan.err.constData());
    QCOMPARE(lines(scan.out), subjects);

    // The last message is picked by number when the file is an mbox. A file without a leading
    // "From " line is a single message and is named by its plain path.
    const QString last = subjects.size() > 1 || content.startsWith("From ")
        ? path("box#%1").arg(subjects.size())
        : path("box");
    const Run text = velin(QStringList{"text"} + options + QStringList{last});
    QVERIFY2(!text.crashed && text.exitCode == 0, text.err.constData());
    QCOMPARE(QString::fromUtf8(text.out), lastText);

    // The same through standard input.
    const Run piped = velin(QStringList{"scan", "-f", "%s"} + options + QStringList{"-"}, content);
    QCOMPARE(lines(piped.out), subjects);
}

// An mbox of messages with `eol` line ends: each is "Subject: NAME", an
// empty line and a body of one line of "x" that makes the message `size`
// bytes. `expected` receives the "%z %s" line of each.
QByteArray mboxOf(const QVector<QPair<QByteArray, int>> &messages, const QByteArray &eol, QStringList &expected)
{
    // `expected` is appended to, so callers pass an empty list. Sizes count the message alone,
    // without its "From " line or the empty line before the next one, and must leave room for the
    // subject, the empty line and one line end.
    QByteArray box;
    for (const auto &message : messages) {
        // The separating line goes in front of each message but the first, so the box does not end
        // in an empty line.
        if (!box.isEmpty())
            box += eol;
        const QByteArray head = "Subject: " + message.first + eol + eol;
        // The filler takes what the fixed bytes leave. For "three" with size 40 and LF, the head
        // has 16 bytes, so 40 - 16 - 1 = 23 times "x" and the line end make 40.
        box += "From someone" + eol + head + QByteArray(message.second - head.size() - eol.size(), 'x') + eol;
        expected << QStringLiteral("%1 %2").arg(message.second).arg(QString::fromLatin1(message.first));
    }
    return box;
}

void VelinToolTest::largeMbox_data()
{
    // A large mbox, or one on standard input, is read a MiB at a time: its
    // messages come out as for the whole file however the separators, the
    // "From " lines and the messages fall across those pieces.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    const int piece = 1 << 20;
    // These 13 bytes stand before the first message and are subtracted below to put a separator at
    // a chosen offset.
    const QByteArray fromLine = "From someone\n";
    for (int k = 0; k <= 8; ++k) {
        // The empty line before the second "From " line stands k bytes
        // before the end of the first piece.
        QStringList expected;
        // 13 bytes of "From " line and piece - k - 13 bytes of message put the empty line at
        // offset piece - k. With k = 0 it opens the second piece, with k = 1 it ends the first,
        // with k from 2 to 5 the boundary falls inside "From ", and from 6 on that marker lies
        // wholly in the first piece.
        const QByteArray box = mboxOf({{"one", piece - k - fromLine.size()}, {"two", 300}, {"three", 40}}, "\n", expected);
        QTest::addRow("separator %d bytes before the end of a piece", k) << box << expected;
    }
    for (int k = 0; k <= 2; ++k) {
        QStringList expected;
        // With CR LF the "From " line is 14 bytes, hence the extra 1. For k = 1 the boundary falls
        // between the CR and the LF of the empty line; for k = 2 the pair just fits into the first
        // piece.
        const QByteArray box = mboxOf({{"one", piece - k - fromLine.size() - 1}, {"two", 300}}, "\r\n", expected);
        QTest::addRow("CR LF separator %d bytes before the end of a piece", k) << box << expected;
    }
    {
        QStringList expected;
        // 5 * piece / 2 is two and a half pieces, so the second message covers whole pieces that
        // hold no separator at all.
        const QByteArray box = mboxOf({{"one", 500}, {"larger than a piece", 5 * piece / 2}, {"three", 70}, {"four", 2 * piece}},
                                      "\n", expected);
        QTest::newRow("messages larger than a piece") << box << expected;
    }
    {
        // The second "From " line is cut by the end of the first piece, and
        // its message goes on past the next one.
        QStringList expected;
        // The empty line stands at piece - 5 and the line after it at piece - 4, so the first
        // piece ends with "From" and the blank that makes it a separator is the first byte of the
        // next.
        const QByteArray box = mboxOf({{"one", piece - 5 - fromLine.size()}, {"two", 2 * piece}, {"three", 40}}, "\n", expected);
        QTest::newRow("a From line across a piece boundary, then a message larger than a piece") << box << expected;
    }
    {
        // "From " at the start of a line but not after an empty line, where
        // the first piece ends: no separator.
        QStringList expected;
        // The insert goes into the run of "x". Its first LF is at piece - 3, so the first piece
        // ends in "Fr" and the next starts with "om ". The line before it is not empty, so the
        // message stays whole and grows by the 17 inserted bytes.
        QByteArray box = mboxOf({{"one", piece}}, "\n", expected);
        const QByteArray inside = "\nFrom the middle\n";
        box.insert(piece - 3, inside);
        expected = QStringList{QStringLiteral("%1 one").arg(piece + inside.size())};
        QTest::newRow("From inside a paragraph at the end of a piece") << box << expected;
    }
}

void VelinToolTest::largeMbox()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);

    // The same content is read in four ways, as a named file, from standard input, in a directory
    // walk and by another command, and each has to find the same messages.
    writeFile(path("large.mbox"), content);
    const Run scan = velin(QStringList{"scan", "-f", "%z %s", path("large.mbox")});
    QVERIFY2(!scan.crashed && scan.exitCode == 0, scan.err.constData());
    QCOMPARE(lines(scan.out), expected);
    // Standard input cannot be sized or read twice, so it takes the reading by pieces whatever its
    // length; three threads are asked for as well.
    const Run piped = velin(QStringList{"-j", "3", "scan", "-f", "%z %s", "-"}, content);
    QVERIFY2(!piped.crashed && piped.exitCode == 0, piped.err.constData());
    QCOMPARE(lines(piped.out), expected);
    // Found in a walk, by a worker; and by a command that reads on one thread.
    QVERIFY(QDir().mkpath(path("walked")));
    QVERIFY(QFile::rename(path("large.mbox"), path("walked/large.mbox")));
    const Run walked = velin(QStringList{"scan", "-f", "%z %s", path("walked")});
    QCOMPARE(lines(walked.out), expected);
    const Run shown = velin(QStringList{"show", "-t", path("walked/large.mbox")});
    // The "==> " line introduces a message only when there are several, so a box with one message
    // must show none. The bodies are runs of "x" and cannot add to the count.
    QCOMPARE(shown.out.count("==> "), expected.size() > 1 ? expected.size() : 0);
    // The file goes back to its first place because the numbered paths below refer to it there.
    QVERIFY(QFile::rename(path("walked/large.mbox"), path("large.mbox")));

    // The last message picked, and one past it.
    const QString last = path("large.mbox#%1").arg(expected.size());
    // %F has to repeat the input with its "#" number, so the line can be used again to name the
    // same message.
    const Run picked = velin(QStringList{"scan", "-f", "%F %z %s", last});
    QCOMPARE(lines(picked.out), QStringList{last + QLatin1Char(' ') + expected.last()});
    // One past the end must report how many messages there are, which makes the tool count to the
    // end of the box across all its pieces.
    const Run beyond = velin(QStringList{"scan", path("large.mbox#%1").arg(expected.size() + 1)});
    QCOMPARE(beyond.exitCode, 1);
    QVERIFY2(beyond.err.contains(QStringLiteral("holds %1 message(s), not %2").arg(expected.size()).arg(expected.size() + 1).toUtf8()),
             beyond.err.constData());
}

void VelinToolTest::largeMaildirMessage()
{
    // A Maildir file is one message even when it is read a piece at a time
    // and lines in it start with "From " after an empty line.
    QVERIFY(QDir().mkpath(path("maildir/cur")) && QDir().mkpath(path("maildir/new")));
    // Two MiB of "x" put the "From inside" line beyond the first piece. Followed by an empty line
    // and preceded by one, it would split an mbox.
    const QByteArray body = QByteArray(2 << 20, 'x') + "\n\nFrom inside\n\nmore\n";
    writeFile(path("maildir/cur/1.host:2,S"), "From someone\nSubject: one\n\n" + body);
    const Run scan = velin(QStringList{"scan", "-f", "%z %s", path("maildir")});
    QVERIFY2(!scan.crashed && scan.exitCode == 0, scan.err.constData());
    // The leading "From someone" line is not part of the message and is left out of %z. The size
    // is 14 bytes of header and empty line plus the body, 2097152 + 20, which makes 2097186.
    QCOMPARE(lines(scan.out), QStringList{QStringLiteral("%1 one").arg(QByteArray("Subject: one\n\n").size() + body.size())});
}

void VelinToolTest::directoryWalking_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("subjects");

    // Names sort by byte and not by alphabet: "." (0x2E), "B" (0x42), "a" (0x61), then the
    // directories "maildir" and "sub" at their places in the same order. What is missing counts
    // too: the dot file in cur, the message in tmp, the links and the FIFO.
    QTest::newRow("directory in byte order, into subdirectories and Maildirs")
        << "tree" << QStringList{".hidden", "B", "a", "cur one", "cur two", "new one", "nested"};
    QTest::newRow("a Maildir: cur and new, never tmp") << "tree/maildir" << QStringList{"cur one", "cur two", "new one"};
    // A link met during a walk is skipped, but one named as the input itself is opened.
    QTest::newRow("symlink named on the command line is followed") << "tree/link" << QStringList{"outside"};
    QTest::newRow("a file in the tree") << "tree/sub/c" << QStringList{"nested"};
    // Names alike in their first eight bytes, names that begin others, bytes
    // above 0x7f (after every ASCII byte) before and after the eighth.
    QTest::newRow("byte order of names alike in their first eight bytes")
        << "order" << QStringList{"Z", "abcdefgh", "abcdefgh0", "abcdefghz", "abcdefghzz", "abcdefgh-e", "mess",
                                  "message", "message-10", "message-2", "messages-ete", "messagf", "ete"};
}

void VelinToolTest::directoryWalking()
{
    QFETCH(QString, input);
    QFETCH(QStringList, subjects);

    // The whole tree is built for each row, since init() has given the row an empty directory.
    for (const char *dir : {"tree/sub", "tree/maildir/cur", "tree/maildir/new", "tree/maildir/tmp"})
        QVERIFY(QDir().mkpath(path(dir)));
    writeFile(path("tree/B"), simpleMessage("B"));
    writeFile(path("tree/a"), simpleMessage("a"));
    writeFile(path("tree/.hidden"), simpleMessage(".hidden"));
    writeFile(path("tree/sub/c"), simpleMessage("nested"));
    writeFile(path("tree/maildir/cur/1.host:2,S"), simpleMessage("cur one"));
    writeFile(path("tree/maildir/cur/2.host:2,"), simpleMessage("cur two"));
    // A file starting with a dot is left out inside a Maildir, while ".hidden" in an ordinary
    // directory is read.
    writeFile(path("tree/maildir/cur/.dotfile"), simpleMessage("dot file in cur"));
    // A Maildir file is one message even when a line in it starts with "From ".
    writeFile(path("tree/maildir/new/3.host"), simpleMessage("new one", "x\n\nFrom y\n"));
    // A Maildir keeps messages in tmp while they are still being written, so their content may be
    // incomplete.
    writeFile(path("tree/maildir/tmp/4.host"), simpleMessage("being delivered"));
    writeFile(path("outside.eml"), simpleMessage("outside"));
    QVERIFY(QFile::link(path("outside.eml"), path("tree/link")));
    // This link points to a directory that the walk visits anyway. Following it would list
    // "nested" a second time.
    QVERIFY(QFile::link(path("tree/sub"), path("tree/linked-dir")));
    // Opening a FIFO that has no writer blocks, so a walk that did not check the file type would
    // hang here.
    QCOMPARE(mkfifo(QFile::encodeName(path("tree/fifo")).constData(), 0600), 0);
    // The files of "order", written out of order: name, subject.
    QVERIFY(QDir().mkpath(path("order")));
    // Names are given as bytes so that their order does not depend on the source's text encoding.
    // Compared as unsigned bytes, 0xC3 comes after "z"; as signed ones it would come first. The
    // dash in "message-10" sorts before the "s" of "messages", and "10" before "2".
    const QPair<QByteArray, QByteArray> ordered[] = {
        {"\xc3\xa9t\xc3\xa9", "ete"}, {"messagf", "messagf"}, {"abcdefgh\xc3\xa9", "abcdefgh-e"},
        {"messages-\xc3\xa9te", "messages-ete"}, {"message-2", "message-2"}, {"Z", "Z"}, {"message", "message"},
        {"abcdefghz", "abcdefghz"}, {"mess", "mess"}, {"message-10", "message-10"}, {"abcdefghzz", "abcdefghzz"},
        {"abcdefgh", "abcdefgh"}, {"abcdefgh0", "abcdefgh0"}};
    for (const auto &file : ordered)
        writeFile(path("order/") + QFile::decodeName(file.first), simpleMessage(file.second));
    // With -v the tool names what it skips. The exit status stays 0, because a skipped entry is no
    // error.
    const Run run = velin(QStringList{"-v", "scan", "-f", "%s", path(input)});
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(lines(run.out), subjects);
    if (input == QLatin1String("tree")) {
        QVERIFY2(run.err.contains("fifo: skipped, a FIFO"), run.err.constData());
        QVERIFY2(run.err.contains("link: skipped, a symlink"), run.err.constData());
    }
}

void VelinToolTest::parallelScanKeepsInputOrder()
{
    // Many small files, a large mbox that is split on the main thread, then
    // more small files: every thread count gives the same lines.
    // Every message has a date: what each thread reads and formats must not
    // depend on what the others do at the same time.
    const QByteArray date = "Date: Fri, 13 Sep 2002 08:00:00 +0200\n";
    QVERIFY(QDir().mkpath(path("many")));
    // Numbers are padded to four digits so that the byte order in which a directory is read equals
    // the numeric order; without it "10" would come before "2".
    for (int i = 0; i < 150; ++i)
        writeFile(path("many/%1").arg(i, 4, 10, QLatin1Char('0')), date + simpleMessage("file " + QByteArray::number(i)));
    QByteArray box;
    // Each message is more than 400 bytes, so 3000 of them exceed a MiB and the box is read in
    // more than one piece.
    for (int i = 0; i < 3000; ++i)
        box += "From x\n" + date + "Subject: message " + QByteArray::number(i) + "\n\n" + QByteArray(400, 'y') + "\n\n";
    writeFile(path("large.mbox"), box);
    // many/0007 is named a second time at the end. It has to come out last and with a number of
    // its own, not merged with its first appearance.
    const QStringList inputs{path("many"), path("large.mbox"), path("many/0007")};
    const QString format = QStringLiteral("%n %D %s");
    // The run with one thread is the reference for the others. A few of its lines are checked
    // against fixed text, so that an error shared by both kinds of run does not go unnoticed.
    const Run serial = velin(QStringList{"scan", "-j", "1", "-f", format} + inputs);
    QVERIFY2(!serial.crashed && serial.exitCode == 0, serial.err.constData());
    const QStringList expected = lines(serial.out);
    QCOMPARE(expected.size(), 150 + 3000 + 1);
    QCOMPARE(expected.at(0), QStringLiteral("1 2002-09-13 08:00 file 0"));
    QCOMPARE(expected.at(150), QStringLiteral("151 2002-09-13 08:00 message 0"));
    QCOMPARE(expected.last(), QStringLiteral("3151 2002-09-13 08:00 file 7"));
    // Eight threads run three times because a result that depends on timing need not show in a
    // single run.
    for (const char *jobs : {"2", "8", "8", "8"}) {
        const Run parallel = velin(QStringList{"-j", jobs, "scan", "-f", format} + inputs);
        QVERIFY(!parallel.crashed && parallel.exitCode == 0);
        QCOMPARE(lines(parallel.out), expected);
    }
}

void VelinToolTest::scanFields_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("line");

    // This value is a complete message with its body, unlike the other rows, which give header
    // lines alone. The test tells them apart by the Content-Type.
    const QByteArray mixed = "Content-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n--b\n"
                             "Content-Type: image/png; name=a.png\n\npng\n--b--\n";
    // The clock time of the sender is shown. In UTC this date would already be 2024-01-01 04:30.
    QTest::newRow("date at its own offset") << QByteArray("Date: Sun, 31 Dec 2023 23:30:00 -0500\n") << "%D"
                                            << "2023-12-31 23:30";
    // Converted to UTC, this would be 10:05 on 28 February, so the row also fails if the offset is
    // applied.
    QTest::newRow("leap day") << QByteArray("Date: Thu, 29 Feb 2024 00:05:00 +1400\n") << "%d" << "2024-02-29";
    QTest::newRow("two-digit year") << QByteArray("Date: 5 Nov 02 17:01:09 GMT\n") << "%D" << "2002-11-05 17:01";
    QTest::newRow("year 1900") << QByteArray("Date: Mon, 1 Jan 1900 00:00:00 +0000\n") << "%d" << "1900-01-01";
    // The brackets make an empty field visible; without them an empty line could not be told from
    // a missing one.
    QTest::newRow("unreadable date is empty") << QByteArray("Date: sometime soon\n") << "[%d]" << "[]";
    QTest::newRow("no date, padded") << QByteArray() << "[%-10d]" << "[          ]";
    // A width is both minimum and maximum for text: 5 cuts eight letters to "abcde", -10 adds two
    // blanks on the right, 3 leaves "abc".
    QTest::newRow("width cuts and pads") << QByteArray("Subject: abcdefgh\n") << "[%5s|%-10s|%3s]"
                                         << "[abcde|abcdefgh  |abc]";
    QTest::newRow("right alignment") << QByteArray("Subject: ab\n") << "[%4s]" << "[  ab]";
    // Each of the three characters takes two columns, six in all for a width of 5. Two fit with
    // four columns, and a blank fills the fifth rather than half a character.
    QTest::newRow("wide characters take two columns") << QByteArray("Subject: =?utf-8?q?=E6=97=A5=E6=9C=AC=E8=AA=9E?=\n")
                                                      << "[%-5s]" << "[\u65E5\u672C ]";
    QTest::newRow("numbers are not cut") << QByteArray() << "[%1n|%3n|%-3n]" << "[1|  1|1  ]";
    QTest::newRow("percent sign and literal text") << QByteArray("Subject: s\n") << "100%% %s" << "100% s";
    QTest::newRow("a tab in the format stays") << QByteArray("Subject: s\n") << "%n\t%s" << "1\ts";
    QTest::newRow("attachment flag and parts") << mixed << "%a|%p" << "@|2";
    QTest::newRow("no attachment") << QByteArray("Subject: s\n") << "[%a]|%p" << "[ ]|1";
    // Two To fields are joined with a comma and a blank into one value.
    QTest::newRow("To, Cc and Message-ID")
        << QByteArray("To: a@x\nTo: b@x\nCc: c@x\nMessage-ID: <id@x>\n") << "%t|%c|%i" << "a@x, b@x|c@x|<id@x>";
    QTest::newRow("a Message-ID without angle brackets shows as it stands")
        << QByteArray("Message-ID: PM20008:51:38 PM\n") << "[%i]" << "[PM20008:51:38 PM]";
    // ESC turns into "^[", and the "[" that follows it in the message stays, which gives "^[[2J".
    QTest::newRow("a Message-ID control character is escaped")
        << QByteArray("Message-ID: a\x1b[2Jb\n") << "[%i]" << "[a^[[2Jb]";
}

void VelinToolTest::scanFields()
{
    QFETCH(QByteArray, headers);
    QFETCH(QString, format);
    QFETCH(QString, line);

    // Rows with header lines alone get the empty line and a body added. With no headers at all the
    // message starts with the empty line, so its header block is empty.
    writeFile(path("m.eml"), headers.contains("Content-Type") ? headers : headers + "\nbody\n");
    const Run run = velin(QStringList{"scan", "-f", format, path("m.eml")});
    QVERIFY2(!run.crashed && run.exitCode == 0, run.err.constData());
    QCOMPARE(QString::fromUtf8(run.out), line + QLatin1Char('\n'));
}

// --- exit status and usage ----------------------------------------------------

void VelinToolTest::exitStatus_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output"); // expected in stdout
    QTest::addColumn<QByteArray>("error"); // expected in stderr

    // Status 0 stands for success, 1 for an input or part that could not be handled, and 2 for a
    // command line that makes no sense. Help that was asked for goes to stdout, usage errors to
    // stderr.
    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Commands:") << QByteArray();
    QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("velin 5.") << QByteArray();
    QTest::newRow("command help") << QStringList{"show", "--help"} << 0 << QByteArray("Usage: velin") << QByteArray();
    QTest::newRow("help command") << QStringList{"help", "extract"} << 0 << QByteArray("--collision") << QByteArray();
    QTest::newRow("help tells how messages are read")
        << QStringList{"scan", "--help"} << 0 << QByteArray("How messages are read") << QByteArray();
    QTest::newRow("no command") << QStringList() << 2 << QByteArray() << QByteArray("no command");
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << QByteArray() << QByteArray("unknown command");
    QTest::newRow("unknown option") << QStringList{"show", "--bogus", "x"} << 2 << QByteArray() << QByteArray("bogus");
    // The empty expected text matches anything, so this row checks just the status and, at the end
    // of the test, that some message was printed.
    QTest::newRow("quiet and verbose") << QStringList{"-q", "-v", "scan", "x"} << 2 << QByteArray() << QByteArray();
    QTest::newRow("zero jobs") << QStringList{"-j", "0", "scan", "x"} << 2 << QByteArray() << QByteArray("-j");
    QTest::newRow("jobs not a number") << QStringList{"scan", "-j", "many", "x"} << 2 << QByteArray() << QByteArray("-j");
    QTest::newRow("no input") << QStringList{"show"} << 2 << QByteArray() << QByteArray("no INPUT");
    QTest::newRow("unknown format code") << QStringList{"scan", "-f", "%Q", "x"} << 2 << QByteArray() << QByteArray("%Q");
    QTest::newRow("unknown mbox flavour") << QStringList{"scan", "--mbox=mboxcl", "x"} << 2 << QByteArray()
                                          << QByteArray("mboxcl");
    QTest::newRow("part that is no index") << QStringList{"extract", "--part", "a.b", "x"} << 2 << QByteArray()
                                           << QByteArray("a.b");
    QTest::newRow("two selections") << QStringList{"extract", "--part", "1", "--all", "x"} << 2 << QByteArray()
                                    << QByteArray("exclude");
    QTest::newRow("missing file") << QStringList{"show", "@/missing.eml"} << 1 << QByteArray()
                                  << QByteArray("missing.eml: No such file");
    // One bad input does not stop the run: the good one is still printed, and the failure shows in
    // the exit status.
    QTest::newRow("missing file among good ones")
        << QStringList{"scan", "-f", "%s", "@/one.eml", "@/missing.eml"} << 1 << QByteArray("one\n")
        << QByteArray("missing.eml");
    QTest::newRow("message number beyond the mbox") << QStringList{"text", "@/two.mbox#3"} << 1 << QByteArray()
                                                    << QByteArray("holds 2 message(s), not 3");
    QTest::newRow("message number 0") << QStringList{"text", "@/two.mbox#0"} << 1 << QByteArray()
                                      << QByteArray("counted from 1");
    QTest::newRow("message number in range") << QStringList{"text", "@/two.mbox#2"} << 0 << QByteArray("second\n")
                                             << QByteArray();
    QTest::newRow("no text part") << QStringList{"text", "@/image.eml"} << 1 << QByteArray()
                                  << QByteArray("no text part");
    QTest::newRow("no such part") << QStringList{"extract", "--part", "9", "@/image.eml"} << 1 << QByteArray()
                                  << QByteArray("no part 9");
    // Without this check two contents would run together on stdout with nothing to tell where one
    // ends.
    QTest::newRow("stdout needs exactly one part")
        << QStringList{"extract", "--all", "--stdout", "@/two-parts.eml"} << 1 << QByteArray()
        << QByteArray("2 parts chosen");
    QTest::newRow("stdout with one part") << QStringList{"extract", "--part", "1", "--stdout", "@/two-parts.eml"} << 0
                                          << QByteArray("first") << QByteArray();
    // Here the parent of the output directory is missing as well, and the tool reports that
    // instead of creating the whole path.
    QTest::newRow("output directory that cannot be made")
        << QStringList{"extract", "-o", "@/missing/deeper", "@/image.eml"} << 1 << QByteArray()
        << QByteArray("No such file");
    QTest::newRow("standard input") << QStringList{"show", "-"} << 0 << QByteArray("Subject: from stdin")
                                    << QByteArray();
    // "@#1" becomes the temporary directory followed by "#1"; message numbers apply to files.
    QTest::newRow("a directory with a message number") << QStringList{"scan", "@#1"} << 1 << QByteArray()
                                                       << QByteArray("a directory");
}

void VelinToolTest::exitStatus()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, error);

    writeFile(path("one.eml"), simpleMessage("one"));
    writeFile(path("two.mbox"), "From a\nSubject: 1\n\nfirst\n\nFrom b\nSubject: 2\n\nsecond\n");
    writeFile(path("image.eml"), "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n");
    writeFile(path("two-parts.eml"), "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nfirst\n--b\n\nsecond\n--b--\n");
    // "@" stands for the temporary directory, which does not exist yet when the rows are built.
    // "@/one.eml" becomes the full path of that file, so the arguments cannot use the character
    // for anything else.
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), m_dir->path());
    // Standard input is supplied in each row, though it is read just where "-" is named.
    const Run run = velin(arguments, simpleMessage("from stdin"));
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, exitCode);
    // An empty expectation is contained in any output, so a row can leave a stream unchecked.
    QVERIFY2(run.out.contains(output), run.out.constData());
    QVERIFY2(run.err.contains(error), run.err.constData());
    if (exitCode != 0)
        QVERIFY2(!run.err.isEmpty(), "a failure is named on stderr");
}

// The library's own diagnostics reach stderr with -v only.
void VelinToolTest::libraryDiagnostics_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("shown");

    QTest::newRow("verbose") << QStringList{"-v"} << true;
    QTest::newRow("default") << QStringList() << false;
    QTest::newRow("quiet") << QStringList{"-q"} << false;
}

void VelinToolTest::libraryDiagnostics()
{
    QFETCH(QStringList, options);
    QFETCH(bool, shown);

    // The quoted name in the To field is not closed, which the address parser reports. The message
    // itself is still readable, so the status is 0 with and without -v.
    writeFile(path("broken.eml"), "From: a@b\nTo: \"unclosed <x@y>\nSubject: s\n\nbody\n");
    const Run run = velin(options + QStringList{"show", path("broken.eml")});
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    // Comparing the two truth values checks both directions: the warning has to be there with -v
    // and has to be absent otherwise.
    QCOMPARE(run.err.contains("Tokenizer Warning:"), shown);
}

// --- what reaches a terminal --------------------------------------------------

void VelinToolTest::progressOnlyOnTerminal()
{
    QByteArray box;
    for (int i = 0; i < 200; ++i)
        box += "From x\nSubject: message " + QByteArray::number(i) + "\n\nbody\n\n";
    writeFile(path("box"), box);

    // Here stderr is a pipe, so neither progress nor summary may appear; scripts that collect
    // stderr then see errors alone.
    const Run piped = velin(QStringList{"scan", path("box")});
    QVERIFY(!piped.crashed && piped.exitCode == 0);
    QCOMPARE(lines(piped.out).size(), 200);
    QCOMPARE(piped.err, QByteArray());

    QByteArray out;
    // stderr is the terminal and stdout the pipe, so the message lines arrive in `out` apart from
    // the progress.
    const QByteArray terminal = velinOnTerminal(QStringList{"scan", path("box")}, false, &out);
    QCOMPARE(lines(out).size(), 200);
    // The summary line is the last thing on the terminal; any progress line
    // before it was cleared.
    QVERIFY2(terminal.endsWith(" MB/s), 0 errors\n"), terminal.constData());
    QVERIFY2(terminal.contains("scan: 200 messages"), terminal.constData());
    // A CR that is left over after the folding of CR LF starts a redraw of the progress line. A
    // fast run may draw none, hence the test for -1. The last one has to be followed by ESC [ K,
    // which erases the line before the summary is written.
    const int lastClear = terminal.lastIndexOf('\r');
    if (lastClear >= 0)
        QVERIFY(terminal.mid(lastClear).startsWith("\r\033[K"));

    // With -q even the summary is left out, so the terminal stays empty.
    const QByteArray quiet = velinOnTerminal(QStringList{"-q", "scan", path("box")}, false);
    QCOMPARE(quiet, QByteArray());
}

void VelinToolTest::hostileHeaderValues_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QByteArray>("shown"); // how the hostile part shows

    // Control characters show in caret notation, the code plus 0x40: 0x1B becomes "^[" and 0x07
    // becomes "^G". The terminal then prints the sequence instead of obeying it.
    QTest::newRow("ESC in an encoded word") << QByteArray("Subject: =?utf-8?q?=1B[2J=1B]0;owned=07?=\n")
                                            << QByteArray("^[[2J^[]0;owned^G");
    QTest::newRow("raw ESC and CR") << QByteArray("Subject: red\x1b[31m\rgone\n") << QByteArray("red^[[31m^Mgone");
    // The decoded line break must stay within the Subject line. Written as it is, "From: forged"
    // would stand at the start of a line and look like a field of the message.
    QTest::newRow("CR LF in an encoded word") << QByteArray("Subject: =?utf-8?q?one=0D=0AFrom:_forged?=\n")
                                              << QByteArray("one^M^JFrom: forged");
    // C1 characters have no caret form and show as their code point. U+009B does the same as ESC [
    // on terminals that know it.
    QTest::newRow("C1 control sequence introducer") << QByteArray("Subject: =?utf-8?q?a=C2=9B2Jb?=\n")
                                                    << QByteArray("a<U+009B>2Jb");
    QTest::newRow("line separator") << QByteArray("Subject: =?utf-8?q?a=E2=80=A8b?=\n") << QByteArray("a<U+2028>b");
    QTest::newRow("DEL and NUL") << QByteArray("Subject: =?utf-8?q?a=7F=00b?=\n") << QByteArray("a^?^@b");
    // The address header drops direction controls from display names.
    QTest::newRow("right-to-left override in the sender dropped")
        << QByteArray("From: =?utf-8?q?=E2=80=AEevil?= <e@example.org>\n") << QByteArray("From: evil <e@example.org>");
    // The isolate itself stays in the output, since the text may need it, but directionBalanced()
    // requires it to be closed before the line ends.
    QTest::newRow("open isolate in the subject") << QByteArray("Subject: =?utf-8?q?=E2=81=A7x?=\n")
                                                 << QByteArray("\xe2\x81\xa7x");
    // In the listing by show, the override in a file name is kept and closed, while names of
    // extracted files lose it, as the rows of extractedNames() have it.
    QTest::newRow("control in a file name")
        << QByteArray("Content-Type: text/plain\n"
                      "Content-Disposition: attachment; filename*=utf-8''a%1B%5B2Jb%E2%80%AE.txt\n")
        << QByteArray("a^[[2Jb\xe2\x80\xae.txt");
}

void VelinToolTest::hostileHeaderValues()
{
    QFETCH(QByteArray, headers);
    QFETCH(QByteArray, shown);

    writeFile(path("hostile.eml"), headers + "Date: Mon, 1 Jan 2024 10:00:00 +0000\n\nbody\n");
    // These runs write to pipes, so header values must come out escaped there too and not just on
    // a terminal.
    const QList<QStringList> commands{
        {"show", path("hostile.eml")},
        {"show", "-L", path("hostile.eml")},
        {"show", "-t", path("hostile.eml")},
        {"scan", "-f", "%f|%s|%-8s|%F", path("hostile.eml")},
        {"extract", "--all", path("hostile.eml")},
    };
    QByteArray everything;
    for (const QStringList &arguments : commands) {
        const Run run = velin(arguments);
        QVERIFY2(!run.crashed && run.exitCode == 0, run.err.constData());
        // Tabs are refused as well, because a header value shown on one line has no use for them
        // and they would shift the columns.
        QVERIFY2(firstRawControl(run.out, false).isEmpty(),
                 qPrintable(arguments.join(' ') + ": " + firstRawControl(run.out, false)));
        QVERIFY2(directionBalanced(run.out), qPrintable(arguments.join(' ')));
        // Error messages can quote values from the message, so stderr is held to the same rule.
        QVERIFY2(firstRawControl(run.err, false).isEmpty(), qPrintable(arguments.join(' ')));
        everything += run.out;
    }
    // Not each command shows the field that a row is about, so the expected text is looked for in
    // the joined output.
    QVERIFY2(everything.contains(shown), everything.constData());
    // The raw header block on a terminal is escaped too.
    const QByteArray raw = velinOnTerminal(QStringList{"show", "-H", path("hostile.eml")}, true);
    // Tabs are allowed here because the raw block is shown with its original spacing, where a tab
    // may begin a folded line.
    QVERIFY2(firstRawControl(raw, true).isEmpty(), raw.constData());
    QVERIFY(directionBalanced(raw));
}

void VelinToolTest::bodyTextOnTerminal_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QByteArray>("expected");

    // A pipe gets the decoded bytes unchanged, so that programs reading them see the real text.
    QTest::newRow("text on a pipe is as decoded") << "text" << false << QByteArray("a\x1b[2Jb\n\xe2\x80\xaex\n");
    // The escape sequence is made visible, and U+202C is added before the line end to close the
    // override that the line opened. Without it the direction could carry over to what follows.
    QTest::newRow("text on a terminal is escaped") << "text" << true
                                                   << QByteArray("a^[[2Jb\n\xe2\x80\xaex\xe2\x80\xac\n");
    QTest::newRow("show on a terminal is escaped") << "show" << true
                                                   << QByteArray("a^[[2Jb\n\xe2\x80\xaex\xe2\x80\xac\n");
}

void VelinToolTest::bodyTextOnTerminal()
{
    QFETCH(QString, command);
    QFETCH(bool, terminal);
    QFETCH(QByteArray, expected);

    writeFile(path("body.eml"), "Subject: s\nContent-Type: text/plain; charset=utf-8\n\na\x1b[2Jb\n\xe2\x80\xaex\n");
    const QStringList arguments{command, path("body.eml")};
    // velin() captures through a pipe, velinOnTerminal() through a terminal; the command and the
    // message are the same, so a difference in output comes from the kind of stream.
    const QByteArray out = terminal ? velinOnTerminal(arguments, true) : velin(arguments).out;
    QVERIFY2(out.contains(expected), out.constData());
}

// --- show and text ------------------------------------------------------------

void VelinToolTest::showsStructure_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("expected"); // lines, in order, among the output

    QTest::newRow("main fields decoded")
        << QStringList()
        << QStringList{"From: Renée Durand <renee@example.org>", "To: Velin users <users@example.net>",
                       "Cc: Jürgen Müller <juergen@example.net>", "Date: Tue, 24 Dec 2024 18:30:00 +0100",
                       "Subject: Grüße aus Köln - the velin sample", ""};
    // The image carries one name in its Content-Disposition and another in its Content-Type; the
    // marker shows both when they differ, as `filename` and `name`.
    QTest::newRow("markers with both file names")
        << QStringList()
        << QStringList{"[-- 0 multipart/mixed --]", "[-- 1 multipart/alternative --]",
                       "[-- 1.1 text/plain charset=utf-8 encoding=quoted-printable size=389 --]", "Hallo zusammen,",
                       "[-- 1.2 text/html charset=utf-8 encoding=quoted-printable size=257 --]",
                       "[-- 2 image/png encoding=base64 size=457 filename=\"Grüße.png\" name=\"gruesse.png\" --]",
                       "[-- 3 text/plain charset=iso-8859-1 encoding=quoted-printable size=92 "
                       "filename=\"agenda.txt\" --]"};
    // The plain text alternative keeps its marker although its text is left out, so a reader still
    // learns that it exists.
    QTest::newRow("the HTML alternative")
        << QStringList{"-A", "text/html"}
        << QStringList{"[-- 1.1 text/plain charset=utf-8 encoding=quoted-printable size=389 --]",
                       "[-- 1.2 text/html charset=utf-8 encoding=quoted-printable size=257 --]", "<html><body>"};
    // Each level of nesting adds two blanks, and the entries have no marker signs around them.
    QTest::newRow("structure only")
        << QStringList{"-t"}
        << QStringList{"0 multipart/mixed", "  1 multipart/alternative",
                       "    1.1 text/plain charset=utf-8 encoding=quoted-printable size=389",
                       "    1.2 text/html charset=utf-8 encoding=quoted-printable size=257",
                       "  2 image/png encoding=base64 size=457 filename=\"Grüße.png\" name=\"gruesse.png\"",
                       "  3 text/plain charset=iso-8859-1 encoding=quoted-printable size=92 filename=\"agenda.txt\""};
    QTest::newRow("all fields") << QStringList{"-L"}
                                << QStringList{"Message-ID: <sample-1@example.org>", "MIME-Version: 1.0"};
    // With -H the encoded words stay undecoded, in contrast to the first row. The empty string at
    // the end asks for the empty line that closes the block.
    QTest::newRow("raw header block")
        << QStringList{"-H"}
        << QStringList{"From: =?UTF-8?Q?Ren=C3=A9e_Durand?= <renee@example.org>",
                       "Content-Type: multipart/mixed; boundary=\"outer-boundary\"", ""};
}

void VelinToolTest::showsStructure()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, expected);

    const QString sample = QString::fromLocal8Bit(toolSourceDir) + QStringLiteral("/samples/welcome.eml");
    const Run run = velin(QStringList{"show"} + options + QStringList{sample});
    QVERIFY2(!run.crashed && run.exitCode == 0, run.err.constData());
    const QStringList shown = lines(run.out);
    // `at` moves past each match, so the expected lines have to appear in this order, but other
    // lines may stand between them. Lines are compared whole: a marker with a different size is
    // not found.
    int at = 0;
    for (const QString &line : expected) {
        at = shown.indexOf(line, at);
        QVERIFY2(at >= 0, qPrintable("missing or out of order: " + line + "\n" + run.out));
        ++at;
    }
    // The text of an alternative not chosen is not shown.
    const bool html = options.contains(QStringLiteral("text/html"));
    // Without options the plain text is chosen, so no HTML may show.
    QVERIFY(!options.isEmpty() || !run.out.contains("<html>"));
    QVERIFY(!html || !run.out.contains("Hallo zusammen,\n\nthis"));
}

void VelinToolTest::textCharsets_data()
{
    QTest::addColumn<QByteArray>("partHeaders");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("warning"); // expected on stderr, or empty for none

    const QByteArray cte8 = "Content-Transfer-Encoding: 8bit\n";
    QTest::newRow("utf-8") << QByteArray("Content-Type: text/plain; charset=utf-8\n" + cte8) << QByteArray("K\xc3\xb6ln\n")
                           << QStringList() << "Köln\n" << QByteArray();
    QTest::newRow("latin-1") << QByteArray("Content-Type: text/plain; charset=iso-8859-1\n" + cte8)
                             << QByteArray("K\xf6ln\n") << QStringList() << "Köln\n" << QByteArray();
    QTest::newRow("base64 utf-8") << QByteArray("Content-Type: text/plain; charset=utf-8\n"
                                                "Content-Transfer-Encoding: base64\n")
                                  << QByteArray("S8O2bG4K\n") << QStringList() << "Köln\n" << QByteArray();
    QTest::newRow("unknown charset, ASCII") << QByteArray("Content-Type: text/plain; charset=x-klingon\n")
                                            << QByteArray("plain\n") << QStringList() << "plain\n"
                                            << QByteArray("unknown charset \"x-klingon\"");
    // With an unknown charset the bytes decide: C3 B6 is valid UTF-8, so the text is read as that
    // and the warning says so.
    QTest::newRow("unknown charset, UTF-8 bytes")
        << QByteArray("Content-Type: text/plain; charset=x-klingon\n" + cte8) << QByteArray("K\xc3\xb6ln\n")
        << QStringList() << "Köln\n" << QByteArray("read as UTF-8");
    // A lone F6 is not valid UTF-8, so the next choice is ISO-8859-1, where it is the same letter
    // as in the row above.
    QTest::newRow("unknown charset, other bytes")
        << QByteArray("Content-Type: text/plain; charset=x-klingon\n" + cte8) << QByteArray("K\xf6ln\n")
        << QStringList() << "Köln\n" << QByteArray("read as ISO-8859-1");
    // The literal is split because "b" is a hex digit and would otherwise extend the escape \xff.
    // The bad byte becomes U+FFFD and the letters around it stay.
    QTest::newRow("bad utf-8") << QByteArray("Content-Type: text/plain; charset=utf-8\n" + cte8)
                               << QByteArray("a\xff" "b\n") << QStringList() << "a\xef\xbf\xbd" "b\n"
                               << QByteArray("1 byte sequence(s) not valid in charset \"utf-8\"");
    QTest::newRow("8-bit bytes declared us-ascii")
        << QByteArray("Content-Type: text/plain; charset=us-ascii\n" + cte8) << QByteArray("K\xf6ln\n")
        << QStringList() << "Köln\n" << QByteArray("8-bit bytes in a part declared \"us-ascii\", read as ISO-8859-1");
    // A message without a Content-Type counts as US-ASCII text, so bytes above 0x7F need the same
    // choice between UTF-8 and ISO-8859-1 and the same warning.
    QTest::newRow("8-bit bytes without a Content-Type") << QByteArray() << QByteArray("K\xc3\xb6ln\n") << QStringList()
                                                       << "Köln\n" << QByteArray("read as UTF-8");
    // 0x82 starts a two-byte character that the line feed cannot complete. One replacement
    // character is expected, and the line feed has to survive.
    QTest::newRow("undecodable in a multi-byte charset")
        << QByteArray("Content-Type: text/plain; charset=shift_jis\n" + cte8) << QByteArray("a\x82\n")
        << QStringList() << "a\xef\xbf\xbd\n" << QByteArray("not valid in charset \"shift_jis\"");
    QTest::newRow("quiet") << QByteArray("Content-Type: text/plain; charset=x-klingon\n") << QByteArray("plain\n")
                           << QStringList{"-q"} << "plain\n" << QByteArray();
}

void VelinToolTest::textCharsets()
{
    QFETCH(QByteArray, partHeaders);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, options);
    QFETCH(QString, text);
    QFETCH(QByteArray, warning);

    // Header lines in a row end with a line feed of their own; the one added here makes the empty
    // line before the body.
    writeFile(path("m.eml"), "Subject: s\n" + partHeaders + "\n" + body);
    const Run run = velin(options + QStringList{"text", path("m.eml")});
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(run.out), text);
    // No expected warning means that stderr has to be empty, not that it goes unchecked.
    if (warning.isEmpty())
        QCOMPARE(run.err, QByteArray());
    else
        QVERIFY2(run.err.contains(warning), run.err.constData());
}

// --- what ships beside the binary ----------------------------------------------

void VelinToolTest::manPage()
{
    const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
    if (man.isEmpty())
        QSKIP("man is not installed");
    QProcess process;
    // -l formats the file in the source tree instead of searching the installed pages. With
    // --warnings the formatter's complaints go to stderr, where a single one fails the test.
    process.start(man, QStringList{"--warnings", "-E", "UTF-8", "-l",
                                   QString::fromLocal8Bit(toolSourceDir) + QStringLiteral("/velin.1")});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray warnings = process.readAllStandardError();
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(warnings.isEmpty(), warnings.constData());
    const QByteArray page = process.readAllStandardOutput();
    for (const char *section : {"SYNOPSIS", "INPUTS", "COMMANDS", "FORMAT CODES", "EXIT STATUS"})
        QVERIFY2(page.contains(section), section);
}

void VelinToolTest::completion_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("expected");

    QTest::newRow("command") << "velin sh" << "show";
    QTest::newRow("command after global options") << "velin -q -j 4 ex" << "extract";
    // Several candidates are expected in the order in which the completion lists them, joined by a
    // blank.
    QTest::newRow("global option") << "velin --ver" << "--verbose --version";
    QTest::newRow("command option") << "velin extract --col" << "--collision";
    QTest::newRow("option value") << "velin extract --collision o" << "overwrite";
    QTest::newRow("mbox flavour") << "velin scan --mbox mboxr" << "mboxrd";
    QTest::newRow("help for a command") << "velin help te" << "text";
}

void VelinToolTest::completion()
{
    QFETCH(QString, words);
    QFETCH(QString, expected);

    const QString script = QString::fromLocal8Bit(toolSourceDir) + QStringLiteral("/velin.bash-completion");
    QProcess bash;
    // The script does what bash does at a Tab: the words go into COMP_WORDS, split at blanks
    // because $2 is unquoted, and COMP_CWORD is the index of the last. "velin extract --collision
    // o" has four words, so the index is 3. The first argument after the script text becomes $0,
    // so the path is $1 and the words are $2.
    bash.start(QStringLiteral("bash"),
               QStringList{"-c", "source \"$1\" && COMP_WORDS=($2) && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && "
                                 "_velin && echo \"${COMPREPLY[*]}\"",
                           "bash", script, words});
    QVERIFY(bash.waitForFinished(30000));
    // An error in the script shows on stderr. The steps are joined with &&, so after a failing one
    // nothing is echoed and the comparison below would fail too.
    QCOMPARE(bash.readAllStandardError(), QByteArray());
    QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()).trimmed(), expected);
}

void VelinToolTest::samples_data()
{
    QTest::addColumn<QString>("sample");
    // The rows come from the directory itself, so a message added to the samples is tested without
    // a change here.
    const QStringList names = QDir(QString::fromLocal8Bit(toolSourceDir) + QStringLiteral("/samples")).entryList(QDir::Files);
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << QString::fromLocal8Bit(toolSourceDir) + QStringLiteral("/samples/") + name;
}

void VelinToolTest::samples()
{
    QFETCH(QString, sample);

    for (const QStringList &arguments : QList<QStringList>{{"show"}, {"show", "-t"}, {"text"}, {"extract"}, {"scan"}}) {
        const Run run = velin(arguments + QStringList{sample});
        QVERIFY2(!run.crashed && run.exitCode == 0, qPrintable(arguments.join(' ') + ": " + run.err));
        QCOMPARE(run.err, QByteArray());
        // A sample without attachments gives an empty list from extract, which is correct; the
        // other commands have something to print for each message.
        QVERIFY(!run.out.isEmpty() || arguments.first() == QLatin1String("extract"));
    }
}

void VelinToolTest::corpus()
{
    const QString corpus = TestSupport::corpusDirectory();
    if (corpus.isEmpty())
        QSKIP("the real-message corpus (../shared/corpus/spamassassin.tar.xz) is absent");
    // The number of files is a lower bound for the lines of the scan below.
    const int files = TestSupport::corpusFiles().size();

    const Run scan = velin(QStringList{"-j", "4", "scan", "-f", "%n %d %a %f %s", corpus});
    QVERIFY2(!scan.crashed && scan.exitCode == 0, scan.err.constData());
    // A message whose body has a "From " line after an empty line is two in
    // an mbox.
    QVERIFY(lines(scan.out).size() >= files);
    QVERIFY2(firstRawControl(scan.out, false).isEmpty(), qPrintable(firstRawControl(scan.out, false)));
    QVERIFY(directionBalanced(scan.out));

    // The same bytes are required from one thread and from four, here on real messages, where
    // reading times differ far more than in the made-up ones.
    const Run serial = velin(QStringList{"-j", "1", "scan", "-f", "%n %d %a %f %s", corpus});
    QCOMPARE(serial.out, scan.out);

    // Every command over every message, in one process each; stdout is not
    // kept, only whether the run ends well.
    for (const QStringList &arguments :
         QList<QStringList>{{"show", corpus}, {"show", "-L", corpus}, {"extract", "--all", corpus}, {"text", corpus}}) {
        // QProcess is used directly so that the large stdout can go to the null device while
        // stderr is still collected.
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QString::fromLocal8Bit(toolBinary), QStringList{"-q"} + arguments);
        QVERIFY(process.waitForFinished(600000));
        QVERIFY(process.exitStatus() == QProcess::NormalExit);
        const QByteArray errors = process.readAllStandardError();
        // The exit code is not compared for this command, because a message without a text part
        // makes it 1. The lines on stderr are checked instead.
        if (arguments.first() == QLatin1String("text")) {
            // Messages without any text part are named; nothing else fails.
            for (const QString &line : lines(errors))
                QVERIFY2(line.endsWith(QLatin1String(": no text part")), qPrintable(line));
        } else {
            QCOMPARE(process.exitCode(), 0);
            QCOMPARE(errors, QByteArray());
        }
    }

    // Parts from the whole corpus go into one directory, so many of them ask for the same name.
    const Run extracted = velin(QStringList{"-q", "extract", "-o", path("out"), corpus});
    QVERIFY2(!extracted.crashed && extracted.exitCode == 0, extracted.err.constData());
    // One listed line per file: if two parts had been written to the same name, there would be
    // fewer files than lines.
    QCOMPARE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden).size(), lines(extracted.out).size());
    QVERIFY(!anyExecBit(path("out")));
}

// The tests need an application object for QProcess but no display, so the variant without a GUI
// is used and the program runs on machines without a screen.
QTEST_GUILESS_MAIN(VelinToolTest)
#include "tst_velin_tool.moc"
