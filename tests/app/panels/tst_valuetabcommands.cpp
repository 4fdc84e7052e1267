// Every control of the video, colour, audio and system tabs sends its command, one table for
// the four: the command goes to the camera shown, exactly once, and holds the tab.

#include "instrument/inst.h"
#include "tests/app/panels/valuetabs.h"

#include <QLabel>

using namespace PanelTest;

namespace {

const char* const MonitoringFeatures[] = {"cleanFeed",  "displayLUT", "falseColor", "focusAssist",
                                          "frameGuide", "safeArea",   "zebra",      "frameGrids"};

} // namespace

class TestValueTabCommands : public ValueTabFixture
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    // Qt Test pairs the two slots by name: the one ending in _data fills the table, and the other
    // runs once per row. Renaming one without the other breaks the pair.
    void everyControlSendsItsCommand_data();
    void everyControlSendsItsCommand();
};

void TestValueTabCommands::cleanup()
{
    // Qt Test calls cleanup() after each row, also when a failed check has made the test function
    // return early, so the next row can open its tab afresh.
    close();
}

void TestValueTabCommands::everyControlSendsItsCommand_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("before"); // an action that sets the scene, or empty
    // Written as control:verb or control:verb:argument, for example "gain:set:12" or
    // "autoFocus:click"; the control part is the name the widget is looked up by.
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("slider"); // the command waits until the slider rested
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("body");

    // Video. The stand-in starts at 25 fps in 3840 x 2160 ProRes HQ, ISO 400, gain 0, 5600K,
    // tint 0, f/4.0, 1/50, ND clear, exposure off, focus 0.5, zoom 0.
    const auto video = [](const char* name, const QString& before, const QString& action, bool slider,
                          const QString& endpoint, const QJsonObject& body) {
        QTest::addRow("video: %s", name) << "video" << before << action << slider << endpoint << body;
    };
    video("frame rate", "", "frameRate:key:Down", false, "system/format", formatBody({{"frameRate", "29.97"}}));
    // The arrow-key rows depend on the starting value and on the order of the list: one step down
    // from ISO 400 is 800, just as f/4.0 leads to 4.8 and 1/50 to 60.
    video("ISO", "", "iso:key:Down", false, "video/iso", {{"iso", 800}});
    video("gain", "", "gain:set:12", true, "video/gain", {{"gain", 12}});
    video("gain, arrow key", "", "gain:key:Right", true, "video/gain", {{"gain", 1}});
    video("ND", "", "nd:key:Down", false, "video/ndFilter", {{"stop", 2.0}});
    video("white balance", "", "whiteBalance:set:6050", true, "video/whiteBalance", {{"whiteBalance", 6050}});
    video("white balance 3200K", "", "wbPreset3200:click", false, "video/whiteBalance", {{"whiteBalance", 3200}});
    video("white balance 6500K", "", "wbPreset6500:click", false, "video/whiteBalance", {{"whiteBalance", 6500}});
    video("tint", "", "tint:set:-10", true, "video/whiteBalanceTint", {{"whiteBalanceTint", -10}});
    video("exposure Shutter", "", "exposureMode:key:Down", false, "video/autoExposure",
          {{"mode", "Continuous"}, {"type", "Shutter"}});
    // The label and the type sent do not read alike: "Shutter + Iris" goes out as "Iris", while
    // "Iris + Shutter" goes out as "Iris,Shutter".
    video("exposure Shutter + Iris", "", "exposureMode:index:2", false, "video/autoExposure",
          {{"mode", "Continuous"}, {"type", "Iris"}});
    video("exposure Iris + Shutter", "", "exposureMode:key:End", false, "video/autoExposure",
          {{"mode", "Continuous"}, {"type", "Iris,Shutter"}});
    video("exposure Manual", "exposureMode:index:3", "exposureMode:key:Home", false, "video/autoExposure",
          {{"mode", "Off"}});
    video("iris", "", "iris:key:Down", false, "lens/iris", {{"apertureStop", 4.8}});
    video("shutter", "", "shutter:key:Down", false, "video/shutter", {{"shutterSpeed", 60}});
    // The slider counts in thousandths, so position 250 is sent as 0.25; zoom does the same with
    // 750 and 0.75.
    video("focus", "", "focus:set:250", true, "lens/focus", {{"focus", 0.25}});
    video("zoom", "", "zoom:set:750", true, "lens/zoom", {{"normalised", 0.75}});
    video("auto focus", "", "autoFocus:click", false, "lens/focus/doAutoFocus", {});

    // Colour: every slider, from the neutral correction.
    const auto color = [](const char* name, const QString& action, const QString& endpoint, const QJsonObject& body) {
        QTest::addRow("color: %s", name) << "color" << QString() << action << true << endpoint << body;
    };
    // The four numbers are red, green, blue and luma. Moving one slider sends the whole wheel,
    // with the other three at their neutral value: 0 for lift, gamma and offset, 1 for gain.
    color("lift red", "liftRed:set:250", "colorCorrection/lift", wheel(0.25, 0, 0, 0));
    color("lift luma", "liftLuma:set:-1000", "colorCorrection/lift", wheel(0, 0, 0, -1));
    color("gamma green", "gammaGreen:set:-1500", "colorCorrection/gamma", wheel(0, -1.5, 0, 0));
    color("gain blue", "gainBlue:set:2000", "colorCorrection/gain", wheel(1, 1, 2, 1));
    color("gain red, arrow key", "gainRed:key:Right", "colorCorrection/gain", wheel(1.001, 1, 1, 1));
    color("offset luma", "offsetLuma:set:7999", "colorCorrection/offset", wheel(0, 0, 0, 7.999));
    // Contrast sends pivot and adjust together, so the untouched one appears with its current
    // value; hue and saturation below go out alone.
    color("contrast pivot", "pivot:set:250", "colorCorrection/contrast", {{"pivot", 0.25}, {"adjust", 1.0}});
    color("contrast adjust", "adjust:set:1500", "colorCorrection/contrast", {{"pivot", 0.5}, {"adjust", 1.5}});
    color("hue", "hue:set:-300", "colorCorrection/color", {{"hue", -0.3}});
    color("saturation", "saturation:set:1500", "colorCorrection/color", {{"saturation", 1.5}});

    // Audio. The stand-in starts with inputs "Camera - Left" and "Camera - Right", everything
    // off, gain 0.
    const auto audio = [](const char* name, const QString& action, const QString& endpoint, const QJsonObject& body) {
        QTest::addRow("audio: %s", name) << "audio" << QString() << action << false << endpoint << body;
    };
    audio("channel 1 input, arrow down", "input0:key:Down", "audio/channel/0/input", {{"input", "Camera - Right"}});
    audio("channel 2 input, arrow down", "input1:key:Down", "audio/channel/1/input", {{"input", "Camera - Mono"}});
    audio("channel 1 gain typed", "gain0:type:12", "audio/channel/0/level", {{"gain", 12.0}});
    audio("channel 2 gain, spin arrow up", "gain1:key:Up", "audio/channel/1/level", {{"gain", 0.5}});
    audio("channel 1 +0.5 dB", "gainUp0:click", "audio/channel/0/level", {{"gain", 0.5}});
    audio("channel 2 -0.5 dB", "gainDown1:click", "audio/channel/1/level", {{"gain", -0.5}});
    // Endpoints and control names count channels from 0 and row names from 1, so "0" gives
    // "channel 1 padding", the control "padding0" and audio/channel/0/padding.
    for (const char* number : {"0", "1"}) {
        const QString channel = QLatin1String(number);
        const QString n = QString::number(channel.toInt() + 1);
        audio(qPrintable("channel " + n + " phantom power"), "phantom" + channel + ":click",
              "audio/channel/" + channel + "/phantomPower", {{"enabled", true}});
        audio(qPrintable("channel " + n + " padding"), "padding" + channel + ":click",
              "audio/channel/" + channel + "/padding", {{"enabled", true}});
        audio(qPrintable("channel " + n + " low cut"), "lowCut" + channel + ":click",
              "audio/channel/" + channel + "/lowCutFilter", {{"enabled", true}});
    }

    // System.
    const auto system = [](const QString& name, const QString& action, const QString& endpoint,
                           const QJsonObject& body) {
        QTest::addRow("system: %s", qPrintable(name)) << "system" << QString() << action << false << endpoint << body;
    };
    system("program feed display", "programFeed:click", "camera/programFeedDisplay", {{"enabled", true}});
    system("color bars", "colorBars:click", "camera/colorBars", {{"enabled", true}});
    // Two outputs times eight features give sixteen rows. The control is named output/feature,
    // such as "HDMI/zebra", and the endpoint is the same pair under monitoring/, so a feature
    // added to the array is tested on both outputs.
    for (const char* output : {"HDMI", "MainSDI"}) {
        for (const char* feature : MonitoringFeatures) {
            const QString endpoint =
                QStringLiteral("monitoring/%1/%2").arg(QLatin1String(output), QLatin1String(feature));
            system(endpoint, QStringLiteral("%1/%2:click").arg(QLatin1String(output), QLatin1String(feature)), endpoint,
                   {{"enabled", true}});
        }
    }
    system("record", "record:click", "transports/0/record", {{"recording", true}});
    system("stop", "stop:click", "transports/0/stop", {});
    system("resolution", "resolution:key:Down", "system/format",
           formatBody({{"recordResolution", frameSize(1920, 1080)}}));
    system("codec", "codec:key:Down", "system/format", formatBody({{"codec", "ProRes:422"}}));
    system("off-speed on", "offSpeed:click", "system/format", formatBody({{"offSpeedEnabled", true}}));
}

void TestValueTabCommands::everyControlSendsItsCommand()
{
    QFETCH(QString, tab);
    QFETCH(QString, before);
    QFETCH(QString, action);
    QFETCH(bool, slider);
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, body);

    openTab(tab);
    // The stand-in's starting values, which the bodies build on.
    if (tab == QLatin1String("video")) {
        QCOMPARE(shown(m_panel.get(), "frameRate"), QStringLiteral("25 fps"));
    } else if (tab == QLatin1String("audio")) {
        QCOMPARE(shown(m_panel.get(), "input0"), QStringLiteral("Camera - Left"));
        QCOMPARE(shown(m_panel.get(), "input1"), QStringLiteral("Camera - Right"));
    } else if (tab == QLatin1String("system")) {
        QCOMPARE(shown(m_panel.get(), "resolution"), QStringLiteral("3840 × 2160  (Ultra HD)"));
        QCOMPARE(shown(m_panel.get(), "codec"), QStringLiteral("ProRes HQ"));
    }
    // The preparing command goes to the same endpoint as the one under test. Without waiting for
    // its hold to end, the isHolding() check at the end could pass on the old hold; without
    // clearing the log, two commands would be compared with one.
    if (!before.isEmpty()) {
        QVERIFY(act(m_panel.get(), before));
        QVERIFY(m_cam->waitForRequest("PUT", endpoint));
        // The hold ends and the re-fetch shows what the camera took.
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isHolding(), 5000);
        m_cam->clearLog();
    }

    QVERIFY(act(m_panel.get(), action));
    // Has to come straight after the gesture, before waitForRequest() gives the delayed command
    // time to leave.
    if (slider)
        QVERIFY(!m_panel->isHolding()); // nothing has gone out yet
    QVERIFY(m_cam->waitForRequest("PUT", endpoint));
    // The parentheses around the list keep the preprocessor from splitting it at the comma inside
    // the braces. A one-entry list also fails if a second command has been logged by now.
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{endpoint, body}}));
    QVERIFY(m_panel->isHolding());
    // The system tab also reports the hold in words, so its label and the label's tone are checked
    // while the command is still held.
    if (tab == QLatin1String("system")) {
        QCOMPARE(shown(m_panel.get(), "statusLabel"), QStringLiteral("Sending…"));
        QCOMPARE(child("statusLabel")->property("tone").toByteArray(), QByteArray("info"));
    }
}

QTEST_MAIN(TestValueTabCommands)
#include "tst_valuetabcommands.moc"
