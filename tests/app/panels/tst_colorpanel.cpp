// The colour tab against stand-in cameras: the reset and the dynamic-range row. Every slider's
// command, the values shown and the row's change through the preset engine are in the tables
// of the four value tabs (tst_valuetabcommands, tst_valuetabstate).

#include "app/panels/colorpanel.h"
#include "tests/app/panels/panelfixture.h"

#include <QPushButton>
#include <QSlider>

#include <algorithm>

using namespace PanelTest;

namespace {

// Takes its argument by value, so the caller's list keeps its order. Only the endpoint is
// compared, which gives a definite order as long as no endpoint occurs twice, as in the six
// commands of a reset.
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
    // Qt Test calls init() and cleanup() around each data row as well, so every row opens the
    // panel anew and no slider position carries over into the next row.
    void init();
    void cleanup();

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

void TestColorPanel::resetSendsTheWholeCorrection()
{
    // This second panel has not been given a camera, so a click on its reset has nobody to send to
    // and must not start a hold.
    ColorPanel fresh(m_manager.get());
    QTest::mouseClick(fresh.findChild<QPushButton*>(QStringLiteral("reset")), Qt::LeftButton);
    QVERIFY(!fresh.isHolding());

    // With a camera: six commands, and the sliders stay until the camera's values come back.
    child<QSlider>("liftRed")->setValue(400);
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("colorCorrection/lift")));
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{"colorCorrection/lift", wheel(0.4, 0, 0, 0)}}));
    // The hold from the slider has to end first; otherwise the check after the click on reset
    // would pass without reset doing anything.
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isHolding(), 5000);
    // An emptied log means that the six requests counted below all come from the reset.
    m_cam->clearLog();
    QTest::mouseClick(child<QPushButton>("reset"), Qt::LeftButton);
    QVERIFY(m_panel->isHolding());
    // The slider is not set to neutral by the click itself. It keeps 400 until the camera's answer
    // is read back.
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
    // The count is still six after the slider jumped from 400 to 0, so showing the reset values
    // sent nothing further.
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
}

QTEST_MAIN(TestColorPanel)
#include "tst_colorpanel.moc"
