// The colour tab against stand-in cameras: every slider's command, how the camera's values
// show (in thousandths, truncated), the reset, and the dynamic-range row.

#include "app/panels/colorpanel.h"
#include "tests/app/panels/panelfixture.h"

#include <QPushButton>
#include <QSlider>

#include <algorithm>

using namespace PanelTest;

namespace {

QList<Command> sorted(QList<Command> list)
{
    std::sort(list.begin(), list.end(), [](const Command& a, const Command& b) { return a.endpoint < b.endpoint; });
    return list;
}

} // namespace

class TestColorPanel : public PanelFixture<ColorPanel>
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void everySliderSendsItsCommand_data();
    void everySliderSendsItsCommand();
    void cameraValuesShow_data();
    void cameraValuesShow();
    void resetSendsTheWholeCorrection();
    void dynamicRangeRow();
};

void TestColorPanel::init()
{
    open(1100, 700);
}

void TestColorPanel::cleanup()
{
    close();
}

void TestColorPanel::everySliderSendsItsCommand_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("body");

    // The stand-in starts with the neutral correction.
    QTest::newRow("lift red") << "liftRed:set:250"
                              << "colorCorrection/lift" << wheel(0.25, 0, 0, 0);
    QTest::newRow("lift luma") << "liftLuma:set:-1000"
                               << "colorCorrection/lift" << wheel(0, 0, 0, -1);
    QTest::newRow("gamma green") << "gammaGreen:set:-1500"
                                 << "colorCorrection/gamma" << wheel(0, -1.5, 0, 0);
    QTest::newRow("gain blue") << "gainBlue:set:2000"
                               << "colorCorrection/gain" << wheel(1, 1, 2, 1);
    QTest::newRow("gain red, arrow key") << "gainRed:key:Right"
                                         << "colorCorrection/gain" << wheel(1.001, 1, 1, 1);
    QTest::newRow("offset luma") << "offsetLuma:set:7999"
                                 << "colorCorrection/offset" << wheel(0, 0, 0, 7.999);
    QTest::newRow("contrast pivot") << "pivot:set:250"
                                    << "colorCorrection/contrast" << QJsonObject{{"pivot", 0.25}, {"adjust", 1.0}};
    QTest::newRow("contrast adjust") << "adjust:set:1500"
                                     << "colorCorrection/contrast" << QJsonObject{{"pivot", 0.5}, {"adjust", 1.5}};
    QTest::newRow("hue") << "hue:set:-300"
                         << "colorCorrection/color" << QJsonObject{{"hue", -0.3}};
    QTest::newRow("saturation") << "saturation:set:1500"
                                << "colorCorrection/color" << QJsonObject{{"saturation", 1.5}};
}

void TestColorPanel::everySliderSendsItsCommand()
{
    QFETCH(QString, action);
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, body);

    QVERIFY(act(m_panel.get(), action));
    QVERIFY(!m_panel->isHolding()); // nothing has gone out yet
    QVERIFY(m_cam->waitForRequest("PUT", endpoint));
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{endpoint, body}}));
    QVERIFY(m_panel->isHolding());
}

void TestColorPanel::cameraValuesShow_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("value");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("position");

    QTest::newRow("gain 1.9999 truncates") << "colorCorrection/gain" << wheel(1.9999, 1, 1, 1) << "gainRed" << 1999;
    QTest::newRow("gain green") << "colorCorrection/gain" << wheel(1, 0.5, 1, 1) << "gainGreen" << 500;
    QTest::newRow("lift -0.2999 truncates toward zero")
        << "colorCorrection/lift" << wheel(0, 0, -0.2999, 0) << "liftBlue" << -299;
    QTest::newRow("gamma luma") << "colorCorrection/gamma" << wheel(0, 0, 0, 3.5) << "gammaLuma" << 3500;
    QTest::newRow("offset beyond the range") << "colorCorrection/offset" << wheel(9, 0, 0, 0) << "offsetRed" << 8000;
    QTest::newRow("pivot") << "colorCorrection/contrast" << QJsonObject{{"pivot", 0.3}, {"adjust", 1.0}} << "pivot"
                           << 300;
    QTest::newRow("adjust") << "colorCorrection/contrast" << QJsonObject{{"pivot", 0.5}, {"adjust", 1.25}} << "adjust"
                            << 1250;
    QTest::newRow("hue") << "colorCorrection/color" << QJsonObject{{"hue", -0.5}, {"saturation", 1.0}} << "hue" << -500;
    QTest::newRow("saturation") << "colorCorrection/color" << QJsonObject{{"hue", 0}, {"saturation", 0.75}}
                                << "saturation" << 750;
}

void TestColorPanel::cameraValuesShow()
{
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, value);
    QFETCH(QString, control);
    QFETCH(int, position);

    m_cam->setState(endpoint, value);
    QVERIFY(refetch(*m_manager, m_id));
    QCOMPARE(child<QSlider>(control)->value(), position);
    QCOMPARE(received(*m_cam).size(), 0);
}

void TestColorPanel::resetSendsTheWholeCorrection()
{
    ColorPanel fresh(m_manager.get());
    QTest::mouseClick(fresh.findChild<QPushButton*>(QStringLiteral("reset")), Qt::LeftButton);
    QVERIFY(!fresh.isHolding());

    // With a camera: six commands, and the sliders stay until the camera's values come back.
    child<QSlider>("liftRed")->setValue(400);
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("colorCorrection/lift")));
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{"colorCorrection/lift", wheel(0.4, 0, 0, 0)}}));
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isHolding(), 5000);
    m_cam->clearLog();
    QTest::mouseClick(child<QPushButton>("reset"), Qt::LeftButton);
    QVERIFY(m_panel->isHolding());
    QCOMPARE(child<QSlider>("liftRed")->value(), 400);
    QVERIFY(m_cam->waitUntil([&] { return m_cam->count("PUT", QStringLiteral("colorCorrection/*")) >= 6; }));
    const QList<Command> expected{
        {"colorCorrection/lift", wheel(0, 0, 0, 0)},
        {"colorCorrection/gamma", wheel(0, 0, 0, 0)},
        {"colorCorrection/gain", wheel(1, 1, 1, 1)},
        {"colorCorrection/offset", wheel(0, 0, 0, 0)},
        {"colorCorrection/contrast", QJsonObject{{"pivot", 0.5}, {"adjust", 1.0}}},
        {"colorCorrection/color", QJsonObject{{"hue", 0}, {"saturation", 1.0}}},
    };
    // Six requests at once may arrive on as many connections, in any order.
    QVERIFY2(sorted(received(*m_cam)) == sorted(expected), qPrintable(describe(received(*m_cam))));
    // The re-fetch brings the camera's reset values onto the sliders.
    QTRY_COMPARE_WITH_TIMEOUT(child<QSlider>("liftRed")->value(), 0, 5000);
    QCOMPARE(received(*m_cam).size(), 6);
}

void TestColorPanel::dynamicRangeRow()
{
    // Video, Extended Video, Film from left to right; the camera's Film is checked.
    auto* video = child<QPushButton>("dynamicRange0");
    auto* extended = child<QPushButton>("dynamicRange2");
    auto* film = child<QPushButton>("dynamicRange1");
    QCOMPARE(video->text(), QStringLiteral("VIDEO"));
    QCOMPARE(extended->text(), QStringLiteral("EXTENDED VIDEO"));
    QCOMPARE(extended->accessibleName(), QStringLiteral("Dynamic range Extended Video"));
    QVERIFY(video->x() < extended->x() && extended->x() < film->x());
    QVERIFY(film->isChecked());
    QVERIFY(!video->isChecked());
    QVERIFY(video->isEnabled());
    QVERIFY(video->toolTip().startsWith(QStringLiteral("Video is the high-contrast Rec.709 look")));
    // The preset note, written out: it must be there, not merely whatever the code returns.
    QVERIFY(video->toolTip().endsWith(
        QStringLiteral(". The picture on every output changes at once, unless that output has a LUT on.\n\n"
                       "The camera has no direct control for this. Kevra saves the camera's settings as a preset, "
                       "recalls it with the change, reads it back and deletes the preset (a second or two). If the "
                       "camera's own menu is changing settings at the same moment, Kevra reads it again and builds on "
                       "what it finds.")));

    // A click goes through the preset engine, and the row follows once the camera says so.
    QTest::mouseClick(video, Qt::LeftButton);
    QVERIFY(!video->isChecked());
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("presets/Kevra-Settings-Read.cset")));
    QTRY_VERIFY_WITH_TIMEOUT(video->isChecked(), 15000);
    QVERIFY(!film->isChecked());
    QCOMPARE(received(*m_cam).size(), 0);
}

QTEST_MAIN(TestColorPanel)
#include "tst_colorpanel.moc"
