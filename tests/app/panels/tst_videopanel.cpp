// The video tab against stand-in cameras: exposure modes, the white balance presets, the
// frame-rate list and command, the preset-borne SDI rows and the SDI output confirmation. Every
// control's command, the values shown, the SDI level and flicker changes and the ND choice that
// follows the model are in the tables of the four value tabs.

#include "app/panels/slidercoalescer.h"
#include "app/panels/videopanel.h"
#include "camera/presets/presetengine.h"
#include "instrument/instinputs.h"
#include "tests/app/panels/valuetabs.h"
#include "tests/app/promptanswers.h"

#include <QAbstractItemView>
#include <QJsonArray>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>

#include <functional>

using namespace PanelTest;

namespace {

// Builds one entry of a "system/supportedFormats" answer. Record and sensor size are the same and
// the codec is fixed, so entries differ only in size and rates, which are strings such as "29.97"
// as in the camera's JSON.
QJsonObject format(int width, int height, const QStringList& rates)
{
    return QJsonObject{{"recordResolution", QJsonObject{{"width", width}, {"height", height}}},
                       {"sensorResolution", QJsonObject{{"width", width}, {"height", height}}},
                       {"codecs", QJsonArray{"ProRes:HQ"}},
                       {"frameRates", QJsonArray::fromStringList(rates)}};
}

} // namespace

// Qt Test runs init() and cleanup() around every data row, so each row gets a newly opened panel
// and no selection or command carries over. The tests start on camera m_cam. Those that need a
// prepared state bring in a second one through selectOther(), which gives back its id, or an empty
// string on failure, and then read its commands from m_other.
class TestVideoPanel : public PanelFixture<VideoPanel>
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void exposureModeEnablesIrisAndShutter_data();
    void exposureModeEnablesIrisAndShutter();
    void whiteBalancePresetAlreadyShownSendsNothing();
    void whiteBalancePageIsLargerThanAnArrowStep_data();
    void whiteBalancePageIsLargerThanAnArrowStep();
    void frameRatesAreSortedAndRefilledOnlyWhenTheyChange();
    void frameRateCommandFillsTheFormat_data();
    void frameRateCommandFillsTheFormat();
    void sdiRowsFollowTheProjectRate_data();
    void sdiRowsFollowTheProjectRate();
    void sdiOutputChangeAsksFirst_data();
    void sdiOutputChangeAsksFirst();
};

void TestVideoPanel::init()
{
    open(1180, 700);
}

void TestVideoPanel::cleanup()
{
    close();
}

void TestVideoPanel::exposureModeEnablesIrisAndShutter_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("iris");
    QTest::addColumn<bool>("shutter");

    // The mode is the combo box's index. A control is enabled only while the operator sets that
    // value: Manual leaves both free, Shutter locks the shutter alone, and the two combined modes
    // lock both.
    QTest::newRow("Manual") << 0 << true << true;
    QTest::newRow("Shutter") << 1 << true << false;
    QTest::newRow("Shutter + Iris") << 2 << false << false;
    QTest::newRow("Iris + Shutter") << 3 << false << false;
}

void TestVideoPanel::exposureModeEnablesIrisAndShutter()
{
    QFETCH(int, mode);
    QFETCH(bool, iris);
    QFETCH(bool, shutter);

    // Chosen by the operator.
    child<QComboBox>("exposureMode")->setCurrentIndex(mode == 0 ? 1 : 0);
    // QComboBox signals only a changed index, so the line above first moves to a different one.
    // For Manual the steps are 1 then 0, for the other modes 0 then the mode; without the detour,
    // asking for the index already shown would test nothing.
    child<QComboBox>("exposureMode")->setCurrentIndex(mode);
    QCOMPARE(child("iris")->isEnabled(), iris);
    QCOMPARE(child("shutter")->isEnabled(), shutter);

    // Reported by another camera.
    const char* types[] = {"", "Shutter", "Iris", "Iris,Shutter"};
    QVERIFY(!selectOther([&](StandinCamera& camera) {
                 camera.setState(QStringLiteral("video/autoExposure"),
                                 QJsonObject{{"mode", mode == 0 ? "Off" : "Continuous"}, {"type", types[mode]}});
             }).isEmpty());
    // Moves the combo box off the reported mode, so the comparison below passes only if selecting
    // the same camera again brings the camera's own value back.
    child<QComboBox>("exposureMode")->setCurrentIndex(mode == 0 ? 1 : 0);
    m_panel->setCurrentCamera(m_panel->currentCamera()); // ends the hold the change started
    QCOMPARE(child<QComboBox>("exposureMode")->currentIndex(), mode);
    QCOMPARE(child("iris")->isEnabled(), iris);
    QCOMPARE(child("shutter")->isEnabled(), shutter);
}

void TestVideoPanel::whiteBalancePresetAlreadyShownSendsNothing()
{
    auto* shownPreset = child<QPushButton>("wbPreset5600");
    QVERIFY(shownPreset->isChecked());
    QTest::mouseClick(shownPreset, Qt::LeftButton);
    // A click would normally toggle a checkable button off. The preset in use has to stay checked,
    // since the white balance has not changed.
    QVERIFY(shownPreset->isChecked());

    // Another preset does send, and only its button is checked.
    QTest::mouseClick(child<QPushButton>("wbPreset4500"), Qt::LeftButton);
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("video/whiteBalance")));
    // The expected list has a single entry, so this also covers the first click: a command for
    // 5600 would appear here ahead of the one for 4500.
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{"video/whiteBalance", QJsonObject{{"whiteBalance", 4500}}}}));
    QVERIFY(child<QPushButton>("wbPreset4500")->isChecked());
    QVERIFY(!shownPreset->isChecked());
}

void TestVideoPanel::whiteBalancePageIsLargerThanAnArrowStep_data()
{
    QTest::addColumn<QList<int>>("keys"); // empty: a click on the groove, right of the handle
    QTest::addColumn<int>("kelvin");
    // All results count from the 5600 K the slider starts at. An arrow key moves it by 50 and a
    // page by 500, so Right gives 5650 and Page Up 6100.
    QTest::newRow("Right arrow") << QList<int>{Qt::Key_Right} << 5650;
    QTest::newRow("Left arrow") << QList<int>{Qt::Key_Left} << 5550;
    QTest::newRow("Page Up") << QList<int>{Qt::Key_PageUp} << 6100;
    QTest::newRow("Page Down") << QList<int>{Qt::Key_PageDown} << 5100;
    QTest::newRow("a click on the groove") << QList<int>{} << 6100;
    // Pressed without a rest: one command, once the slider rests.
    QTest::newRow("three Page Ups in a row") << QList<int>{Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_PageUp} << 7100;
}

void TestVideoPanel::whiteBalancePageIsLargerThanAnArrowStep()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, kelvin);
    auto* slider = child<QSlider>("whiteBalance");
    // The expected values of the table hold only from this starting point, so a different default
    // fails here and not as a wrong step.
    QCOMPARE(slider->value(), 5600);
    slider->setFocus();
    if (keys.isEmpty()) {
        // Four pixels from the right end is on the groove, well past the handle. The value must
        // move one page towards the click, 5600 to 6100, and not jump to the spot clicked.
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 4, slider->height() / 2));
    } else {
        for (int key : keys)
            QTest::keyClick(slider, Qt::Key(key));
    }
    QCOMPARE(slider->value(), kelvin);
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("video/whiteBalance")));
    // Only the resting value may be sent. Three Page Ups pass through 6100 and 6600, yet the one
    // command expected carries 7100.
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{"video/whiteBalance", QJsonObject{{"whiteBalance", kelvin}}}}));
}

void TestVideoPanel::frameRatesAreSortedAndRefilledOnlyWhenTheyChange()
{
    QVERIFY(
        !selectOther([](StandinCamera& camera) {
             camera.setState(QStringLiteral("system/supportedFormats"),
                             QJsonObject{{"supportedFormats", QJsonArray{format(3840, 2160, {"25", "50"}),
                                                                         format(1920, 1080, {"24", "25", "120"})}}});
         }).isEmpty());
    auto* combo = child<QComboBox>("frameRate");
    // The list gathers the rates of all supported formats, not just those of one size: 24 and 120
    // come from the 1080 entry alone, and 25, present in both, appears once. The order is by
    // number; sorted as text, "120" would come before "24".
    QCOMPARE(itemTexts(combo), (QStringList{"24 fps", "25 fps", "50 fps", "120 fps"}));
    QCOMPARE(combo->currentText(), QStringLiteral("25 fps"));

    // The same list again leaves an open list alone.
    QSignalSpy removed(combo->model(), &QAbstractItemModel::rowsRemoved);
    combo->showPopup();
    QTRY_VERIFY(combo->view()->isVisible());
    // Reads the camera again while the list is open, with the same formats in the answer. A refill
    // at this moment would disturb someone who is choosing from the list.
    QVERIFY(refetch(*m_manager, m_panel->currentCamera()));
    QVERIFY(combo->view()->isVisible());
    // Refilling a combo box takes its old rows out of the model, so this count catches a rebuild
    // even if it ended with the same items and an open list.
    QCOMPARE(removed.count(), 0);
    combo->hidePopup();

    // Another list replaces it and keeps the rate; rebuilding sends nothing.
    m_other->setState(QStringLiteral("system/supportedFormats"),
                      QJsonObject{{"supportedFormats", QJsonArray{format(3840, 2160, {"25", "29.97"})}}});
    QVERIFY(refetch(*m_manager, m_panel->currentCamera()));
    QCOMPARE(itemTexts(combo), (QStringList{"25 fps", "29.97 fps"}));
    QCOMPARE(combo->currentText(), QStringLiteral("25 fps"));
    // Shows that the spy does notice a rebuild, which gives the zero count above its meaning.
    QVERIFY(removed.count() > 0);
    // Refilling a combo box changes its current index on the way. None of those changes may reach
    // the camera as a frame-rate command.
    QCOMPARE(received(*m_other).size(), 0);
}

void TestVideoPanel::frameRateCommandFillsTheFormat_data()
{
    QTest::addColumn<QJsonObject>("format");
    QTest::addColumn<QJsonObject>("sent");

    const auto size = [](int w, int h) { return QJsonObject{{"width", w}, {"height", h}}; };
    // Builds the expected body. The frame rate is fixed at "29.97" because every row makes the
    // same move, one step down the list from 25 fps; the other fields depend on what the camera
    // reported.
    const auto sent = [&](const QJsonObject& record, const QJsonObject& sensor, const QString& codec, bool offSpeed,
                          int offSpeedRate) {
        return QJsonObject{
            {"recordResolution", record}, {"sensorResolution", sensor},  {"codec", codec},
            {"frameRate", "29.97"},       {"offSpeedEnabled", offSpeed}, {"offSpeedFrameRate", offSpeedRate}};
    };
    // The record and sensor sizes differ on purpose, so a command that mixed them up would not
    // match. The off-speed rate has a fraction to show how it becomes a whole number: 47.952 is
    // sent as 47, not rounded to 48.
    const QJsonObject base{{"codec", "BRaw:Q0"},
                           {"frameRate", "25"},
                           {"offSpeedEnabled", true},
                           {"offSpeedFrameRate", 47.952},
                           {"recordResolution", size(1920, 1080)},
                           {"sensorResolution", size(4096, 2160)}};
    QTest::newRow("as the camera has it, off-speed truncated")
        << base << sent(size(1920, 1080), size(4096, 2160), "BRaw:Q0", true, 47);
    QJsonObject noOffSpeed = base;
    // A rate of 0 stands for no off-speed rate. The command then carries 60 in its place, while
    // offSpeedEnabled stays false as the camera reported it.
    noOffSpeed["offSpeedFrameRate"] = 0;
    noOffSpeed["offSpeedEnabled"] = false;
    QTest::newRow("no off-speed rate sends 60")
        << noOffSpeed << sent(size(1920, 1080), size(4096, 2160), "BRaw:Q0", false, 60);
    QJsonObject noSensor = base;
    // A size of 0 x 0 counts as missing, although the key is there. The sensor size sent is then
    // the record size, 1920 x 1080.
    noSensor["sensorResolution"] = size(0, 0);
    QTest::newRow("no sensor size sends the record size")
        << noSensor << sent(size(1920, 1080), size(1920, 1080), "BRaw:Q0", true, 47);
    QJsonObject noRecord = base;
    // With both sizes gone the fallbacks chain: the record size comes from the video size, 3840 x
    // 2160, and the sensor size follows the record size. The off-speed values are still reported,
    // so they go out as in the first row.
    noRecord.remove("recordResolution");
    noRecord.remove("sensorResolution");
    noRecord.remove("codec");
    QTest::newRow("no record size sends the video size and codec")
        << noRecord << sent(size(3840, 2160), size(3840, 2160), "ProRes:HQ", true, 47);
}

void TestVideoPanel::frameRateCommandFillsTheFormat()
{
    QFETCH(QJsonObject, format);
    QFETCH(QJsonObject, sent);

    const QString id = selectOther([&](StandinCamera& camera) { camera.setState("system/format", format); });
    QVERIFY(!id.isEmpty());
    // The key press below is relative, so the rate has to be 25 fps first for Down to land on
    // 29.97.
    QCOMPARE(shown(m_panel.get(), "frameRate"), QStringLiteral("25 fps"));
    QVERIFY(act(m_panel.get(), "frameRate:key:Down"));
    QVERIFY(m_other->waitForRequest("PUT", QStringLiteral("system/format")));
    PANEL_COMPARE_COMMANDS(*m_other, (QList<Command>{{"system/format", sent}}));
    // The command must go to the selected camera only; the one shown before it gets nothing.
    QCOMPARE(received(*m_cam).size(), 0);
}

void TestVideoPanel::sdiRowsFollowTheProjectRate_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("sdiFormat");
    QTest::addColumn<bool>("interlacedOffered");
    QTest::addColumn<bool>("levelFree");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QByteArray>("tone");
    QTest::addColumn<QString>("levelTip"); // how the level buttons' tooltip starts

    // The SDI format numbers are 0 for 2160p, 1 for 1080p and 2 for 1080i. The level buttons need
    // a 1080p output and a rate of 50, 59.94 or 60; 1080i depends on the rate alone. At 24 fps
    // both are locked and the word beside the row names the rate as the reason.
    QTest::newRow("24 fps") << "24" << 1 << false << false << "24 FPS" << QByteArray("warn")
                            << "The project is at 24 fps. The 3G-SDI level applies only at 50, 59.94 or 60 fps, so "
                               "the camera offers it at no other rate.";
    QTest::newRow("59.94 fps") << "59.94" << 1 << true << true << "" << QByteArray("muted") << "3G-SDI Level A or B";
    // An unknown rate locks nothing: the controls stay as free as at 59.94 fps, and no warning is
    // shown.
    QTest::newRow("no project rate") << "" << 1 << true << true << "" << QByteArray("muted") << "3G-SDI Level A or B";
    // The rate would allow the level here, so the output format alone locks it. The tooltip has to
    // give that reason and not the frame rate.
    QTest::newRow("SDI at 2160p") << "50" << 0 << true << false << "" << QByteArray("muted")
                                  << "The 3G-SDI level applies only to a 1080p SDI output; it is 2160p now.";
    QTest::newRow("SDI at 1080i") << "60" << 2 << true << false << "" << QByteArray("muted")
                                  << "The 3G-SDI level applies only to a 1080p SDI output; it is 1080i now.";
}

void TestVideoPanel::sdiRowsFollowTheProjectRate()
{
    QFETCH(QString, rate);
    QFETCH(int, sdiFormat);
    QFETCH(bool, interlacedOffered);
    QFETCH(bool, levelFree);
    QFETCH(QString, word);
    QFETCH(QByteArray, tone);
    QFETCH(QString, levelTip);

    QVERIFY(!selectOther([&](StandinCamera& camera) {
                 setFrameRate(camera, rate);
                 SampleSettings settings;
                 settings.sdiFormat = sdiFormat;
                 camera.setCurrentSettings(samplePreset(settings));
             }).isEmpty());

    for (int value = 0; value < 3; ++value)
        QCOMPARE(child<QPushButton>(QStringLiteral("sdiFormat%1").arg(value))->isChecked(), value == sdiFormat);
    auto* interlaced = child<QPushButton>("sdiFormat2");
    QCOMPARE(interlaced->isEnabled(), interlacedOffered);
    // 2160p stays available in every row; the project rate restricts only 1080i.
    QVERIFY(child<QPushButton>("sdiFormat0")->isEnabled());
    // Checked in both directions: the explanation leads the tooltip while 1080i is locked and must
    // be gone once it is offered.
    QCOMPARE(interlaced->toolTip().startsWith(
                 QStringLiteral("1080i is there only when the project runs at 50, 59.94 or 60 fps.\n\n")),
             !interlacedOffered);
    for (int value = 0; value < 2; ++value) {
        auto* level = child<QPushButton>(QStringLiteral("sdiLevel%1").arg(value));
        QCOMPARE(level->isEnabled(), levelFree);
        QVERIFY2(level->toolTip().startsWith(levelTip), qPrintable(level->toolTip()));
    }
    auto* sdiWord = child<QLabel>("sdiWord");
    QCOMPARE(sdiWord->text(), word);
    QCOMPARE(sdiWord->property("tone").toByteArray(), tone);
    QCOMPARE(sdiWord->textFormat(), Qt::PlainText);
    // The flicker row shows the camera's 50 Hz.
    QVERIFY(child<QPushButton>("flicker0")->isChecked());
    QVERIFY(child<QPushButton>("flicker1")->isEnabled());
}

void TestVideoPanel::sdiOutputChangeAsksFirst_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("informative");
    QTest::addColumn<QString>("button");

    // 1080p has no row because the output already starts there. Only the change to 2160p adds the
    // warning about HD equipment.
    QTest::newRow("2160p") << 0 << "Switch the SDI output to 2160p?"
                           << "The SDI picture drops for a moment while the camera changes over, and equipment "
                              "that takes only HD loses it at 2160p."
                           << "Switch to 2160p";
    QTest::newRow("1080i") << 2 << "Switch the SDI output to 1080i?"
                           << "The SDI picture drops for a moment while the camera changes over."
                           << "Switch to 1080i";
}

void TestVideoPanel::sdiOutputChangeAsksFirst()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(QString, informative);
    QFETCH(QString, button);

    // At 50 fps the 1080i button is enabled. At a rate that locks it, the click would do nothing
    // and no question would come.
    QVERIFY(!selectOther([](StandinCamera& camera) { setFrameRate(camera, QStringLiteral("50")); }).isEmpty());
    PromptAnswers prompts;
    prompts.answer = QMessageBox::Cancel;
    // The hook refers to this prompts object and reads its answer at each question, so changing
    // the answer further down is enough for the second click.
    m_panel->prompt = prompts.hook();
    auto* target = child<QPushButton>(QStringLiteral("sdiFormat%1").arg(value));

    // Cancelled: nothing reaches the camera and the buttons show its value again.
    QTest::mouseClick(target, Qt::LeftButton);
    QCOMPARE(prompts.asked.size(), 1);
    const Prompt asked = prompts.asked.first();
    QCOMPARE(asked.title, QStringLiteral("SDI Output"));
    QCOMPARE(asked.text, text);
    QCOMPARE(asked.detail, informative);
    QCOMPARE(asked.icon, QMessageBox::Question);
    // The agreeing button says what it does, carries the accept role and is the default.
    const QList<Prompt::Choice> buttons{{QMessageBox::Ok, button}, {QMessageBox::Cancel, QString()}};
    QVERIFY(asked.buttons == buttons);
    QCOMPARE(asked.defaultButton, QMessageBox::Ok);
    // The click itself checks the target button, so after Cancel the panel has to set the row back
    // to 1080p.
    QVERIFY(!target->isChecked());
    QVERIFY(child<QPushButton>("sdiFormat1")->isChecked());

    // Agreed: the preset engine starts on the change.
    prompts.answer = QMessageBox::Ok;
    // Drops the recorded question but keeps the answer just set, so the count of 1 below belongs
    // to the second click alone.
    prompts.clear();
    QTest::mouseClick(target, Qt::LeftButton);
    QCOMPARE(prompts.asked.size(), 1);
    // The change travels by preset, so the first sign of work is a preset file written to the
    // camera, not a PUT of an SDI value.
    QVERIFY(m_other->waitForRequest("PUT", QStringLiteral("presets/Kevra-Settings-Read.cset")));
    // The change goes through and comes back from the camera.
    QTRY_VERIFY_WITH_TIMEOUT(target->isChecked(), 15000);
    QVERIFY(!child<QPushButton>("sdiFormat1")->isChecked());
    // The preset work must stay on the selected camera: the first one may see no request of any
    // kind under presets.
    QCOMPARE(m_cam->count("*", QStringLiteral("presets*")), 0);
}

// QTEST_MAIN creates the application object that widgets need. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestVideoPanel)
#include "tst_videopanel.moc"
