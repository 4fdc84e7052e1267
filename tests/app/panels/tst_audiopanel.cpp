// The audio tab against stand-in cameras: gains typed and stepped, the input lists, and sending
// without a camera. Every control's command and the phantom switches that follow the model are
// in the tables of the four value tabs.

#include "app/panels/audiopanel.h"
#include "instrument/instinputs.h"
#include "tests/app/panels/panelfixture.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QPushButton>
#include <QSignalSpy>

using namespace PanelTest;

namespace {

QJsonObject gainRange(double min, double max)
{
    return QJsonObject{{"input", "XLR1 - Mic"},
                       {"description", QJsonObject{{"gainRange", QJsonObject{{"Min", min}, {"Max", max}}}}}};
}

// Each name is marked available because the panel leaves unavailable inputs out of its lists. No
// names give an empty array, which is the "no list" case of the camera switch test.
QJsonArray inputItems(const QStringList& names)
{
    QJsonArray items;
    for (const QString& name : names)
        items.append(QJsonObject{{"input", name}, {"available", true}});
    return items;
}

} // namespace

class TestAudioPanel : public PanelFixture<AudioPanel>
{
    Q_OBJECT

private:
    // Channels count from 0 here, so gain(1) is the second channel. A missing control gives a
    // warning with its name and then null, so the warning is the clue when a test crashes on it.
    QDoubleSpinBox* gain(int ch) const { return child<QDoubleSpinBox>(QStringLiteral("gain%1").arg(ch)); }
    InstCombo* input(int ch) const { return child<InstCombo>(QStringLiteral("input%1").arg(ch)); }

    // Types without committing: no Return is sent and the focus stays, so the caller decides how
    // the edit ends. Selecting everything first makes the keys replace the old number instead of
    // adding to it.
    void typeInto(QDoubleSpinBox* spin, const QString& text)
    {
        spin->setFocus();
        QTRY_VERIFY(spin->hasFocus());
        spin->selectAll();
        QTest::keyClicks(spin, text);
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void typedGainGoesOutOnceWhenCommitted_data();
    void typedGainGoesOutOnceWhenCommitted();
    void typingIsNotOverwrittenByState();
    void stepButtons_data();
    void stepButtons();
    void gainRangeFollowsTheInput();
    void inputListsAreRefilledOnlyWhenTheyChange();
    void anotherCameraBringsItsOwnInputs_data();
    void anotherCameraBringsItsOwnInputs();
    void nothingIsSentWithoutACamera();
};

void TestAudioPanel::init()
{
    open(900, 400);
}

void TestAudioPanel::cleanup()
{
    close();
}

// The ways to end an edit. Tab matters as its own row because leaving the field commits without a
// Return key ever reaching the spin box.
void TestAudioPanel::typedGainGoesOutOnceWhenCommitted_data()
{
    QTest::addColumn<int>("commitKey");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("focus moves on") << int(Qt::Key_Tab);
}

// Covers the whole path of a typed gain: range from the camera, keys in the box, commit, one PUT.
void TestAudioPanel::typedGainGoesOutOnceWhenCommitted()
{
    QFETCH(int, commitKey);

    m_cam->setState(QStringLiteral("audio/channel/0/input/description"), gainRange(-60, 12));
    QVERIFY(refetch(*m_manager, m_id));
    QCOMPARE(gain(0)->minimum(), -60.0);
    m_cam->clearLog();

    // Waiting for the finished write, not just the received request, gives a doubled commit time
    // to show up before the commands are compared.
    QSignalSpy writes(m_manager->api(), &CameraApi::putFinished);
    typeInto(gain(0), QStringLiteral("-50"));
    QCOMPARE(gain(0)->cleanText(), QStringLiteral("-50"));
    QTest::keyClick(gain(0), Qt::Key(commitKey));

    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("audio/channel/0/level")));
    QTRY_COMPARE(writes.count(), 1);
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{"audio/channel/0/level", QJsonObject{{"gain", -50.0}}}}));
}

// An uncommitted edit must survive a full state update, and the commit afterwards must send the
// typed number and not the one the camera reported.
void TestAudioPanel::typingIsNotOverwrittenByState()
{
    typeInto(gain(0), QStringLiteral("-7"));
    // State arriving while the operator types leaves the text alone, and the other channel
    // still follows the camera.
    m_cam->setState(QStringLiteral("audio/channel/0/level"), QJsonObject{{"gain", 3.0}});
    // The second channel is the control: its change to 4 proves the fetched state did reach the
    // panel, so the untouched text of the first channel means something.
    m_cam->setState(QStringLiteral("audio/channel/1/level"), QJsonObject{{"gain", 4.0}});
    QVERIFY(refetch(*m_manager, m_id));
    QCOMPARE(gain(1)->value(), 4.0);
    QCOMPARE(gain(0)->cleanText(), QStringLiteral("-7"));

    QTest::keyClick(gain(0), Qt::Key_Return);
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("audio/channel/0/level")));
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{"audio/channel/0/level", QJsonObject{{"gain", -7.0}}}}));
}

// One row per direction and edge. A step is cut at the end of the range: 5.8 + 0.5 would be 6.3,
// so 6.0 is sent. At an end already, the value cannot move and no command is expected.
void TestAudioPanel::stepButtons_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<double>("sent"); // NaN: nothing is sent

    QTest::newRow("+0.5 at 5.8 stops at the top") << 0 << 5.8 << true << 6.0;
    QTest::newRow("+0.5 on channel 2") << 1 << 5.8 << true << 6.0;
    QTest::newRow("-0.5 in the range") << 0 << -20.0 << false << -20.5;
    QTest::newRow("-0.5 at the bottom sends nothing") << 0 << -126.0 << false << qQNaN();
    QTest::newRow("+0.5 at the top sends nothing") << 1 << 6.0 << true << qQNaN();
}

// Starts each row from a gain the camera reported, then presses one step button and checks both
// the command and the number shown.
void TestAudioPanel::stepButtons()
{
    QFETCH(int, channel);
    QFETCH(double, start);
    QFETCH(bool, up);
    QFETCH(double, sent);

    const QString base = QStringLiteral("audio/channel/%1/").arg(channel);
    m_cam->setState(base + "input/description", gainRange(-126, 6));
    m_cam->setState(base + "level", QJsonObject{{"gain", start}, {"normalised", 0.5}});
    QVERIFY(refetch(*m_manager, m_id));
    // Confirms the start value arrived unrounded; the step is computed from what the box holds.
    QCOMPARE(gain(channel)->value(), start);
    m_cam->clearLog();

    const QString suffix = QString::number(channel);
    QTest::mouseClick(child<QPushButton>((up ? "gainUp" : "gainDown") + suffix), Qt::LeftButton);
    // NaN has to be tested with qIsNaN, since it compares unequal to everything, itself included.
    if (qIsNaN(sent)) {
        QCOMPARE(gain(channel)->value(), start);
        // The other button does send, so the first one really sent nothing.
        QTest::mouseClick(child<QPushButton>((up ? "gainDown" : "gainUp") + suffix), Qt::LeftButton);
        QVERIFY(m_cam->waitForRequest("PUT", base + "level"));
        // The opposite step from the edge: -126 + 0.5 gives -125.5 at the bottom, 6 - 0.5 gives
        // 5.5 at the top. A PUT from the first click would appear as an extra entry before it.
        PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{
                                           {base + "level", QJsonObject{{"gain", up ? start - 0.5 : start + 0.5}}}}));
        return;
    }
    QVERIFY(m_cam->waitForRequest("PUT", base + "level"));
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{base + "level", QJsonObject{{"gain", sent}}}}));
    QCOMPARE(gain(channel)->value(), sent);
}

void TestAudioPanel::gainRangeFollowsTheInput()
{
    // The stand-in's inputs take -12 to 36 dB.
    QCOMPARE(gain(0)->minimum(), -12.0);
    QCOMPARE(gain(0)->maximum(), 36.0);

    // An empty range keeps the last one; a gain outside the range shows as its end.
    m_cam->setState(QStringLiteral("audio/channel/0/input/description"), gainRange(0, 0));
    // The second channel gets a usable range in the same fetch, which shows that the descriptions
    // were read and that the first channel kept -12 to 36 because its new range was empty.
    m_cam->setState(QStringLiteral("audio/channel/1/input/description"), gainRange(-20, 10));
    m_cam->setState(QStringLiteral("audio/channel/0/level"), QJsonObject{{"gain", 50.0}});
    QVERIFY(refetch(*m_manager, m_id));
    QCOMPARE(gain(1)->minimum(), -20.0);
    QCOMPARE(gain(1)->maximum(), 10.0);
    QCOMPARE(gain(0)->minimum(), -12.0);
    QCOMPARE(gain(0)->maximum(), 36.0);
    QCOMPARE(gain(0)->value(), 36.0);
    // Cutting 50 down to 36 happens in the display alone. Sending it back would let the panel
    // change the camera merely by looking at it.
    QCOMPARE(received(*m_cam).size(), 0);
}

void TestAudioPanel::inputListsAreRefilledOnlyWhenTheyChange()
{
    InstCombo* combo = input(0);
    const QStringList first = itemTexts(combo);
    QCOMPARE(first.size(), 8); // the unavailable input is left out
    // A list that is cleared and refilled with the same texts looks unchanged afterwards, so the
    // model's row signals are watched instead of the texts.
    QSignalSpy removed(combo->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(combo->model(), &QAbstractItemModel::rowsInserted);
    combo->showPopup();
    QTRY_VERIFY(combo->view()->isVisible());

    // The same list again: the open list stays as it is.
    QVERIFY(refetch(*m_manager, m_id));
    QVERIFY(combo->view()->isVisible());
    QCOMPARE(removed.count(), 0);
    QCOMPARE(inserted.count(), 0);
    combo->hidePopup();

    // Another list replaces it, keeps the current input and sends nothing.
    const QStringList second{QStringLiteral("Camera - Left"), QStringLiteral("XLR1 - Line")};
    // The new list still holds the current input, so the selection has to survive the refill
    // without being sent as a choice.
    m_cam->setState(QStringLiteral("audio/channel/0/supportedInputs"), inputItems(second));
    QVERIFY(refetch(*m_manager, m_id));
    QCOMPARE(itemTexts(combo), second);
    QCOMPARE(combo->currentText(), QStringLiteral("Camera - Left"));
    // Shows that the spy does see a refill, which gives weight to the zero counts above.
    QVERIFY(removed.count() > 0);
    QCOMPARE(itemTexts(input(1)), first);
    QCOMPARE(received(*m_cam).size(), 0);
}

void TestAudioPanel::anotherCameraBringsItsOwnInputs_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("its own list") << QStringList{"XLR1 - Mic", "XLR2 - Mic"} << QStringList{"XLR1 - Mic", "XLR2 - Mic"};
    QTest::newRow("no list: its input alone") << QStringList() << QStringList{"XLR2 - Mic"};
}

// Camera B connects while A stays selected, then the panel switches to B.
void TestAudioPanel::anotherCameraBringsItsOwnInputs()
{
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, shown);

    const QString second = connectOther([&](StandinCamera& camera) {
        for (const char* base : {"audio/channel/0/", "audio/channel/1/"}) {
            camera.setState(QLatin1String(base) + "supportedInputs", inputItems(inputs));
            camera.setState(QLatin1String(base) + "input", QJsonObject{{"input", "XLR2 - Mic"}});
        }
    });
    QVERIFY(!second.isEmpty());
    // B's state has arrived by now, yet the lists are still A's: updates of a camera that is not
    // selected must not reach the controls.
    QCOMPARE(itemTexts(input(0)).size(), 8);

    // The checks follow without a wait, so the switch has to fill the controls from state the
    // manager already holds.
    m_panel->setCurrentCamera(second);
    for (int ch = 0; ch < 2; ++ch) {
        QCOMPARE(itemTexts(input(ch)), shown);
        QCOMPARE(input(ch)->currentText(), QStringLiteral("XLR2 - Mic"));
    }
    // The switch sent nothing: a command after it is the only one either camera sees.
    QVERIFY(act(m_panel.get(), "padding0:click"));
    QVERIFY(m_other->waitForRequest("PUT", QStringLiteral("audio/channel/0/padding")));
    PANEL_COMPARE_COMMANDS(*m_other, (QList<Command>{{"audio/channel/0/padding", QJsonObject{{"enabled", true}}}}));
    QCOMPARE(received(*m_cam).size(), 0);
}

void TestAudioPanel::nothingIsSentWithoutACamera()
{
    // A second panel on the same manager that has not been given a camera. The fixture's own panel
    // has camera A selected and would send.
    AudioPanel fresh(m_manager.get());
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QTest::mouseClick(fresh.findChild<InstToggle*>(QStringLiteral("phantom0")), Qt::LeftButton);
    QTest::mouseClick(fresh.findChild<QPushButton*>(QStringLiteral("gainUp1")), Qt::LeftButton);
    QCOMPARE(fresh.findChild<QDoubleSpinBox*>(QStringLiteral("gain1"))->value(), 0.0);
    QVERIFY(!fresh.isHolding());

    // The same click with the camera selected goes out.
    fresh.setCurrentCamera(m_id);
    QTest::mouseClick(fresh.findChild<InstToggle*>(QStringLiteral("padding0")), Qt::LeftButton);
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("audio/channel/0/padding")));
    // This also covers the two earlier clicks: had either sent something to this camera, it would
    // stand in the list before the padding command.
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{"audio/channel/0/padding", QJsonObject{{"enabled", true}}}}));
}

QTEST_MAIN(TestAudioPanel)
#include "tst_audiopanel.moc"
