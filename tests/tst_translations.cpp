// A German user: the German catalogue compiled into the build tree (CTest
// sets LANGUAGE=de and VELIN_LOCALE_DIR=<build>/locale, as a user chooses
// the language and a catalogue directory) and a German system locale for Qt.
#include <Velin/dateformatter.h>
#include <Velin/mdn.h>

#include "i18n/velini18n.h"

#include <QtTest>

using Velin::DateFormatter;
using namespace Velin::MDN;

Q_DECLARE_METATYPE(DispositionType)
Q_DECLARE_METATYPE(DateFormatter::FormatType)

namespace {

// Qt reads its system locale from the environment once, on first use: it is
// German from here on. The C library's locale, which gettext consults, stays
// the C.UTF-8 of the environment, since a German one need not be installed
// (LANGUAGE chooses the catalogue under any locale but "C").
[[maybe_unused]] const bool germanSystemLocale = [] {
    const QByteArray environment = qgetenv("LC_ALL");
    qputenv("LC_ALL", "de_DE.UTF-8");
    QLocale::system();
    qputenv("LC_ALL", environment);
    return true;
}();

const char domain[] = "libvelin5";

// Mon Dec 21 02:08:35 2026 UTC; the tests run in UTC.
const qint64 winterInstant = 1797818915;

// Noon today, in seconds; every style reads it in the local zone.
QDateTime noonToday()
{
    return QDateTime(QDate::currentDate(), QTime(12, 0));
}

QString shortTime(const QDateTime &dt)
{
    return QLocale::system().toString(dt.time(), QLocale::ShortFormat);
}

} // namespace

class TranslationsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void lookup_data();
    void lookup();
    void notificationDescriptions_data();
    void notificationDescriptions();
    void relativeDates_data();
    void relativeDates();
    void localeNames_data();
    void localeNames();
};

void TranslationsTest::initTestCase()
{
    const QByteArray directory = qgetenv("VELIN_LOCALE_DIR");
    QVERIFY2(!directory.isEmpty(), "VELIN_LOCALE_DIR names the build tree's catalogues");
    QVERIFY(QFile::exists(QString::fromLocal8Bit(directory) + QStringLiteral("/de/LC_MESSAGES/libvelin5.mo")));
    QCOMPARE(QLocale::system().name(), QStringLiteral("de_DE"));
}

// The layer itself: a context selects its own entry, and a text the
// catalogue lacks comes back as written.
void TranslationsTest::lookup_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text with its context") << QByteArray("invalid time specified") << QByteArray("unknown")
                                           << QStringLiteral("unbekannt");
    QTest::newRow("the same text without context") << QByteArray() << QByteArray("unknown")
                                                    << QStringLiteral("unknown");
    QTest::newRow("the same text in another context") << QByteArray("a file size") << QByteArray("unknown")
                                                       << QStringLiteral("unknown");
    QTest::newRow("text without context") << QByteArray() << QByteArray("Today %1")
                                          << QStringLiteral("Heute %1");
    QTest::newRow("text not in the catalogue") << QByteArray() << QByteArray("Tomorrow %1")
                                               << QStringLiteral("Tomorrow %1");
    QTest::newRow("non-ASCII text not in the catalogue")
        << QByteArray() << QByteArray("Gr\xc3\xbc\xc3\x9f" "e") << QString::fromUtf8("Grüße");
}

void TranslationsTest::lookup()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);

    const char *contextText = context.isNull() ? nullptr : context.constData();
    QCOMPARE(VelinI18n::translate(domain, contextText, text.constData()), expected);
}

void TranslationsTest::notificationDescriptions_data()
{
    QTest::addColumn<DispositionType>("disposition");
    QTest::addColumn<QString>("expected");

    const QString message =
        QString::fromUtf8("Die am ${date} an ${to} gesendete Nachricht mit dem Betreff „${subject}“");
    QTest::newRow("displayed")
        << DispositionDisplayed
        << message + QString::fromUtf8(" wurde angezeigt. Das ist keine Garantie dafür, dass die Nachricht "
                                       "gelesen oder verstanden wurde.");
    QTest::newRow("deleted")
        << DispositionDeleted
        << message + QString::fromUtf8(" wurde ungelesen gelöscht. Das ist keine Garantie dafür, dass die "
                                       "Nachricht nicht „wiederhergestellt“ und trotzdem später gelesen wird.");
    QTest::newRow("dispatched")
        << DispositionDispatched
        << message + QString::fromUtf8(" wurde weitergegeben. Das ist keine Garantie dafür, dass die Nachricht "
                                       "nicht später gelesen wird.");
    QTest::newRow("processed") << DispositionProcessed
                               << message + QStringLiteral(" wurde automatisch verarbeitet.");
    QTest::newRow("denied")
        << DispositionDenied
        << message + QString::fromUtf8(" wurde bearbeitet. Der Absender möchte Ihnen keine weiteren "
                                       "Einzelheiten mitteilen.");
    QTest::newRow("failed")
        << DispositionFailed
        << QString::fromUtf8("Die Empfangsbestätigung für die am ${date} an ${to} gesendete Nachricht mit dem "
                             "Betreff „${subject}“ konnte nicht erstellt werden. Der Grund steht unten im "
                             "Kopffeld „Failure:“.");
}

void TranslationsTest::notificationDescriptions()
{
    QFETCH(DispositionType, disposition);
    QFETCH(QString, expected);

    QCOMPARE(descriptionFor(disposition, {}), expected);
}

// Noon today is "today" at any time of the day, so the rows do not depend
// on the clock.
void TranslationsTest::relativeDates_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("expected");

    const QDateTime noon = noonToday();
    const QDateTime threeDaysAgo = noon.addDays(-3);
    QTest::newRow("no valid time") << qint64(0) << QStringLiteral("unbekannt");
    QTest::newRow("today") << noon.toSecsSinceEpoch() << QStringLiteral("Heute ") + shortTime(noon);
    QTest::newRow("yesterday") << noon.addDays(-1).toSecsSinceEpoch()
                               << QStringLiteral("Gestern ") + shortTime(noon);
    QTest::newRow("weekday and time, in the translation's order")
        << threeDaysAgo.toSecsSinceEpoch()
        << QLocale::system().dayName(threeDaysAgo.date().dayOfWeek(), QLocale::LongFormat)
            + QStringLiteral(" um ") + shortTime(threeDaysAgo);
}

void TranslationsTest::relativeDates()
{
    QFETCH(qint64, time);
    QFETCH(QString, expected);

    QCOMPARE(DateFormatter::formatDate(DateFormatter::RelativeStyle, time, QString(), true), expected);
}

// Names of days and months follow the user's locale in every style but the
// mail style, whose names are those of a "Date" field. Qt 6's
// QDateTime::toString names days and months in English where Qt 5's used the
// system locale; the custom style gives the same text on both.
void TranslationsTest::localeNames_data()
{
    QTest::addColumn<DateFormatter::FormatType>("style");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("expected");

    QTest::newRow("custom pattern") << DateFormatter::CustomStyle << QStringLiteral("dddd, d. MMMM yyyy")
                                    << QStringLiteral("Montag, 21. Dezember 2026");
    QTest::newRow("custom pattern, short names and zone")
        << DateFormatter::CustomStyle << QStringLiteral("ddd d. MMM yyyy HH:mm Z")
        << QStringLiteral("Mo. 21. Dez. 2026 02:08 +0000");
    QTest::newRow("system locale") << DateFormatter::LocaleStyle << QString()
                                   << QLocale(QStringLiteral("de_DE")).toString(
                                          QDateTime::fromSecsSinceEpoch(winterInstant), QLocale::LongFormat);
    QTest::newRow("mail style") << DateFormatter::MailStyle << QString()
                                << QStringLiteral("Mon, 21 Dec 2026 02:08:35 +0000");
}

void TranslationsTest::localeNames()
{
    QFETCH(DateFormatter::FormatType, style);
    QFETCH(QString, data);
    QFETCH(QString, expected);

    QCOMPARE(DateFormatter::formatDate(style, winterInstant, data, false), expected);
}

QTEST_GUILESS_MAIN(TranslationsTest)

#include "tst_translations.moc"
