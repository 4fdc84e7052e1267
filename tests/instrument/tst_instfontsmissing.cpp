// Without the mono faces in the program's resources the look falls back to the system's
// fixed font, and says so once.

#include "instrument/inst.h"

#include <QApplication>
#include <QFontDatabase>
#include <QtTest>

class TestInstFontsMissing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fallsBackOnceToSystemFixedFont();
};

void TestInstFontsMissing::fallsBackOnceToSystemFixedFont()
{
    // Take the instrument bundle away before anything registered its faces.
    Q_CLEANUP_RESOURCE(instrument);
    QVERIFY(!QFile::exists(QStringLiteral(":/inst/fonts/IBMPlexMono-Regular.ttf")));

    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QTest::ignoreMessage(QtWarningMsg,
                         "Instrument: IBM Plex Mono is missing from the app's resources; using the system fixed font");
    const QFont first = Inst::mono(12.5, QFont::Medium);
    QCOMPARE(first.family(), fixed);
    QCOMPARE(first.pointSizeF(), 12.5);

    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    Inst::registerFonts();
    QCOMPARE(Inst::mono(10.5, QFont::DemiBold, 1.2).family(), fixed);
}

QTEST_MAIN(TestInstFontsMissing)
#include "tst_instfontsmissing.moc"
