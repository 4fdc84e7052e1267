/*
 * Runs one table of texts through HostAddress::isAcceptable twice, once for the use that needs an
 * IPv4 address and once for the use that means a camera. The data function fills the rows and
 * rule() checks one row at a time, so a new case is one new line in the table. The expected
 * answers fall into three groups: dotted addresses pass both uses, one-label .local names pass for
 * a camera alone, and the remaining texts pass neither.
 */
#include "camera/hostaddress.h"

#include <QTest>

class TestHostAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ipv4");   // taken where only an IPv4 address will do
        QTest::addColumn<bool>("camera"); // taken where a camera is meant

        QTest::newRow("dotted address") << "192.168.1.100" << true << true;
        QTest::newRow("all zeros") << "0.0.0.0" << true << true;
        QTest::newRow("every part at 255") << "255.255.255.255" << true << true;
        QTest::newRow("one-digit parts") << "1.2.3.4" << true << true;

        QTest::newRow("one-label .local name") << "Studio-Camera-6K.local" << false << true;
        QTest::newRow("digits-only label") << "4k.local" << false << true;
        // 0xcam starts like a hex number, yet the .local suffix makes it a name, so the hex
        // refusal below must not catch it.
        QTest::newRow("label that looks like hex") << "0xcam.local" << false << true;
        // 63 characters is the longest label DNS allows; the row with 64 further down is the other
        // side of that limit.
        QTest::newRow("label of 63 characters") << QString(63, QLatin1Char('a')) + ".local" << false << true;

        // Spellings a resolver reads as another address than the text shows.
        QTest::newRow("leading zero, read as octal") << "010.1.1.1" << false << false;
        QTest::newRow("leading zero in the last part") << "10.0.0.010" << false << false;
        QTest::newRow("zero written twice") << "00.1.1.1" << false << false;
        QTest::newRow("three parts") << "127.0.1" << false << false;
        QTest::newRow("short form") << "127.1" << false << false;
        // The classic resolver functions take a lone number as the whole 32-bit address: 127 *
        // 16777216 + 2 = 2130706434, which is 127.0.0.2.
        QTest::newRow("one number") << "2130706434" << false << false;
        QTest::newRow("hex part") << "0x7f.0.0.1" << false << false;
        QTest::newRow("hex number") << "0x7f000001" << false << false;

        QTest::newRow("part of 256") << "10.0.0.256" << false << false;
        QTest::newRow("part of 999") << "999.1.1.1" << false << false;
        QTest::newRow("five parts") << "1.2.3.4.5" << false << false;
        QTest::newRow("empty part") << "1..3.4" << false << false;
        QTest::newRow("trailing dot") << "1.2.3.4." << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("space before") << " 127.0.0.1" << false << false;
        QTest::newRow("space after") << "127.0.0.1 " << false << false;
        // A regular expression ending in $ also matches before a final line feed, so this row and
        // the next fail for a pattern that is not anchored at the very end.
        QTest::newRow("line feed after") << "127.0.0.1\n" << false << false;
        QTest::newRow("line feed after a name") << "cam.local\n" << false << false;
        // U+0661 is the Arabic-Indic digit one. QChar::isDigit() accepts it, so the rule has to
        // mean the ASCII digits 0 to 9.
        QTest::newRow("other digits") << QStringLiteral("127.0.0.\u0661") << false << false;
        QTest::newRow("port") << "127.0.0.1:8080" << false << false;
        QTest::newRow("path") << "127.0.0.1/x" << false << false;
        QTest::newRow("user part") << "user@127.0.0.1" << false << false;
        QTest::newRow("IPv6") << "::1" << false << false;
        QTest::newRow("bracketed IPv6") << "[::1]" << false << false;

        QTest::newRow("plain host name") << "studio-cam-1" << false << false;
        QTest::newRow("localhost") << "localhost" << false << false;
        QTest::newRow("other domain") << "camera.example.com" << false << false;
        QTest::newRow("two labels before .local") << "cam.studio.local" << false << false;
        QTest::newRow("upper-case suffix") << "cam.LOCAL" << false << false;
        QTest::newRow("dot after .local") << "cam.local." << false << false;
        QTest::newRow("empty label") << ".local" << false << false;
        QTest::newRow("two dots") << "cam..local" << false << false;
        QTest::newRow("leading hyphen") << "-cam.local" << false << false;
        QTest::newRow("trailing hyphen") << "cam-.local" << false << false;
        QTest::newRow("underscore") << "cam_1.local" << false << false;
        QTest::newRow("question mark") << "cam?.local" << false << false;
        QTest::newRow("label of 64 characters") << QString(64, QLatin1Char('a')) + ".local" << false << false;
        QTest::newRow("an address before .local") << "127.0.0.1.local" << false << false;
    }

    void rule()
    {
        QFETCH(QString, text);
        QFETCH(bool, ipv4);
        QFETCH(bool, camera);
        QCOMPARE(HostAddress::isAcceptable(text, HostAddress::Ipv4), ipv4);
        QCOMPARE(HostAddress::isAcceptable(text, HostAddress::Camera), camera);
    }
};

QTEST_GUILESS_MAIN(TestHostAddress)
#include "tst_hostaddress.moc"
