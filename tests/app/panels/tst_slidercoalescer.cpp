// The one pending slider command of the video and colour tabs, against stand-in cameras: a
// drag sends once, the newest command replaces the pending one, a pending command goes to the
// camera it was made for, and state does not move a slider the operator has in hand.

#include "app/panels/colorpanel.h"
#include "app/panels/slidercoalescer.h"
#include "app/panels/videopanel.h"
#include "tests/app/panels/panelfixture.h"

#include <QElapsedTimer>
#include <QSlider>
#include <QTimer>

#include <functional>

using namespace PanelTest;

namespace {

// Long enough that ten moves 5 ms apart stay within it on a loaded machine.
ValuePanel::Timing restful(int sliderMs)
{
    // Only the slider delay changes here. The other timings keep their defaults, so a test using
    // this still runs with the program's own hold.
    ValuePanel::Timing timing;
    timing.sliderMs = sliderMs;
    return timing;
}

// Every kind other than "video" gives a colour panel, so the "panel" column of each data table
// must hold "video" or "color" exactly. The panel has no parent widget and belongs to the caller.
std::unique_ptr<ValuePanel> makePanel(const QString& kind, CameraManager* manager, const ValuePanel::Timing& timing)
{
    if (kind == QLatin1String("video"))
        return std::make_unique<VideoPanel>(manager, nullptr, timing);
    return std::make_unique<ColorPanel>(manager, nullptr, timing);
}

// The coalescer is found by its type among the panel's QObject children at any depth. The result
// is null if there is none, and the tests dereference it directly, so a panel has to keep its
// coalescer in its object tree.
SliderCoalescer* coalescerOf(ValuePanel* panel)
{
    return panel->findChild<SliderCoalescer*>();
}

} // namespace

class TestSliderCoalescer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<StandinCamera> m_camA;
    std::unique_ptr<StandinCamera> m_camB;
    std::unique_ptr<CameraManager> m_manager;
    std::unique_ptr<ValuePanel> m_panel;
    // cleanup() does not clear the ids. m_idA is fresh after each init(), but m_idB means
    // something only in a test that has called connectSecond() itself.
    QString m_idA;
    QString m_idB;

    // Sliders are found by object name, so the names in the data tables must match those the
    // panels give their sliders. An unknown name yields null.
    QSlider* slider(const QString& name) const { return m_panel->findChild<QSlider*>(name); }
    // Needs the manager and camera A from init(). State updates are wired up before camera A is
    // chosen, so none that follows the choice is missed. The panel is the receiver, so the
    // connection ends when cleanup() destroys it.
    void open(const QString& kind, const ValuePanel::Timing& timing)
    {
        m_panel = makePanel(kind, m_manager.get(), timing);
        m_panel->resize(1180, 700);
        m_panel->show();
        connect(m_manager.get(), &CameraManager::cameraStateUpdated, m_panel.get(), &ValuePanel::updateFromState);
        m_panel->setCurrentCamera(m_idA);
    }
    // Camera B gets its values before it is connected. They match the otherCameras column of
    // aPendingCommandGoesToItsCamera: gain 24 is slider position 24, and a red lift of -0.5 is
    // position -500.
    bool connectSecond()
    {
        m_camB = standin(kCamB);
        m_camB->setState(QStringLiteral("video/gain"), QJsonObject{{"gain", 24}});
        m_camB->setState(QStringLiteral("colorCorrection/lift"), wheel(-0.5, 0, 0, 0));
        m_idB = connectCamera(*m_manager, *m_camB, QStringLiteral("B"), 2);
        return !m_idB.isEmpty();
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void theProgramWaitsFiftyMilliseconds_data();
    void theProgramWaitsFiftyMilliseconds();
    void aDragSendsOnceWithTheLastValue_data();
    void aDragSendsOnceWithTheLastValue();
    void theNewestCommandReplacesThePendingOne_data();
    void theNewestCommandReplacesThePendingOne();
    void aPendingCommandGoesToItsCamera_data();
    void aPendingCommandGoesToItsCamera();
    void stateDoesNotMoveASliderHeldDown_data();
    void stateDoesNotMoveASliderHeldDown();
    void stateDoesNotMoveASliderWhoseCommandWaits_data();
    void stateDoesNotMoveASliderWhoseCommandWaits();
};

// Qt Test runs this before every data row, so no command, state or pending timer carries over from
// one row to the next. A failed check here keeps the row's test from running.
void TestSliderCoalescer::init()
{
    m_home = std::make_unique<PrivateHome>();
    QVERIFY(m_home->ok());
    m_camA = standin(kCamA);
    QVERIFY(m_camA->isListening());
    m_manager = quietManager();
    m_idA = connectCamera(*m_manager, *m_camA, QStringLiteral("A"), 1);
    QVERIFY(!m_idA.isEmpty());
}

// Users go before what they use: the panel was given a raw pointer to the manager, and the manager
// is connected to the cameras. The home was made first and goes last. Resetting camera B is
// harmless in tests that never created it.
void TestSliderCoalescer::cleanup()
{
    m_panel.reset();
    m_manager.reset();
    m_camB.reset();
    m_camA.reset();
    m_home.reset();
}

void TestSliderCoalescer::theProgramWaitsFiftyMilliseconds_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("firstMove");
    QTest::addColumn<QString>("secondMove");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("body");

    QTest::newRow("video") << "video"
                           << "gain:set:6"
                           << "gain:set:8"
                           << "video/gain" << QJsonObject{{"gain", 8}};
    // The hue slider counts in thousandths, so position 300 is sent as 0.3.
    QTest::newRow("color") << "color"
                           << "hue:set:200"
                           << "hue:set:300"
                           << "colorCorrection/color" << QJsonObject{{"hue", 0.3}};
}

// Two moves 30 ms apart, the event loop held off between them so that no load can stretch the
// gap: one command, no sooner than 50 ms (less a coarse timer's 5 %) after the second move, and
// well before the hold's seconds.
void TestSliderCoalescer::theProgramWaitsFiftyMilliseconds()
{
    QFETCH(QString, panel);
    QFETCH(QString, firstMove);
    QFETCH(QString, secondMove);
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, body);

    // Default timing on purpose: the delay the program ships with is what is measured here, so
    // restful() would defeat the test.
    open(panel, ValuePanel::Timing());
    QElapsedTimer clock;
    // -1 means that no PUT has arrived yet. Only the first one is timed, and requests with other
    // methods are ignored.
    qint64 arrived = -1;
    connect(m_camA.get(), &StandinCamera::requestReceived, m_panel.get(), [&](const StandinCamera::Request& r) {
        if (r.method == "PUT" && arrived < 0)
            arrived = clock.elapsed();
    });
    clock.start();
    QVERIFY(act(m_panel.get(), firstMove));
    while (clock.elapsed() < 30) {}
    QVERIFY(act(m_panel.get(), secondMove));
    // The wait is counted from the second move. If the first move's timer were left running, the
    // command would come about 20 ms after this point (50 - 30) and fail the lower bound below.
    const qint64 rested = clock.elapsed();
    QVERIFY(m_camA->waitForRequest("PUT", endpoint));
    QTRY_VERIFY(!coalescerOf(m_panel.get())->isPending());
    PANEL_COMPARE_COMMANDS(*m_camA, (QList<Command>{{endpoint, body}}));
    // 50 ms less 5 % is 47.5, and elapsed() counts whole milliseconds, hence 47.
    QVERIFY2(arrived - rested >= 47 && arrived - rested < 1500,
             qPrintable(QStringLiteral("sent %1 ms after the last move").arg(arrived - rested)));
}

void TestSliderCoalescer::aDragSendsOnceWithTheLastValue_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("first");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("body"); // for the last position, first + 9

    // The slider ends at first + 9. Gain is sent as it stands (3 + 9 = 12), while the other three
    // rows divide by a thousand: zoom 109 becomes 0.109, lift 249 becomes 0.249 and saturation
    // 1209 becomes 1.209.
    QTest::newRow("video gain") << "video"
                                << "gain" << 3 << "video/gain" << QJsonObject{{"gain", 12}};
    QTest::newRow("video zoom") << "video"
                                << "zoom" << 100 << "lens/zoom" << QJsonObject{{"normalised", 0.109}};
    QTest::newRow("color lift red") << "color"
                                    << "liftRed" << 240 << "colorCorrection/lift" << wheel(0.249, 0, 0, 0);
    QTest::newRow("color saturation") << "color"
                                      << "saturation" << 1200 << "colorCorrection/color"
                                      << QJsonObject{{"saturation", 1.209}};
}

void TestSliderCoalescer::aDragSendsOnceWithTheLastValue()
{
    QFETCH(QString, panel);
    QFETCH(QString, slider);
    QFETCH(int, first);
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, body);

    // The delay is used twice, as the panel's timing and as the limit for the longest gap, and the
    // two must stay equal.
    const int delay = 400;
    open(panel, restful(delay));
    QElapsedTimer clock;
    qint64 longestGap = 0;
    for (int i = 0; i < 10; ++i) {
        clock.start();
        // The fetched string named slider hides the member function, so the call needs this->.
        this->slider(slider)->setValue(first + i);
        // qWait() runs the event loop, so a timer that came due between two moves would really
        // fire and send a command.
        QTest::qWait(5);
        longestGap = std::max(longestGap, clock.elapsed());
    }
    // A stall of 400 ms between two moves could let a command out in mid-drag. Checking the gap
    // first reports that as a slow machine and not as a wrong number of commands.
    QVERIFY2(longestGap < delay, qPrintable(QStringLiteral("moves %1 ms apart").arg(longestGap)));
    QVERIFY(coalescerOf(m_panel.get())->isPending());
    // Waiting is not yet holding: the hold is expected only once the command has gone out, which
    // the same check after the request confirms.
    QVERIFY(!m_panel->isHolding());
    QVERIFY(m_camA->waitForRequest("PUT", endpoint));
    QVERIFY(m_panel->isHolding());
    // Whatever else would have gone out was sent before this one.
    QTRY_VERIFY(!coalescerOf(m_panel.get())->isPending());
    PANEL_COMPARE_COMMANDS(*m_camA, (QList<Command>{{endpoint, body}}));
}

void TestSliderCoalescer::theNewestCommandReplacesThePendingOne_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("firstMove"); // slider:value
    QTest::addColumn<QString>("secondMove");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("body");

    // In this row the two moves go to different endpoints, and still only the tint may be sent.
    QTest::newRow("video gain, then tint") << "video"
                                           << "gain:set:6"
                                           << "tint:set:-8"
                                           << "video/whiteBalanceTint" << QJsonObject{{"whiteBalanceTint", -8}};
    QTest::newRow("video focus, then white balance") << "video"
                                                     << "focus:set:300"
                                                     << "whiteBalance:set:4000"
                                                     << "video/whiteBalance" << QJsonObject{{"whiteBalance", 4000}};
    // Both sliders share one endpoint here, yet the body carries saturation alone. The newer
    // command replaces the older one and is not merged with it.
    QTest::newRow("color hue, then saturation") << "color"
                                                << "hue:set:200"
                                                << "saturation:set:1500"
                                                << "colorCorrection/color" << QJsonObject{{"saturation", 1.5}};
    // A wheel is sent whole, with zeros for the channels not moved. Blue is the third value, and
    // -2000 becomes -2.
    QTest::newRow("color lift, then gamma") << "color"
                                            << "liftRed:set:100"
                                            << "gammaBlue:set:-2000"
                                            << "colorCorrection/gamma" << wheel(0, 0, -2, 0);
}

void TestSliderCoalescer::theNewestCommandReplacesThePendingOne()
{
    QFETCH(QString, panel);
    QFETCH(QString, firstMove);
    QFETCH(QString, secondMove);
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, body);

    open(panel, restful(400));
    QVERIFY(act(m_panel.get(), firstMove));
    QVERIFY(act(m_panel.get(), secondMove));
    QVERIFY(m_camA->waitForRequest("PUT", endpoint));
    QTRY_VERIFY(!coalescerOf(m_panel.get())->isPending());
    // The list must match exactly, so this is also the check that the first move was never sent.
    PANEL_COMPARE_COMMANDS(*m_camA, (QList<Command>{{endpoint, body}}));
}

void TestSliderCoalescer::aPendingCommandGoesToItsCamera_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("otherCameras"); // the slider position of camera B's value
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("body");

    QTest::newRow("video gain") << "video"
                                << "gain" << 12 << 24 << "video/gain" << QJsonObject{{"gain", 12}};
    QTest::newRow("color lift red") << "color"
                                    << "liftRed" << 300 << -500 << "colorCorrection/lift" << wheel(0.3, 0, 0, 0);
}

void TestSliderCoalescer::aPendingCommandGoesToItsCamera()
{
    QFETCH(QString, panel);
    QFETCH(QString, slider);
    QFETCH(int, position);
    QFETCH(int, otherCameras);
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, body);

    // Camera B must be connected before the switch below, which needs its id.
    QVERIFY(connectSecond());
    open(panel, restful(400));
    this->slider(slider)->setValue(position);
    QVERIFY(coalescerOf(m_panel.get())->isPending());
    // The switch happens while camera A's command is still waiting, which is the case under test.
    m_panel->setCurrentCamera(m_idB);
    // The other camera's value shows at once; the waiting command is not its.
    QCOMPARE(this->slider(slider)->value(), otherCameras);

    QVERIFY(m_camA->waitForRequest("PUT", endpoint));
    PANEL_COMPARE_COMMANDS(*m_camA, (QList<Command>{{endpoint, body}}));
    QTRY_VERIFY(!coalescerOf(m_panel.get())->isPending());
    QCOMPARE(received(*m_camB).size(), 0);
    // Nothing holds the camera now shown.
    QVERIFY(!m_panel->isHolding());
    // Checked again after the send, because camera A's command going out must not pull the slider
    // away from camera B's value.
    QCOMPARE(this->slider(slider)->value(), otherCameras);
}

void TestSliderCoalescer::stateDoesNotMoveASliderHeldDown_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("slider");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("value");
    QTest::addColumn<int>("position"); // of that value
    QTest::addColumn<QString>("otherSlider");
    QTest::addColumn<QString>("otherEndpoint");
    QTest::addColumn<QJsonObject>("otherValue");
    QTest::addColumn<int>("otherPosition");

    // The reported values have to differ from the sliders' starting positions, or a slider that
    // stayed put could not be told from one that followed.
    QTest::newRow("video gain") << "video"
                                << "gain"
                                << "video/gain" << QJsonObject{{"gain", 18}} << 18 << "tint"
                                << "video/whiteBalanceTint" << QJsonObject{{"whiteBalanceTint", 7}} << 7;
    QTest::newRow("color lift red") << "color"
                                    << "liftRed"
                                    << "colorCorrection/lift" << wheel(0.6, 0, 0, 0) << 600 << "gammaRed"
                                    << "colorCorrection/gamma" << wheel(1.5, 0, 0, 0) << 1500;
}

void TestSliderCoalescer::stateDoesNotMoveASliderHeldDown()
{
    QFETCH(QString, panel);
    QFETCH(QString, slider);
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, value);
    QFETCH(int, position);
    QFETCH(QString, otherSlider);
    QFETCH(QString, otherEndpoint);
    QFETCH(QJsonObject, otherValue);
    QFETCH(int, otherPosition);

    open(panel, ValuePanel::Timing());
    QSlider* held = this->slider(slider);
    const int before = held->value();
    // This marks the slider as pressed without moving it, so no command is made.
    held->setSliderDown(true);

    // A whole poll's worth of replies leaves it where the hand is; the other slider follows.
    m_camA->setState(endpoint, value);
    m_camA->setState(otherEndpoint, otherValue);
    QVERIFY(refetch(*m_manager, m_idA));
    // The other slider is checked first because it proves that the new state reached the panel.
    // Without that, the held slider would also pass if nothing had arrived.
    QCOMPARE(this->slider(otherSlider)->value(), otherPosition);
    QCOMPARE(held->value(), before);

    // Let go, and the camera's value shows with the next state.
    held->setSliderDown(false);
    QVERIFY(refetch(*m_manager, m_idA));
    QCOMPARE(held->value(), position);
    // Pressing, releasing and following the camera's state have put no command on the wire.
    QCOMPARE(received(*m_camA).size(), 0);
}

void TestSliderCoalescer::stateDoesNotMoveASliderWhoseCommandWaits_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("move");
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("moved");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("value"); // what the camera reports meanwhile
    QTest::addColumn<QString>("otherSlider");
    QTest::addColumn<int>("otherPosition");
    QTest::addColumn<QJsonObject>("sent");

    // The camera reports gain 30 while 12 waits, so the slider shows which of the two won. The 600
    // for zoom comes from the 0.6 that the test sets for every row.
    QTest::newRow("video gain") << "video"
                                << "gain:set:12"
                                << "gain" << 12 << "video/gain" << QJsonObject{{"gain", 30}} << "zoom" << 600
                                << QJsonObject{{"gain", 12}};
    // One endpoint, two keys: the hue waits, the saturation reported meanwhile shows.
    QTest::newRow("color hue") << "color"
                               << "hue:set:400"
                               << "hue" << 400 << "colorCorrection/color"
                               << QJsonObject{{"hue", -0.9}, {"saturation", 0.25}} << "saturation" << 250
                               << QJsonObject{{"hue", 0.4}};
}

void TestSliderCoalescer::stateDoesNotMoveASliderWhoseCommandWaits()
{
    QFETCH(QString, panel);
    QFETCH(QString, move);
    QFETCH(QString, slider);
    QFETCH(int, moved);
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, value);
    QFETCH(QString, otherSlider);
    QFETCH(int, otherPosition);
    QFETCH(QJsonObject, sent);

    // The command waits until the test lets it go, however long the whole state takes.
    open(panel, restful(3600 * 1000));
    QVERIFY(act(m_panel.get(), move));
    m_camA->setState(endpoint, value);
    m_camA->setState(QStringLiteral("lens/zoom"), QJsonObject{{"normalised", 0.6}});
    QVERIFY(refetch(*m_manager, m_idA));
    // Confirms that fetching the state neither sent nor dropped the command. Otherwise the slider
    // checks below would not be about a waiting one.
    QVERIFY(coalescerOf(m_panel.get())->isPending());
    QCOMPARE(this->slider(slider)->value(), moved);
    QCOMPARE(this->slider(otherSlider)->value(), otherPosition);
    // The label beside the slider must agree with it and show the operator's 12, not the camera's
    // 30. Only the video panel is checked for this.
    if (panel == QLatin1String("video"))
        QCOMPARE(shown(m_panel.get(), "gainValue"), QStringLiteral("12 dB"));

    // Let go: the operator's value is what goes out.
    m_panel->flushSliderCommand();
    QVERIFY(m_camA->waitForRequest("PUT", endpoint));
    PANEL_COMPARE_COMMANDS(*m_camA, (QList<Command>{{endpoint, sent}}));
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSliderCoalescer)
#include "tst_slidercoalescer.moc"
