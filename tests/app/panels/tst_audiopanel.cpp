// The audio tab against stand-in cameras: every control's command, gains typed and stepped,
// the input lists, and the phantom switches that follow the camera's model.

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
    QDoubleSpinBox* gain(int ch) const { return child<QDoubleSpinBox>(QStringLiteral("gain%1").arg(ch)); }
    InstCombo* input(int ch) const { return child<InstCombo>(QStringLiteral("input%1").arg(ch)); }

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

    void commands_data();
    void commands();
    void typedGainGoesOutOnceWhenCommitted_data();
    void typedGainGoesOutOnceWhenCommitted();
    void typingIsNotOverwrittenByState();
    void stepButtons_data();
    void stepButtons();
    void gainRangeFollowsTheInput();
    void inputListsAreRefilledOnlyWhenTheyChange();
    void anotherCameraBringsItsOwnInputs_data();
    void anotherCameraBringsItsOwnInputs();
    void phantomPowerFollowsTheModel_data();
    void phantomPowerFollowsTheModel();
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

void TestAudioPanel::commands_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("body");

    // The stand-in starts with inputs "Camera - Left" and "Camera - Right", everything off, gain 0.
    QTest::newRow("channel 1 input, arrow down")
        << "input down" << 0 << "audio/channel/0/input" << QJsonObject{{"input", "Camera - Right"}};
    QTest::newRow("channel 2 input, arrow down")
        << "input down" << 1 << "audio/channel/1/input" << QJsonObject{{"input", "Camera - Mono"}};
    QTest::newRow("channel 1 gain typed") << "type 12" << 0 << "audio/channel/0/level" << QJsonObject{{"gain", 12.0}};
    QTest::newRow("channel 2 gain, spin arrow up")
        << "spin up" << 1 << "audio/channel/1/level" << QJsonObject{{"gain", 0.5}};
    QTest::newRow("channel 1 +0.5 dB") << "+0.5" << 0 << "audio/channel/0/level" << QJsonObject{{"gain", 0.5}};
    QTest::newRow("channel 2 -0.5 dB") << "-0.5" << 1 << "audio/channel/1/level" << QJsonObject{{"gain", -0.5}};
    QTest::newRow("channel 1 phantom power")
        << "phantom" << 0 << "audio/channel/0/phantomPower" << QJsonObject{{"enabled", true}};
    QTest::newRow("channel 2 phantom power")
        << "phantom" << 1 << "audio/channel/1/phantomPower" << QJsonObject{{"enabled", true}};
    QTest::newRow("channel 1 padding") << "padding" << 0 << "audio/channel/0/padding" << QJsonObject{{"enabled", true}};
    QTest::newRow("channel 2 padding") << "padding" << 1 << "audio/channel/1/padding" << QJsonObject{{"enabled", true}};
    QTest::newRow("channel 1 low cut") << "low cut" << 0 << "audio/channel/0/lowCutFilter"
                                       << QJsonObject{{"enabled", true}};
    QTest::newRow("channel 2 low cut") << "low cut" << 1 << "audio/channel/1/lowCutFilter"
                                       << QJsonObject{{"enabled", true}};
}

void TestAudioPanel::commands()
{
    QFETCH(QString, action);
    QFETCH(int, channel);
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, body);

    QCOMPARE(input(channel)->currentText(),
             channel == 0 ? QStringLiteral("Camera - Left") : QStringLiteral("Camera - Right"));
    const QString suffix = QString::number(channel);
    if (action == QLatin1String("input down")) {
        input(channel)->setFocus();
        QTest::keyClick(input(channel), Qt::Key_Down);
    } else if (action == QLatin1String("type 12")) {
        typeInto(gain(channel), QStringLiteral("12"));
        QTest::keyClick(gain(channel), Qt::Key_Return);
    } else if (action == QLatin1String("spin up")) {
        gain(channel)->setFocus();
        QTest::keyClick(gain(channel), Qt::Key_Up);
    } else if (action == QLatin1String("+0.5")) {
        QTest::mouseClick(child<QPushButton>("gainUp" + suffix), Qt::LeftButton);
    } else if (action == QLatin1String("-0.5")) {
        QTest::mouseClick(child<QPushButton>("gainDown" + suffix), Qt::LeftButton);
    } else if (action == QLatin1String("phantom")) {
        QTest::mouseClick(child<InstToggle>("phantom" + suffix), Qt::LeftButton);
    } else if (action == QLatin1String("padding")) {
        QTest::mouseClick(child<InstToggle>("padding" + suffix), Qt::LeftButton);
    } else if (action == QLatin1String("low cut")) {
        QTest::mouseClick(child<InstToggle>("lowCut" + suffix), Qt::LeftButton);
    }

    QVERIFY(m_cam->waitForRequest("PUT", endpoint));
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{endpoint, body}}));
    QVERIFY(m_panel->isHolding());
}

void TestAudioPanel::typedGainGoesOutOnceWhenCommitted_data()
{
    QTest::addColumn<int>("commitKey");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("focus moves on") << int(Qt::Key_Tab);
}

void TestAudioPanel::typedGainGoesOutOnceWhenCommitted()
{
    QFETCH(int, commitKey);

    m_cam->setState(QStringLiteral("audio/channel/0/input/description"), gainRange(-60, 12));
    QVERIFY(refetch(*m_manager, m_id));
    QCOMPARE(gain(0)->minimum(), -60.0);
    m_cam->clearLog();

    QSignalSpy writes(m_manager->api(), &CameraApi::putFinished);
    typeInto(gain(0), QStringLiteral("-50"));
    QCOMPARE(gain(0)->cleanText(), QStringLiteral("-50"));
    QTest::keyClick(gain(0), Qt::Key(commitKey));

    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("audio/channel/0/level")));
    QTRY_COMPARE(writes.count(), 1);
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{"audio/channel/0/level", QJsonObject{{"gain", -50.0}}}}));
}

void TestAudioPanel::typingIsNotOverwrittenByState()
{
    typeInto(gain(0), QStringLiteral("-7"));
    // State arriving while the operator types leaves the text alone, and the other channel
    // still follows the camera.
    m_cam->setState(QStringLiteral("audio/channel/0/level"), QJsonObject{{"gain", 3.0}});
    m_cam->setState(QStringLiteral("audio/channel/1/level"), QJsonObject{{"gain", 4.0}});
    QVERIFY(refetch(*m_manager, m_id));
    QCOMPARE(gain(1)->value(), 4.0);
    QCOMPARE(gain(0)->cleanText(), QStringLiteral("-7"));

    QTest::keyClick(gain(0), Qt::Key_Return);
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("audio/channel/0/level")));
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{"audio/channel/0/level", QJsonObject{{"gain", -7.0}}}}));
}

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
    QCOMPARE(gain(channel)->value(), start);
    m_cam->clearLog();

    const QString suffix = QString::number(channel);
    QTest::mouseClick(child<QPushButton>((up ? "gainUp" : "gainDown") + suffix), Qt::LeftButton);
    if (qIsNaN(sent)) {
        QCOMPARE(gain(channel)->value(), start);
        // The other button does send, so the first one really sent nothing.
        QTest::mouseClick(child<QPushButton>((up ? "gainDown" : "gainUp") + suffix), Qt::LeftButton);
        QVERIFY(m_cam->waitForRequest("PUT", base + "level"));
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
    m_cam->setState(QStringLiteral("audio/channel/1/input/description"), gainRange(-20, 10));
    m_cam->setState(QStringLiteral("audio/channel/0/level"), QJsonObject{{"gain", 50.0}});
    QVERIFY(refetch(*m_manager, m_id));
    QCOMPARE(gain(1)->minimum(), -20.0);
    QCOMPARE(gain(1)->maximum(), 10.0);
    QCOMPARE(gain(0)->minimum(), -12.0);
    QCOMPARE(gain(0)->maximum(), 36.0);
    QCOMPARE(gain(0)->value(), 36.0);
    QCOMPARE(received(*m_cam).size(), 0);
}

void TestAudioPanel::inputListsAreRefilledOnlyWhenTheyChange()
{
    InstCombo* combo = input(0);
    const QStringList first = itemTexts(combo);
    QCOMPARE(first.size(), 8); // the unavailable input is left out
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
    m_cam->setState(QStringLiteral("audio/channel/0/supportedInputs"), inputItems(second));
    QVERIFY(refetch(*m_manager, m_id));
    QCOMPARE(itemTexts(combo), second);
    QCOMPARE(combo->currentText(), QStringLiteral("Camera - Left"));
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
    QCOMPARE(itemTexts(input(0)).size(), 8);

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

void TestAudioPanel::phantomPowerFollowsTheModel_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("selectedFirst"); // selected before the camera answered
    QTest::addColumn<bool>("phantom");

    QTest::newRow("Studio Camera 4K Plus") << "Studio Camera 4K Plus" << false << false;
    QTest::newRow("Studio Camera 4K Plus, model after selection") << "Studio Camera 4K Plus" << true << false;
    QTest::newRow("Micro Studio Camera 4K G2, model after selection") << "Micro Studio Camera 4K G2" << true << false;
    QTest::newRow("Studio Camera 4K Pro") << "Studio Camera 4K Pro" << false << true;
    QTest::newRow("Studio Camera 4K Pro, model after selection") << "Studio Camera 4K Pro" << true << true;
}

void TestAudioPanel::phantomPowerFollowsTheModel()
{
    QFETCH(QString, model);
    QFETCH(bool, selectedFirst);
    QFETCH(bool, phantom);

    const Setup nothing = [](StandinCamera&) {};
    const QString second = selectedFirst ? selectOtherUnanswered(nothing, model) : selectOther(nothing, model);
    QVERIFY(!second.isEmpty());
    if (selectedFirst) {
        // No answer yet: every control is offered.
        for (int ch = 0; ch < 2; ++ch)
            QVERIFY(m_panel->findChild<InstToggle*>(QStringLiteral("phantom%1").arg(ch))->isEnabled());
        QTRY_COMPARE(ManagerTest::statusOf(*m_manager, second), int(Connected));
    }
    for (int ch = 0; ch < 2; ++ch) {
        const auto* toggle = m_panel->findChild<InstToggle*>(QStringLiteral("phantom%1").arg(ch));
        QCOMPARE(toggle->isEnabled(), phantom);
        QVERIFY(m_panel->findChild<InstToggle*>(QStringLiteral("padding%1").arg(ch))->isEnabled());
    }
}

void TestAudioPanel::nothingIsSentWithoutACamera()
{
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
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{"audio/channel/0/padding", QJsonObject{{"enabled", true}}}}));
}

QTEST_MAIN(TestAudioPanel)
#include "tst_audiopanel.moc"
