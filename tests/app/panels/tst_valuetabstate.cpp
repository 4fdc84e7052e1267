// What the video, colour, audio and system tabs show of a camera, one table per behaviour for
// the four: the camera's values in the controls (nothing sent back), the preset-borne rows
// changed through the preset engine, and the controls that follow the camera's model.

#include "tests/app/panels/valuetabs.h"
#include "tests/app/promptanswers.h"

#include <QComboBox>

using namespace PanelTest;

class TestValueTabState : public ValueTabFixture
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void cameraValuesShow_data();
    void cameraValuesShow();
    void presetRowsChangeThroughTheEngine_data();
    void presetRowsChangeThroughTheEngine();
    void controlsFollowTheModel_data();
    void controlsFollowTheModel();
};

void TestValueTabState::cleanup()
{
    // Runs after each row, failed ones included, so a changed camera state or a second camera does
    // not carry over to the next row.
    close();
}

void TestValueTabState::cameraValuesShow_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("value");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");

    const auto video = [](const char* name, const QString& endpoint, const QJsonObject& value, const QString& control,
                          const QString& text) {
        QTest::addRow("video: %s", name) << "video" << endpoint << value << control << text;
    };
    video("ISO 1600", "video/iso", {{"iso", 1600}}, "iso", "1600");
    // ISO takes exact matches: 640 is not in the list, so the combo stays on the 400 it started
    // with instead of moving to a neighbour.
    video("ISO 640 leaves the choice", "video/iso", {{"iso", 640}}, "iso", "400");
    video("gain", "video/gain", {{"gain", 18}}, "gain", "18");
    video("gain text", "video/gain", {{"gain", -6}}, "gainValue", "-6 dB");
    // The slider stops at its maximum, so a camera value of 40 is shown as 36.
    video("gain beyond the range shows the end", "video/gain", {{"gain", 40}}, "gain", "36");
    video("white balance", "video/whiteBalance", {{"whiteBalance", 3200}}, "whiteBalance", "3200");
    video("white balance text", "video/whiteBalance", {{"whiteBalance", 3200}}, "whiteBalanceValue", "3200K");
    video("white balance checks its preset", "video/whiteBalance", {{"whiteBalance", 3200}}, "wbPreset3200", "on");
    video("white balance unchecks the others", "video/whiteBalance", {{"whiteBalance", 3200}}, "wbPreset5600", "off");
    video("tint", "video/whiteBalanceTint", {{"whiteBalanceTint", -20}}, "tintValue", "-20");
    video("shutter", "video/shutter", {{"shutterSpeed", 100}}, "shutter", "1/100");
    video("shutter not in the list", "video/shutter", {{"shutterSpeed", 90}}, "shutter", "1/50");
    video("ND 4 stops", "video/ndFilter", {{"stop", 4.0}}, "nd", "4 stops");
    // The stop is a floating-point number and is matched with a tolerance; an exact comparison
    // would miss 2 stops here.
    video("ND close enough to 2 stops", "video/ndFilter", {{"stop", 2.0000000000001}}, "nd", "2 stops");
    // The tolerance does not stretch to picking a neighbour: 3.0 lies one stop from both 2 and 4
    // and is shown as Clear.
    video("ND 3 stops not in the list", "video/ndFilter", {{"stop", 3.0}}, "nd", "Clear");
    // These rows read back the mapping that the mode combo uses for sending: "Iris" is "Shutter +
    // Iris" and "Iris,Shutter" is "Iris + Shutter". The mode is looked at before the type, and a
    // type outside the mapping falls to Manual.
    video("Continuous Shutter", "video/autoExposure", {{"mode", "Continuous"}, {"type", "Shutter"}}, "exposureMode",
          "Shutter");
    video("Continuous Iris", "video/autoExposure", {{"mode", "Continuous"}, {"type", "Iris"}}, "exposureMode",
          "Shutter + Iris");
    video("Continuous Iris,Shutter", "video/autoExposure", {{"mode", "Continuous"}, {"type", "Iris,Shutter"}},
          "exposureMode", "Iris + Shutter");
    video("Off whatever the type", "video/autoExposure", {{"mode", "Off"}, {"type", "Iris"}}, "exposureMode", "Manual");
    video("Continuous, another type", "video/autoExposure", {{"mode", "Continuous"}, {"type", "Gain"}}, "exposureMode",
          "Manual");
    // Unlike ISO and shutter, the aperture goes to the nearest entry: 3.0 is 0.2 away from 2.8,
    // and 5.0 is 0.2 away from 4.8. A value past the end, such as 30, takes f/22.0.
    video("aperture 3.0 shows f/2.8", "lens/iris", {{"apertureStop", 3.0}}, "iris", "f/2.8");
    video("aperture 5.0 takes the nearer f/4.8", "lens/iris", {{"apertureStop", 5.0}}, "iris", "f/4.8");
    video("aperture 30 shows f/22.0", "lens/iris", {{"apertureStop", 30.0}}, "iris", "f/22.0");
    // The slider and its text treat the same value differently: 0.2999 is 299.9 thousandths, which
    // the slider cuts to 299 while the text rounds to 0.300.
    video("focus truncates", "lens/focus", {{"focus", 0.2999}}, "focus", "299");
    video("focus text", "lens/focus", {{"focus", 0.2999}}, "focusValue", "0.300");
    video("zoom", "lens/zoom", {{"normalised", 0.75}}, "zoom", "750");
    video("zoom text", "lens/zoom", {{"normalised", 0.75}}, "zoomValue", "0.750");

    // Colour: a slider's position is the value in thousandths.
    const auto color = [](const char* name, const QString& endpoint, const QJsonObject& value, const QString& control,
                          int position) {
        // The position is turned into text because the column is shared with labels and on/off
        // states, and shown() is compared as a string for all of them.
        QTest::addRow("color: %s", name) << "color" << endpoint << value << control << QString::number(position);
    };
    color("gain 1.9999 truncates", "colorCorrection/gain", wheel(1.9999, 1, 1, 1), "gainRed", 1999);
    color("gain green", "colorCorrection/gain", wheel(1, 0.5, 1, 1), "gainGreen", 500);
    // The negative case tells truncation from rounding down: -299.9 becomes -299, where rounding
    // down would give -300.
    color("lift -0.2999 truncates toward zero", "colorCorrection/lift", wheel(0, 0, -0.2999, 0), "liftBlue", -299);
    color("gamma luma", "colorCorrection/gamma", wheel(0, 0, 0, 3.5), "gammaLuma", 3500);
    // 9 would be position 9000, but the slider ends at 8000.
    color("offset beyond the range", "colorCorrection/offset", wheel(9, 0, 0, 0), "offsetRed", 8000);
    color("pivot", "colorCorrection/contrast", {{"pivot", 0.3}, {"adjust", 1.0}}, "pivot", 300);
    color("adjust", "colorCorrection/contrast", {{"pivot", 0.5}, {"adjust", 1.25}}, "adjust", 1250);
    color("hue", "colorCorrection/color", {{"hue", -0.5}, {"saturation", 1.0}}, "hue", -500);
    color("saturation", "colorCorrection/color", {{"hue", 0}, {"saturation", 0.75}}, "saturation", 750);

    // System: the stand-in's power reads "AC  •  12.0 V" to begin with.
    const auto system = [](const char* name, const QString& endpoint, const QJsonObject& value, const QString& control,
                           const QString& text) {
        QTest::addRow("system: %s", name) << "system" << endpoint << value << control << text;
    };
    // 14850 mV is 14.85 V, and the single decimal shown is 14.8, not 14.9.
    system("power", "camera/power", {{"source", "Battery"}, {"milliVolt", 14850}}, "power", "Battery  •  14.8 V");
    // An empty source is treated as no reading, so the label keeps its earlier text instead of
    // showing 0.0 V.
    system("no power source keeps the reading", "camera/power", {{"source", ""}, {"milliVolt", 0}}, "power",
           "AC  •  12.0 V");
    system("storage", "media/active", {{"deviceName", "CFast 2"}}, "storage", "CFast 2");
    // An empty name or timecode gets a placeholder, so the label does not go blank or keep the
    // previous card or time.
    system("no media", "media/active", {{"deviceName", ""}}, "storage", "No media");
    system("timecode", "transports/0", {{"recording", false}, {"timecode", "01:02:03:04"}}, "timecode", "01:02:03:04");
    system("no timecode", "transports/0", {{"recording", false}, {"timecode", ""}}, "timecode", "00:00:00:00");
    system("off-speed range", "system/format", {{"minOffSpeedFrameRate", 12.5}, {"maxOffSpeedFrameRate", 100}}, "range",
           "12.50 – 100.00 fps");
    // The rate and its new limits arrive in one update. The limits have to reach the control
    // before the rate, or 150 would be held to the old range and 150.00 would not appear.
    system("off-speed rate above the old range", "system/format",
           {{"offSpeedFrameRate", 150}, {"minOffSpeedFrameRate", 100}, {"maxOffSpeedFrameRate", 200}}, "offSpeedRate",
           "150.00");
    system("HDMI zebra", "monitoring/HDMI/zebra", {{"enabled", true}}, "HDMI/zebra", "on");
    system("SDI clean feed", "monitoring/MainSDI/cleanFeed", {{"enabled", true}}, "MainSDI/cleanFeed", "on");
    system("program feed", "camera/programFeedDisplay", {{"enabled", true}}, "programFeed", "on");
    system("color bars", "camera/colorBars", {{"enabled", true}}, "colorBars", "on");
}

void TestValueTabState::cameraValuesShow()
{
    QFETCH(QString, tab);
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, value);
    QFETCH(QString, control);
    QFETCH(QString, text);

    openTab(tab);
    // The row without a power source expects this same text at the end, so it proves something
    // only if the reading was there before the change.
    if (tab == QLatin1String("system"))
        QCOMPARE(shown(m_panel.get(), "power"), QStringLiteral("AC  •  12.0 V"));
    // The change is made on the camera's side and reaches the panel through the re-fetch, the same
    // way as a change made on the camera itself.
    changeState(*m_cam, endpoint, value);
    QVERIFY(refetch(*m_manager, m_id));
    QCOMPARE(shown(m_panel.get(), control), text);
    // Filling a widget from code can raise the same change signals as a user's hand. A panel that
    // did not tell them apart would send the value straight back, and the command would be counted
    // here.
    QCOMPARE(received(*m_cam).size(), 0);
}

void TestValueTabState::presetRowsChangeThroughTheEngine_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("control"); // shows the new value once read back
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("released"); // a button of the row the camera's value checks, or empty

    // The sample settings. Video at 50 fps with a 1080p SDI output, so both rows are free: level
    // A, flicker 50 Hz. Colour: dynamic range Film. System: tally on, brightness high, reference
    // internal, HDMI status text on, SDI off, HDMI display Cinematographer, SDI Director.
    QTest::newRow("video: 3G-SDI level B") << "video"
                                           << "sdiLevel1:click"
                                           << "sdiLevel1"
                                           << "on"
                                           << "sdiLevel0";
    QTest::newRow("video: flicker free 60 Hz") << "video"
                                               << "flicker1:click"
                                               << "flicker1"
                                               << "on"
                                               << "flicker0";
    // The two buttons exclude each other, so the row also names dynamicRange1 (Film), which must
    // stay checked until the read-back and be released by it.
    QTest::newRow("color: dynamic range Video") << "color"
                                                << "dynamicRange0:click"
                                                << "dynamicRange0"
                                                << "on"
                                                << "dynamicRange1";
    // The tally light starts on, so a click turns it off. It has no partner button to release,
    // hence the empty last column.
    QTest::newRow("system: tally light") << "system"
                                         << "tally:click"
                                         << "tally"
                                         << "off" << QString();
    QTest::newRow("system: tally brightness") << "system"
                                              << "tallyBrightness0:click"
                                              << "tallyBrightness0"
                                              << "on" << QString();
    QTest::newRow("system: reference") << "system"
                                       << "reference1:click"
                                       << "reference1"
                                       << "on" << QString();
    QTest::newRow("system: SDI status text") << "system"
                                             << "statusText1:click"
                                             << "statusText1"
                                             << "on" << QString();
    QTest::newRow("system: HDMI status display") << "system"
                                                 << "statusDisplay0:key:Down"
                                                 << "statusDisplay0"
                                                 << "Director" << QString();
}

void TestValueTabState::presetRowsChangeThroughTheEngine()
{
    QFETCH(QString, tab);
    QFETCH(QString, action);
    QFETCH(QString, control);
    QFETCH(QString, after);
    QFETCH(QString, released);

    // The frame rate is set for the video tab alone, because its two rows are enabled at 50 fps;
    // the isEnabled() check below relies on it.
    openTab(tab, [&](StandinCamera& camera) {
        if (tab == QLatin1String("video"))
            setFrameRate(camera, QStringLiteral("50"));
    });
    // The video tab's SDI format asks first; these rows never do.
    PromptAnswers prompts;
    // The cast gives null for the other tabs, so the prompt hook is installed on the video panel
    // alone. Any question asked through it is recorded and fails the row at the end.
    if (auto* video = qobject_cast<VideoPanel*>(m_panel.get()))
        video->prompt = prompts.hook();
    QVERIFY(child(control)->isEnabled());
    const QString before = shown(m_panel.get(), control);
    // If the control already showed the expected value, the final comparison would pass without
    // any change having happened.
    QVERIFY(before != after);
    if (!released.isEmpty())
        QCOMPARE(shown(m_panel.get(), released), QStringLiteral("on"));
    // A preset-borne combo follows "activated", which a key press on a closed box gives.
    if (auto* combo = m_panel->findChild<QComboBox*>(control))
        combo->setFocus();

    QVERIFY(act(m_panel.get(), action));
    // The widgets show the camera's value until the change is read back.
    QCOMPARE(shown(m_panel.get(), control), before);
    if (!released.isEmpty())
        QCOMPARE(shown(m_panel.get(), released), QStringLiteral("on"));
    // The upload of the preset file is awaited first, so a missing upload is reported as such and
    // not as a widget that never changed. The long limit on the next check leaves time for the
    // camera's values to be read back.
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("presets/Kevra-Settings-Read.cset")));
    QTRY_COMPARE_WITH_TIMEOUT(shown(m_panel.get(), control), after, 15000);
    if (!released.isEmpty())
        QCOMPARE(shown(m_panel.get(), released), QStringLiteral("off"));
    QVERIFY(prompts.asked.isEmpty());
    // A PUT for the preset has just been seen, yet the count must be zero: received() counts the
    // direct control commands and leaves preset traffic out.
    QCOMPARE(received(*m_cam).size(), 0); // no direct write
}

void TestValueTabState::controlsFollowTheModel_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("model");
    // The two paths differ: with false the model is known when the camera is selected, and with
    // true the controls are shown first and have to be corrected when the answer comes.
    QTest::addColumn<bool>("selectedFirst");  // selected before the camera answered
    QTest::addColumn<QStringList>("offered"); // enabled once the model is known
    QTest::addColumn<QStringList>("refused"); // disabled once the model is known

    const QStringList phantom{"phantom0", "phantom1"};
    const QStringList padding{"padding0", "padding1"};
    // Phantom power and padding are decided separately: this model keeps padding and loses phantom
    // power, while the 4K Pro has both.
    QTest::newRow("audio: Studio Camera 4K Plus") << "audio"
                                                  << "Studio Camera 4K Plus" << false << padding << phantom;
    QTest::newRow("audio: Studio Camera 4K Plus, model after selection")
        << "audio"
        << "Studio Camera 4K Plus" << true << padding << phantom;
    QTest::newRow("audio: Micro Studio Camera 4K G2, model after selection")
        << "audio"
        << "Micro Studio Camera 4K G2" << true << padding << phantom;
    // The + binds tighter than <<, so the joined list fills a single column.
    QTest::newRow("audio: Studio Camera 4K Pro")
        << "audio"
        << "Studio Camera 4K Pro" << false << padding + phantom << QStringList();
    QTest::newRow("audio: Studio Camera 4K Pro, model after selection")
        << "audio"
        << "Studio Camera 4K Pro" << true << padding + phantom << QStringList();

    QTest::newRow("video: Studio Camera 4K Plus")
        << "video"
        << "Studio Camera 4K Plus" << false << QStringList() << QStringList{"nd"};
    QTest::newRow("video: Studio Camera 4K Plus, model after selection")
        << "video"
        << "Studio Camera 4K Plus" << true << QStringList() << QStringList{"nd"};
    QTest::newRow("video: Pocket Cinema Camera 6K G2, model after selection")
        << "video"
        << "Pocket Cinema Camera 6K G2" << true << QStringList() << QStringList{"nd"};
    // Together with the 6K G2 row above, this shows that the ND control depends on the exact model
    // and not on the Pocket name they share.
    QTest::newRow("video: Pocket Cinema Camera 6K Pro, model after selection")
        << "video"
        << "Pocket Cinema Camera 6K Pro" << true << QStringList{"nd"} << QStringList();
    QTest::newRow("video: Studio Camera 4K Pro")
        << "video"
        << "Studio Camera 4K Pro" << false << QStringList{"nd"} << QStringList();

    // The off-speed rate waits for off-speed to be on, whatever the model.
    const QStringList all{"codec", "container", "offSpeed", "storage"};
    // The same model that offers all audio controls and the ND filter refuses the whole system
    // group, so each tab has its own rule. offSpeedRate is in the refused column of all four
    // system rows.
    QTest::newRow("system: Studio Camera 4K Pro")
        << "system"
        << "Studio Camera 4K Pro" << false << QStringList() << all + QStringList{"offSpeedRate"};
    QTest::newRow("system: Studio Camera 4K Pro, model after selection")
        << "system"
        << "Studio Camera 4K Pro" << true << QStringList() << all + QStringList{"offSpeedRate"};
    QTest::newRow("system: Pocket Cinema Camera 4K, model after selection")
        << "system"
        << "Pocket Cinema Camera 4K" << true << all << QStringList{"offSpeedRate"};
    QTest::newRow("system: URSA Broadcast G2") << "system"
                                               << "URSA Broadcast G2" << false << all << QStringList{"offSpeedRate"};
}

void TestValueTabState::controlsFollowTheModel()
{
    QFETCH(QString, tab);
    QFETCH(QString, model);
    QFETCH(bool, selectedFirst);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, refused);

    openTab(tab);
    const Setup setup = [](StandinCamera& camera) {
        camera.setState(QStringLiteral("video/ndFilter"), QJsonObject{{"stop", 4.0}});
    };
    const QString id = selectedFirst ? selectOtherUnanswered(setup, model) : selectOther(setup, model);
    // An empty id means that the second camera could not be added or selected, and the checks
    // below would then look at the first one.
    QVERIFY(!id.isEmpty());
    // The controls a model may lack.
    const QStringList following = tab == QLatin1String("audio")   ? QStringList{"phantom0", "phantom1"}
                                  : tab == QLatin1String("video") ? QStringList{"nd"}
                                                                  : QStringList{"codec", "offSpeed"};
    // The enabled state has to be read before waiting for Connected, since the wait lets the
    // answer in and the controls may then be disabled.
    if (selectedFirst) {
        // No answer yet: every one of them is offered.
        for (const QString& name : following)
            QVERIFY2(child(name)->isEnabled(), qPrintable(name));
        QTRY_COMPARE(ManagerTest::statusOf(*m_manager, id), int(Connected));
    }
    // These checks do not retry, so the panel must have applied the model by the time the camera
    // counts as connected.
    for (const QString& name : offered)
        QVERIFY2(child(name)->isEnabled(), qPrintable(name));
    for (const QString& name : refused)
        QVERIFY2(!child(name)->isEnabled(), qPrintable(name));
    // Disabled controls still show the camera's values.
    if (tab == QLatin1String("video")) {
        // The values are retried because they may arrive after the status and the model. A
        // disabled combo that was skipped when filling would stay on its old entry and fail here.
        QTRY_COMPARE(shown(m_panel.get(), "nd"), QStringLiteral("4 stops"));
    } else if (tab == QLatin1String("system")) {
        QTRY_COMPARE(shown(m_panel.get(), "codec"), QStringLiteral("ProRes HQ"));
        QTRY_COMPARE(shown(m_panel.get(), "storage"), QStringLiteral("SD1"));
    }
}

// Supplies main() for this test program. The class is declared in a .cpp file, so its generated
// meta-object code has to be included below it.
QTEST_MAIN(TestValueTabState)
#include "tst_valuetabstate.moc"
