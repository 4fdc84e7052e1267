// The Presets tab against a stand-in camera through the real camera manager and REST client:
// what it lists and marks, the requests it puts on the wire (raw paths checked as sent), its
// questions, its timed refreshes, and that its own GETs leave the manager's fetch gate alone.

#include "app/panels/presetpanel.h"
#include "camera/cameraapi.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "tests/app/promptanswers.h"
#include "tests/camera/tst_cameramanager_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace ManagerTest;

namespace {

const QString CamIp = QStringLiteral("127.0.0.81");
const QString OtherIp = QStringLiteral("127.0.0.82");

} // namespace

class TestPresetPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<StandinCamera> m_cam;
    std::unique_ptr<CameraManager> m_manager;
    std::unique_ptr<PresetPanel> m_panel;
    QString m_id;
    PromptAnswers m_prompts;

    template <typename T>
    T* find(const char* name) const
    {
        return m_panel->findChild<T*>(QLatin1String(name));
    }
    QListWidget* presets() const { return find<QListWidget>("presetList"); }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QString activeText() const { return find<QLabel>("activeLabel")->text(); }
    QStringList shown() const
    {
        QStringList texts;
        for (int row = 0; row < presets()->count(); ++row)
            texts << presets()->item(row)->text();
        return texts;
    }
    QListWidgetItem* itemFor(const QString& fileName) const
    {
        for (int row = 0; row < presets()->count(); ++row) {
            if (presets()->item(row)->data(Qt::UserRole).toString() == fileName)
                return presets()->item(row);
        }
        return nullptr;
    }
    // The panel has the camera's current list and active preset: both GETs of the refresh have
    // been answered, in whichever order the camera finished them.
    bool refreshed()
    {
        QSignalSpy answered(m_manager->api(), &CameraApi::getFinished);
        m_panel->refreshPresets(m_id);
        const auto came = [&answered](const char* endpoint) {
            return std::any_of(answered.cbegin(), answered.cend(), [endpoint](const QList<QVariant>& args) {
                return args.at(1).toString() == QLatin1String(endpoint);
            });
        };
        return QTest::qWaitFor([&] { return came("presets") && came("presets/active"); }, 5000);
    }
    // The camera has heard everything the client sent before now: a GET sent after it arrived.
    bool drained()
    {
        const int before = m_cam->count("GET", QStringLiteral("camera/id"));
        m_manager->api()->get(CamIp, QStringLiteral("camera/id"));
        return m_cam->waitUntil([&] { return m_cam->count("GET", QStringLiteral("camera/id")) > before; });
    }
    // The raw target of the requests with this method whose endpoint starts with "presets/".
    QList<QByteArray> rawPaths(const QByteArray& method) const
    {
        QList<QByteArray> paths;
        for (const StandinCamera::Request& request : m_cam->requests(method, QStringLiteral("presets/*"))) {
            if (request.endpoint != QLatin1String("presets/active"))
                paths << request.rawPath;
        }
        return paths;
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void listsTheCamerasPresets();
    void activeLine_data();
    void activeLine();
    void namesOnTheWire_data();
    void namesOnTheWire();
    void recallMarksTheActivePreset();
    void answeringNoSendsNothing_data();
    void answeringNoSendsNothing();
    void saveOverAnExistingNameAsks_data();
    void saveOverAnExistingNameAsks();
    void withNoCameraNothingIsOffered();
    void handDisconnectedCameraIsLocked();
    void nothingIsKeptAcrossAQuestion_data();
    void nothingIsKeptAcrossAQuestion();
    void selectionSurvivesARefresh();
    void cameraSwitchClearsAtOnce();
    void saveRefreshes300msLater();
    void failedSaveKeepsTheName();
    void connectingRefreshes500msLater();
    void ownGetsLeaveTheFetchGateAlone();
};

void TestPresetPanel::init()
{
    m_home = std::make_unique<PrivateHome>();
    QVERIFY(m_home->ok());
    m_cam = makeCamera(CamIp);
    QVERIFY(m_cam->isListening());
    m_cam->setPreset(QStringLiteral("Interview.cset"), "i");
    m_cam->setPreset(QStringLiteral("Kevra-Settings-Read.cset"), "k");
    m_cam->setPreset(QStringLiteral("Wide Look.cset"), "w");
    m_cam->setPreset(QStringLiteral("kevra-old.CSET"), "o");
    m_cam->setPreset(QStringLiteral("No Suffix"), "n");
    m_cam->setActivePreset(QStringLiteral("Wide Look.cset"));
    Timings timings;
    timings.pollMs = 60000; // the panel's own requests only, unless a test polls
    timings.lossAgeMs = 120000;
    m_manager = makeManager(timings);
    m_id = addConnected(*m_manager, *m_cam, QStringLiteral("Cam"), 1);
    QVERIFY(!m_id.isEmpty());
    // The engine's first read leaves no temporary preset behind.
    QTRY_VERIFY(!m_cam->hasPreset(QStringLiteral("Kevra-Settings-Read.cset")));
    m_cam->setPreset(QStringLiteral("Kevra-Settings-Read.cset"), "k");

    m_panel = std::make_unique<PresetPanel>(m_manager.get());
    m_prompts = PromptAnswers();
    m_prompts.answer = QMessageBox::No;
    m_panel->prompt = m_prompts.hook();
    m_panel->resize(700, 600);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
}

void TestPresetPanel::cleanup()
{
    // The panel was given a plain pointer to the manager, so it has to go before it. The manager
    // in turn goes before the camera it talks to.
    m_panel.reset();
    m_manager.reset();
    m_cam.reset();
    m_home.reset();
}

void TestPresetPanel::listsTheCamerasPresets()
{
    QCOMPARE(activeText(), QStringLiteral("Active: —"));
    QVERIFY(!button("recallButton")->isEnabled());
    QVERIFY(!button("updateButton")->isEnabled());
    QVERIFY(!button("deleteButton")->isEnabled());
    QVERIFY(!button("refreshButton")->isEnabled()); // no camera yet
    QVERIFY(!button("saveButton")->isEnabled());

    m_cam->clearLog();
    m_panel->setCurrentCamera(m_id);
    QVERIFY(button("refreshButton")->isEnabled());
    QVERIFY(button("saveButton")->isEnabled());
    QTRY_COMPARE(shown(), (QStringList{"Interview", "Wide Look  ◀", "No Suffix"}));
    QCOMPARE(activeText(), QStringLiteral("Active: Wide Look"));
    QCOMPARE(m_cam->requests().at(0).endpoint, QStringLiteral("presets"));
    QCOMPARE(m_cam->requests().at(1).endpoint, QStringLiteral("presets/active"));
    QCOMPARE(presets()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("Interview.cset"));
    QCOMPARE(presets()->item(2)->data(Qt::UserRole).toString(), QStringLiteral("No Suffix"));
    QCOMPARE(itemFor(QStringLiteral("Wide Look.cset"))->font().weight(), QFont::Bold);
    QCOMPARE(itemFor(QStringLiteral("Interview.cset"))->font().weight(), QFont::Normal);
    QCOMPARE(itemFor(QStringLiteral("Wide Look.cset"))->font().family(), presets()->font().family());
    QVERIFY(!button("recallButton")->isEnabled()); // nothing selected yet
}

void TestPresetPanel::activeLine_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("line");
    // Compared with the file name kept in each item. No preset here has an empty name, so an empty
    // value means that no row is marked.
    QTest::addColumn<QString>("marked"); // file name of the marked item; empty: none
    QTest::newRow("named preset") << QJsonObject{{"preset", "Interview.cset"}} << "Active: Interview"
                                  << "Interview.cset";
    // A preset that is active but not in the list is still named in the line, and its ending is
    // cut off whatever its case. No row is marked.
    QTest::newRow("suffix in capitals") << QJsonObject{{"preset", "Show.CSET"}} << "Active: Show"
                                        << "";
    // The names that are not an operator's preset, here the camera's default and in the next row
    // one from the engine, read as "(none)".
    QTest::newRow("the camera's default") << QJsonObject{{"preset", "default"}} << "Active: (none)"
                                          << "";
    QTest::newRow("an engine preset") << QJsonObject{{"preset", "Kevra-Settings-Set.cset"}} << "Active: (none)"
                                      << "";
    QTest::newRow("no name") << QJsonObject{{"preset", ""}} << "Active: (none)"
                             << "";
    QTest::newRow("no preset key") << QJsonObject{{"other", 1}} << "Active: (none)"
                                   << "";
    // An empty object carries no information, so the earlier line and mark stay. The row before
    // has content but no preset key, and that does count as no active preset.
    QTest::newRow("empty answer changes nothing") << QJsonObject{} << "Active: Wide Look"
                                                  << "Wide Look.cset";
}

void TestPresetPanel::activeLine()
{
    QFETCH(QJsonObject, answer);
    QFETCH(QString, line);
    QFETCH(QString, marked);
    m_panel->setCurrentCamera(m_id);
    // Waits for the known starting line first. Only then does the row with the empty answer prove
    // that the old state was kept and not just not loaded yet.
    QTRY_COMPARE(activeText(), QStringLiteral("Active: Wide Look"));
    m_cam->setState(QStringLiteral("presets/active"), answer);
    QVERIFY(refreshed());
    QCOMPARE(activeText(), line);
    for (int row = 0; row < presets()->count(); ++row) {
        const QListWidgetItem* item = presets()->item(row);
        const bool isMarked = item->data(Qt::UserRole).toString() == marked;
        QCOMPARE(item->text().endsWith(QStringLiteral("  ◀")), isMarked);
        // Checked for each row, so a mark left on the formerly active item would show up as well
        // as one missing on the new item.
        QCOMPARE(item->font().weight(), isMarked ? QFont::Bold : QFont::Normal);
    }
}

void TestPresetPanel::namesOnTheWire_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("fileName"); // as the camera stores it
    QTest::addColumn<QByteArray>("path");  // as sent
    QTest::newRow("space") << "My Show"
                           << "My Show.cset" << QByteArray("/control/api/v1/presets/My%20Show.cset");
    // An ending in capitals counts as present, so no second one is added and the typed spelling is
    // kept.
    QTest::newRow("suffix already there") << "cam A.CSET"
                                          << "cam A.CSET" << QByteArray("/control/api/v1/presets/cam%20A.CSET");
    // Unescaped, a hash would start a fragment, a question mark a query and a slash a new path
    // segment, so the camera would see another name. Each has to arrive as one escaped character
    // within the last segment.
    QTest::newRow("hash") << "Act #2"
                          << "Act #2.cset" << QByteArray("/control/api/v1/presets/Act%20%232.cset");
    QTest::newRow("question mark") << "Why?"
                                   << "Why?.cset" << QByteArray("/control/api/v1/presets/Why%3F.cset");
    QTest::newRow("slash") << "A/B"
                           << "A/B.cset" << QByteArray("/control/api/v1/presets/A%2FB.cset");
    // The percent sign itself becomes %25. Left alone, it would make the camera read the
    // characters after it as an escape.
    QTest::newRow("percent") << "100%"
                             << "100%.cset" << QByteArray("/control/api/v1/presets/100%25.cset");
    // The letter is escaped byte by byte from its UTF-8 form, so one character becomes the two
    // escapes C3 and A9.
    QTest::newRow("non-ASCII letter") << "Café"
                                      << "Café.cset" << QByteArray("/control/api/v1/presets/Caf%C3%A9.cset");
    // Spaces around the name are trimmed, while the hyphen, underscore, tilde and dot go out
    // unescaped.
    QTest::newRow("unreserved stay") << " x-y_z~1 "
                                     << "x-y_z~1.cset" << QByteArray("/control/api/v1/presets/x-y_z~1.cset");
}

// Save, Update and Delete of one name, each checked on the wire and in the camera's store.
void TestPresetPanel::namesOnTheWire()
{
    QFETCH(QString, typed);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, path);
    m_panel->setCurrentCamera(m_id);
    QTRY_COMPARE(presets()->count(), 3);
    m_cam->clearLog();

    auto* name = find<QLineEdit>("presetNameEdit");
    name->setText(typed);
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("presets/*")));
    QCOMPARE(rawPaths("PUT"), QList<QByteArray>{path});
    const StandinCamera::Request put = m_cam->requests("PUT", QStringLiteral("presets/*")).first();
    QVERIFY(put.body.isEmpty());
    QCOMPARE(put.header("Content-Type"), QByteArray("application/octet-stream"));
    QTRY_VERIFY(m_cam->hasPreset(fileName));
    QTRY_VERIFY(itemFor(fileName)); // the refresh after the save lists it
    QVERIFY(name->text().isEmpty());
    const QString display = fileName.left(fileName.size() - 5);
    QCOMPARE(itemFor(fileName)->text(), display);

    m_prompts.answer = QMessageBox::Yes;
    presets()->setCurrentItem(itemFor(fileName));
    button("updateButton")->click();
    QCOMPARE(m_prompts.shown().last(),
             QStringLiteral("Overwrite Preset: Overwrite \"%1\" with current camera settings?").arg(display));
    QTRY_COMPARE(rawPaths("PUT"), (QList<QByteArray>{path, path}));

    presets()->setCurrentItem(itemFor(fileName));
    button("deleteButton")->click();
    QCOMPARE(m_prompts.shown().last(),
             QStringLiteral("Delete Preset: Delete preset \"%1\"? This cannot be undone.").arg(display));
    QVERIFY(m_cam->waitForRequest("DELETE", QStringLiteral("presets/*")));
    QCOMPARE(rawPaths("DELETE"), QList<QByteArray>{path});
    QTRY_VERIFY(!m_cam->hasPreset(fileName));
    QTRY_VERIFY(!itemFor(fileName));
}

void TestPresetPanel::recallMarksTheActivePreset()
{
    m_panel->setCurrentCamera(m_id);
    QTRY_COMPARE(presets()->count(), 3);
    m_cam->clearLog();
    presets()->setCurrentItem(itemFor(QStringLiteral("Interview.cset")));
    button("recallButton")->click();
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("presets/active")));
    QCOMPARE(m_cam->requests("PUT", QStringLiteral("presets/active")).first().json(),
             (QJsonObject{{"preset", "Interview.cset"}}));
    QVERIFY(m_prompts.asked.isEmpty()); // no question
    QTRY_COMPARE(activeText(), QStringLiteral("Active: Interview"));
    QCOMPARE(shown(), (QStringList{"Interview  ◀", "Wide Look", "No Suffix"}));

    // A double click recalls too.
    const QListWidgetItem* item = itemFor(QStringLiteral("No Suffix"));
    const QRect where = presets()->visualItemRect(item);
    // A widget's double click as the window system delivers it: a press, then the double click.
    QTest::mouseClick(presets()->viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
    QTest::mouseDClick(presets()->viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
    QTRY_COMPARE(activeText(), QStringLiteral("Active: No Suffix"));
    QCOMPARE(m_cam->activePreset(), QStringLiteral("No Suffix"));
}

void TestPresetPanel::answeringNoSendsNothing_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("Update") << "updateButton" << QByteArray("PUT");
    QTest::newRow("Delete") << "deleteButton" << QByteArray("DELETE");
}

void TestPresetPanel::answeringNoSendsNothing()
{
    QFETCH(QString, buttonName);
    QFETCH(QByteArray, method);
    m_panel->setCurrentCamera(m_id);
    QTRY_COMPARE(presets()->count(), 3);
    presets()->setCurrentItem(itemFor(QStringLiteral("Interview.cset")));
    m_cam->clearLog();

    // Answered with the box's default, which is No.
    m_prompts.answer = QMessageBox::NoButton;
    button(buttonName.toLatin1().constData())->click();
    QCOMPARE(m_prompts.asked.size(), 1);
    QCOMPARE(m_prompts.asked.first().defaultButton, QMessageBox::No);
    QCOMPARE(m_prompts.asked.first().icon, QMessageBox::Question);
    // Positive control: the same click answered Yes goes out; the No before it sent nothing.
    m_prompts.answer = QMessageBox::Yes;
    button(buttonName.toLatin1().constData())->click();
    QCOMPARE(m_prompts.asked.size(), 2);
    QVERIFY(m_cam->waitForRequest(method, QStringLiteral("presets/Interview.cset")));
    QVERIFY(drained());
    QCOMPARE(m_cam->count(method, QStringLiteral("presets/Interview.cset")), 1);
}

void TestPresetPanel::saveOverAnExistingNameAsks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("fileName"); // as sent
    QTest::addColumn<QString>("question"); // empty: none
    const QString interview = QStringLiteral("Overwrite Preset: Overwrite \"Interview\" with current camera settings?");
    QTest::newRow("the same name") << "Interview"
                                   << "Interview.cset" << interview;
    QTest::newRow("the same file name") << "Interview.cset"
                                        << "Interview.cset" << interview;
    QTest::newRow("other capitals") << " interview "
                                    << "interview.cset" << interview;
    QTest::newRow("a new name") << "Fresh"
                                << "Fresh.cset"
                                << "";
    QTest::newRow("the name of a file without suffix") << "No Suffix"
                                                       << "No Suffix.cset"
                                                       << "";
}

// Save under a name the camera already has asks as Update does; No sends nothing and keeps the
// name typed.
void TestPresetPanel::saveOverAnExistingNameAsks()
{
    QFETCH(QString, typed);
    QFETCH(QString, fileName);
    QFETCH(QString, question);
    m_panel->setCurrentCamera(m_id);
    QTRY_COMPARE(presets()->count(), 3);
    m_cam->clearLog();
    auto* name = find<QLineEdit>("presetNameEdit");
    const QString endpoint = QStringLiteral("presets/") + fileName;

    if (!question.isEmpty()) {
        m_prompts.answer = QMessageBox::NoButton; // the box's default: No
        name->setText(typed);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(m_prompts.shown(), QStringList{question});
        QCOMPARE(m_prompts.asked.first().defaultButton, QMessageBox::No);
        QCOMPARE(m_prompts.asked.first().icon, QMessageBox::Question);
        QVERIFY(drained());
        QCOMPARE(m_cam->count("PUT", QStringLiteral("presets/*")), 0);
        QCOMPARE(name->text(), typed);
        m_prompts.clear();
        m_prompts.answer = QMessageBox::Yes;
    }
    // Yes, or a name the camera does not have, sends it.
    name->setText(typed);
    button("saveButton")->click();
    QCOMPARE(m_prompts.shown(), question.isEmpty() ? QStringList() : QStringList{question});
    QVERIFY(m_cam->waitForRequest("PUT", endpoint));
    QVERIFY(drained());
    QCOMPARE(m_cam->count("PUT", QStringLiteral("presets/*")), 1);
    QTRY_VERIFY(name->text().isEmpty());
}

// With no camera at all (the last one removed) the tab lists nothing and offers nothing; a
// camera to show brings it all back.
void TestPresetPanel::withNoCameraNothingIsOffered()
{
    const auto offered = [this] {
        QStringList enabled;
        for (QWidget* widget :
             std::initializer_list<QWidget*>{button("recallButton"), button("updateButton"), button("deleteButton"),
                                             button("refreshButton"), button("saveButton"),
                                             find<QLineEdit>("presetNameEdit"), presets()}) {
            if (widget->isEnabled())
                enabled << widget->objectName();
        }
        return enabled;
    };
    // A panel that has never had a camera.
    QCOMPARE(offered(), QStringList());

    m_panel->setCurrentCamera(m_id);
    QTRY_COMPARE(presets()->count(), 3);
    presets()->setCurrentItem(itemFor(QStringLiteral("Interview.cset")));
    QCOMPARE(offered(), (QStringList{"recallButton", "updateButton", "deleteButton", "refreshButton", "saveButton",
                                     "presetNameEdit", "presetList"}));
    find<QLineEdit>("presetNameEdit")->setText(QStringLiteral("Late"));

    m_manager->removeCamera(m_id);
    QCOMPARE(presets()->count(), 0);
    QCOMPARE(activeText(), QStringLiteral("Active: —"));
    QCOMPARE(offered(), QStringList());
    QVERIFY(m_panel->currentCamera().isEmpty());

    // Positive control: the camera saved again and shown, the tab lists and saves.
    const QString again = addConnected(*m_manager, *m_cam, QStringLiteral("Cam"), 1);
    QVERIFY(!again.isEmpty());
    m_panel->setCurrentCamera(again);
    QTRY_COMPARE(presets()->count(), 3);
    QCOMPARE(offered(), (QStringList{"refreshButton", "saveButton", "presetNameEdit", "presetList"}));
    m_cam->clearLog();
    button("saveButton")->click();
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("presets/Late.cset")));
}

// A camera the operator disconnected is shown as for no camera and takes nothing from the tab,
// also when it is disconnected while a question is open; connected again, the tab works.
void TestPresetPanel::handDisconnectedCameraIsLocked()
{
    m_panel->setCurrentCamera(m_id);
    QTRY_COMPARE(presets()->count(), 3);
    presets()->setCurrentItem(itemFor(QStringLiteral("Interview.cset")));
    auto* name = find<QLineEdit>("presetNameEdit");
    name->setText(QStringLiteral("Interview"));
    m_prompts.answer = QMessageBox::Yes;
    m_prompts.whileAsking = [this] { m_manager->disconnectCamera(m_id); };
    m_cam->clearLog();
    button("saveButton")->click();
    QCOMPARE(m_prompts.asked.size(), 1);

    QCOMPARE(presets()->count(), 0);
    QCOMPARE(activeText(), QStringLiteral("Active: —"));
    for (const char* control : {"recallButton", "updateButton", "deleteButton", "refreshButton", "saveButton"})
        QVERIFY2(!button(control)->isEnabled(), control);
    QVERIFY(!name->isEnabled());
    m_prompts.whileAsking = nullptr;
    QMetaObject::invokeMethod(m_panel.get(), "onSave");
    QMetaObject::invokeMethod(m_panel.get(), "onRefresh");

    // Positive control: connected again, the tab lists the presets and the same save arrives.
    m_manager->refreshCamera(m_id);
    QTRY_COMPARE(presets()->count(), 3);
    QVERIFY(button("saveButton")->isEnabled());
    button("saveButton")->click();
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("presets/Interview.cset")));
    const QList<StandinCamera::Request> log = m_cam->requests();
    const auto first = std::find_if(log.cbegin(), log.cend(), [](const StandinCamera::Request& request) {
        return request.method == "GET" && request.endpoint == QLatin1String("system/product");
    });
    QVERIFY(first != log.cend());
    // Nothing of the tab's reached the camera before the operator connected it again.
    for (auto it = log.cbegin(); it != first; ++it)
        QFAIL(qPrintable(
            QStringLiteral("sent while disconnected: %1 %2").arg(QString::fromLatin1(it->method), it->endpoint)));
}

void TestPresetPanel::nothingIsKeptAcrossAQuestion_data()
{
    QTest::addColumn<bool>("removeCamera");
    QTest::newRow("the list is rebuilt meanwhile") << false;
    QTest::newRow("the camera is removed meanwhile") << true;
}

// While the question is open the poll rebuilds the list (or the camera goes): the answer acts on
// the names asked about, or on nothing.
void TestPresetPanel::nothingIsKeptAcrossAQuestion()
{
    QFETCH(bool, removeCamera);
    m_panel->setCurrentCamera(m_id);
    QTRY_COMPARE(presets()->count(), 3);
    presets()->setCurrentItem(itemFor(QStringLiteral("Wide Look.cset")));
    m_cam->clearLog();
    m_prompts.answer = QMessageBox::Yes;
    bool rebuilt = false;
    m_prompts.whileAsking = [&] {
        // Only a rebuild brings the fourth item.
        m_cam->setPreset(QStringLiteral("Added Meanwhile.cset"), "a");
        m_panel->refreshPresets(m_id);
        rebuilt = QTest::qWaitFor([&] { return presets()->count() == 4; }, 5000);
        if (removeCamera)
            m_manager->removeCamera(m_id);
    };
    button("deleteButton")->click();
    QCOMPARE(m_prompts.shown(), QStringList{"Delete Preset: Delete preset \"Wide Look\"? This cannot be undone."});
    QVERIFY(rebuilt);
    if (removeCamera) {
        // Positive control: with the camera still there the same answer sends (the other row);
        // here the camera hears from the client, but no DELETE.
        QVERIFY(drained());
        QCOMPARE(m_cam->count("DELETE", QStringLiteral("presets/*")), 0);
        QVERIFY(m_cam->hasPreset(QStringLiteral("Wide Look.cset")));
    } else {
        QVERIFY(m_cam->waitForRequest("DELETE", QStringLiteral("presets/Wide Look.cset")));
        QCOMPARE(rawPaths("DELETE"), QList<QByteArray>{"/control/api/v1/presets/Wide%20Look.cset"});
        QTRY_VERIFY(!itemFor(QStringLiteral("Wide Look.cset")));
    }
}

void TestPresetPanel::selectionSurvivesARefresh()
{
    m_panel->setCurrentCamera(m_id);
    QTRY_COMPARE(presets()->count(), 3);
    presets()->setCurrentItem(itemFor(QStringLiteral("No Suffix")));
    // The counterpart to the checks at the end of this test: a selection enables all three
    // buttons, and losing it disables them.
    QVERIFY(button("recallButton")->isEnabled());
    QVERIFY(button("updateButton")->isEnabled());
    QVERIFY(button("deleteButton")->isEnabled());

    m_cam->setPreset(QStringLiteral("Added.cset"), "x");
    QVERIFY(refreshed());
    QCOMPARE(presets()->count(), 4);
    // The selection is found again by file name. The row number would not do, since a new preset
    // can shift the rows.
    QCOMPARE(presets()->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("No Suffix"));
    QVERIFY(button("recallButton")->isEnabled());
    QVERIFY(button("deleteButton")->isEnabled());

    // The selected preset gone from the camera: nothing is selected, and the buttons say so.
    m_cam->removePreset(QStringLiteral("No Suffix"));
    // After the removal three listed presets remain: Interview, Wide Look and the added one. The
    // selection must not slide to a neighbour, or a click on Delete would hit a preset the
    // operator did not choose.
    QVERIFY(refreshed());
    QCOMPARE(presets()->count(), 3);
    QVERIFY(!presets()->currentItem());
    QVERIFY(!button("recallButton")->isEnabled());
    QVERIFY(!button("updateButton")->isEnabled());
    QVERIFY(!button("deleteButton")->isEnabled());
}

void TestPresetPanel::cameraSwitchClearsAtOnce()
{
    auto other = makeCamera(OtherIp);
    other->setPreset(QStringLiteral("Other Look.cset"), "o");
    // "default" makes the line of this camera read "(none)", so it can be told from the first
    // camera's line.
    other->setActivePreset(QStringLiteral("default"));
    const QString otherId = addConnected(*m_manager, *other, QStringLiteral("Other"), 2);
    QVERIFY(!otherId.isEmpty());

    m_panel->setCurrentCamera(m_id);
    QTRY_COMPARE(presets()->count(), 3);
    // Selects a row, so the disabled Recall button after the switch proves that the selection was
    // dropped along with the list.
    presets()->setCurrentRow(0);
    m_panel->setCurrentCamera(otherId);
    // Compared without returning to the event loop, so the list is emptied by the switch itself
    // and not by the new camera's answer. Until that arrives, no preset of the old camera can be
    // clicked.
    QCOMPARE(presets()->count(), 0);
    QCOMPARE(activeText(), QStringLiteral("Active: —"));
    QVERIFY(!button("recallButton")->isEnabled());
    QTRY_COMPARE(shown(), QStringList{"Other Look"});
    QTRY_COMPARE(activeText(), QStringLiteral("Active: (none)"));

    // Answers about the camera no longer shown change nothing.
    QSignalSpy answered(m_manager->api(), &CameraApi::getFinished);
    // These go through the same API object as the panel's own requests, so the panel hears the
    // answers too. It has to tell by the camera's address that they are not for the list on show.
    m_manager->api()->get(CamIp, QStringLiteral("presets"));
    m_manager->api()->get(CamIp, QStringLiteral("presets/active"));
    QTRY_COMPARE(answered.count(), 2);
    QCOMPARE(shown(), QStringList{"Other Look"});
    QCOMPARE(activeText(), QStringLiteral("Active: (none)"));
}

void TestPresetPanel::saveRefreshes300msLater()
{
    m_panel->setCurrentCamera(m_id);
    QTRY_COMPARE(presets()->count(), 3);
    QElapsedTimer clock;
    qint64 written = -1;
    qint64 listed = -1;
    connect(m_manager->api(), &CameraApi::putFinished, this, [&](const QString&, const QString& endpoint, bool ok) {
        if (ok && endpoint.startsWith(QLatin1String("presets/")) && written < 0)
            written = clock.elapsed();
    });
    connect(m_cam.get(), &StandinCamera::requestReceived, this, [&](const StandinCamera::Request& request) {
        if (written >= 0 && listed < 0 && request.method == "GET" && request.endpoint == QLatin1String("presets"))
            listed = clock.elapsed();
    });
    clock.start();
    find<QLineEdit>("presetNameEdit")->setText(QStringLiteral("Fresh"));
    button("saveButton")->click();
    QTRY_VERIFY(itemFor(QStringLiteral("Fresh.cset")));
    QVERIFY(find<QLineEdit>("presetNameEdit")->text().isEmpty());
    QVERIFY(written >= 0);
    QVERIFY(listed >= 0);
    QVERIFY2(listed - written >= 280, qPrintable(QString::number(listed - written)));

    // A refused save brings no refresh.
    m_cam->addScript("PUT", QStringLiteral("presets/*"), StandinCamera::Script::status(500).once());
    m_cam->clearLog();
    find<QLineEdit>("presetNameEdit")->setText(QStringLiteral("Refused"));
    button("saveButton")->click();
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("presets/Refused.cset")));
    // Positive control: the next save, taken, brings the one refresh.
    find<QLineEdit>("presetNameEdit")->setText(QStringLiteral("Taken"));
    button("saveButton")->click();
    QTRY_VERIFY(itemFor(QStringLiteral("Taken.cset")));
    QCOMPARE(m_cam->count("GET", QStringLiteral("presets")), 1);
    disconnect(m_manager->api(), nullptr, this, nullptr);
    disconnect(m_cam.get(), nullptr, this, nullptr);
}

// The typed name stays for another try after a failure; what it then holds goes once saved.
void TestPresetPanel::failedSaveKeepsTheName()
{
    m_panel->setCurrentCamera(m_id);
    QTRY_COMPARE(presets()->count(), 3);
    auto* name = find<QLineEdit>("presetNameEdit");
    QSignalSpy written(m_manager->api(), &CameraApi::putFinished);
    m_cam->addScript("PUT", QStringLiteral("presets/*"), StandinCamera::Script::status(500).once());
    name->setText(QStringLiteral("Refused"));
    button("saveButton")->click();
    QVERIFY(written.wait(5000));
    QCOMPARE(written.last().at(2).toBool(), false);
    QCOMPARE(name->text(), QStringLiteral("Refused"));

    button("saveButton")->click();
    QTRY_VERIFY(itemFor(QStringLiteral("Refused.cset")));
    QVERIFY(name->text().isEmpty());
}

void TestPresetPanel::connectingRefreshes500msLater()
{
    m_panel->setCurrentCamera(m_id);
    QTRY_COMPARE(presets()->count(), 3);
    m_manager->disconnectCamera(m_id);
    // Added while the connection is down, so the panel can learn of it only from a refresh after
    // connecting again.
    m_cam->setPreset(QStringLiteral("While Away.cset"), "w");
    QElapsedTimer clock;
    qint64 connected = -1;
    QList<qint64> lists;
    // Notes the first moment the camera counts as connected; later status signals do not move it.
    // The delay is measured from here, not from the call that starts the connection.
    connect(m_manager.get(), &CameraManager::cameraStatusChanged, this, [&] {
        if (connected < 0 && statusOf(*m_manager, m_id) == Connected)
            connected = clock.elapsed();
    });
    connect(m_cam.get(), &StandinCamera::requestReceived, this, [&](const StandinCamera::Request& request) {
        if (request.method == "GET" && request.endpoint == QLatin1String("presets"))
            lists << clock.elapsed();
    });
    clock.start();
    m_manager->refreshCamera(m_id);
    // The manager's own fetch lists the presets at once; the panel asks again 500 ms later.
    QTRY_VERIFY_WITH_TIMEOUT(lists.size() >= 2, 5000);
    QVERIFY(connected >= 0);
    // Compares the latest list request, which leaves out the one made by the manager's own fetch.
    // The 10 ms below the full 500 are for timer tolerance.
    QVERIFY2(lists.last() - connected >= 490, qPrintable(QString::number(lists.last() - connected)));
    QTRY_VERIFY(itemFor(QStringLiteral("While Away.cset")));
    // Needed for the same reason as in the save test: both lambdas hold references to locals of
    // this function.
    disconnect(m_manager.get(), nullptr, this, nullptr);
    disconnect(m_cam.get(), nullptr, this, nullptr);
}

// The manager sends one full fetch at a time per camera and counts only its own GETs; the
// panel's GETs of the same endpoints, answered meanwhile, must not open the gate early.
void TestPresetPanel::ownGetsLeaveTheFetchGateAlone()
{
    m_panel->setCurrentCamera(m_id);
    QTRY_COMPARE(presets()->count(), 3);
    m_manager->api()->timing.getTimeoutMs = 20000;
    m_cam->addScript("GET", QStringLiteral("video/iso"), StandinCamera::Script::hold().once());
    m_cam->clearLog();
    QSignalSpy answered(m_manager->api(), &CameraApi::getFinished);
    m_manager->fetchFullState(m_id);
    m_manager->setPollInterval(50);
    QTimer* poll = pollTimer(*m_manager, 50);
    QVERIFY(poll);
    QSignalSpy ticks(poll, &QTimer::timeout);
    // Every GET of the fetch but the slow one answered, the presets among them.
    QTRY_VERIFY(std::count_if(answered.cbegin(), answered.cend(),
                              [](const QList<QVariant>& args) {
                                  return args.at(1).toString() == QLatin1String("presets/active");
                              })
                >= 1);
    QCOMPARE(m_cam->count("GET", QStringLiteral("lens/iris")), 1);

    for (int i = 0; i < 5; ++i)
        QVERIFY(refreshed());
    // Several poll ticks, and the camera has heard all they sent.
    QTRY_VERIFY(ticks.count() >= 4);
    QVERIFY(drained());
    QCOMPARE(m_cam->count("GET", QStringLiteral("video/iso")), 1);
    QCOMPARE(m_cam->count("GET", QStringLiteral("lens/iris")), 1);
    QCOMPARE(m_cam->count("GET", QStringLiteral("presets")), 6);

    // Positive control: once the slow answer is in, the poll fetches again.
    m_cam->releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(m_cam->count("GET", QStringLiteral("lens/iris")) >= 2, 5000);
    m_manager->setPollInterval(60000);
}

QTEST_MAIN(TestPresetPanel)
#include "tst_presetpanel.moc"
