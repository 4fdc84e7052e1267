#pragma once

// Shared by the panel tests: a camera manager against stand-in cameras that fetches only when
// a panel asks (its poll is an hour away, so every GET burst a stand-in sees comes from a
// panel's re-fetch), cameras brought to Connected with their preset-borne values read, the
// camera commands a stand-in received, and the set-up of a test of one panel.

#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "instrument/instindicators.h"
#include "tests/camera/presets/presetfixture.h"
#include "tests/camera/tst_cameramanager_fixture.h"
#include "tests/support/standincamera.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QKeySequence>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace PanelTest {

using ManagerTest::PrivateHome;

// The two stand-in cameras of a panel test.
inline const QString kCamA = QStringLiteral("127.0.0.2");
inline const QString kCamB = QStringLiteral("127.0.0.3");

inline std::unique_ptr<CameraManager> quietManager()
{
    ManagerTest::Timings timings;
    timings.pollMs = 3600 * 1000;
    return ManagerTest::makeManager(timings);
}

// The model a stand-in is unless told otherwise.
inline const QString kStandinModel = QStringLiteral("Studio Camera 4K Pro");

// A listening stand-in of this model whose settings the preset engine can read.
inline std::unique_ptr<StandinCamera> standin(const QString& ip, const QString& model = kStandinModel)
{
    auto camera = ManagerTest::makeCamera(ip);
    camera->setProductName(model);
    camera->setCurrentSettings(samplePreset());
    return camera;
}

// Connected, its first fetch answered, its preset-borne values read and the engine idle,
// the stand-in's log cleared; an empty id on failure.
inline QString connectCamera(CameraManager& manager, StandinCamera& camera, const QString& name, int index)
{
    const QString id = ManagerTest::addConnected(manager, camera, name, index);
    if (id.isEmpty())
        return id;
    const auto read = [&] {
        const CameraState* state = manager.cameraList()->state(id);
        return state && state->presetValuesKnown && !state->presetBusy;
    };
    // The DELETE is the read's last request; anything the camera sees after it is the test's.
    if (!QTest::qWaitFor(read, 5000)
        || !camera.waitForRequest("DELETE", QStringLiteral("presets/Kevra-Settings-Read.cset")))
        return QString();
    camera.clearLog();
    return id;
}

struct Command {
    QString endpoint;
    QJsonObject body;
    bool operator==(const Command& other) const { return endpoint == other.endpoint && body == other.body; }
};

// The camera commands a stand-in received, in order: its PUTs outside the preset store.
inline QList<Command> received(const StandinCamera& camera)
{
    QList<Command> out;
    for (const StandinCamera::Request& request : camera.requests()) {
        if (request.method == "PUT" && !request.endpoint.startsWith(QLatin1String("presets")))
            out.append({request.endpoint, request.json()});
    }
    return out;
}

inline QString describe(const QList<Command>& list)
{
    QStringList lines;
    for (const Command& c : list)
        lines << c.endpoint + QLatin1Char(' ')
                     + QString::fromUtf8(QJsonDocument(c.body).toJson(QJsonDocument::Compact));
    return lines.isEmpty() ? QStringLiteral("(none)") : lines.join(QStringLiteral("; "));
}

// Drives a control the way the operator does. `action` is "name:verb[:argument]" with the
// control's object name and the verbs click, key (a key name: Down, Up, Home, End), set (a
// slider's value), index (a combo box's index) and type (text typed into a spin box, then
// Return). False when the panel has no such control.
inline bool act(QWidget* panel, const QString& action)
{
    const QStringList parts = action.split(QLatin1Char(':'));
    auto* widget = panel->findChild<QWidget*>(parts.value(0));
    if (!widget || parts.size() < 2)
        return false;
    const QString verb = parts.at(1);
    const QString argument = parts.mid(2).join(QLatin1Char(':'));
    if (verb == QLatin1String("click")) {
        QTest::mouseClick(widget, Qt::LeftButton);
    } else if (verb == QLatin1String("key")) {
        const QKeySequence key = QKeySequence::fromString(argument);
        if (key.isEmpty())
            return false;
        QTest::keyClick(widget, key[0].key());
    } else if (verb == QLatin1String("set")) {
        auto* slider = qobject_cast<QAbstractSlider*>(widget);
        if (!slider)
            return false;
        slider->setValue(argument.toInt());
    } else if (verb == QLatin1String("index")) {
        auto* combo = qobject_cast<QComboBox*>(widget);
        if (!combo)
            return false;
        combo->setCurrentIndex(argument.toInt());
    } else if (verb == QLatin1String("type")) {
        auto* spin = qobject_cast<QAbstractSpinBox*>(widget);
        if (!spin)
            return false;
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, argument);
        QTest::keyClick(spin, Qt::Key_Return);
    } else {
        return false;
    }
    return true;
}

// What a control shows: a combo box's current text, a slider's value, a button's check state
// ("on", "off"), a spin box's text without its suffix, a label's or value display's text.
inline QString shown(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("<missing>");
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(widget))
        return QString::number(slider->value());
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return spin->property("cleanText").toString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* value = qobject_cast<const InstValue*>(widget))
        return value->text();
    if (const auto* chip = qobject_cast<const InstChip*>(widget))
        return chip->text();
    return QStringLiteral("<unreadable>");
}

inline QString shown(const QWidget* panel, const QString& name)
{
    return shown(panel->findChild<QWidget*>(name));
}

// Asks the camera for its whole state again and waits until every reply has been mapped.
inline bool refetch(CameraManager& manager, const QString& id)
{
    const int replies = int(expectedFullFetch().size());
    int updates = 0;
    QObject context;
    QObject::connect(&manager, &CameraManager::cameraStateUpdated, &context,
                     [&](const QString& updated) { updates += updated == id ? 1 : 0; });
    manager.fetchState(id);
    return QTest::qWaitFor([&] { return updates >= replies; }, 5000);
}

// State GETs a stand-in received.
inline int stateGets(const StandinCamera& camera)
{
    return ManagerTest::fetchGets(camera);
}

// Sets some keys of one endpoint's state on a stand-in; the others keep their values.
inline void changeState(StandinCamera& camera, const QString& endpoint, const QJsonObject& changes)
{
    QJsonObject state = camera.stateObject(endpoint);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        state[it.key()] = it.value();
    camera.setState(endpoint, state);
}

// A colour-correction wheel's body: red, green, blue and luma.
inline QJsonObject wheel(double r, double g, double b, double l)
{
    return QJsonObject{{"red", r}, {"green", g}, {"blue", b}, {"luma", l}};
}

// A combo box's item texts, in order.
inline QStringList itemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

using Setup = std::function<void(StandinCamera&)>;

// The test class of one panel derives from this: open() in its init() brings camera A up on a
// quiet manager and shows the panel, following the manager's state updates, with camera A
// selected; close() in its cleanup() takes everything down again. Camera B (m_other) joins on
// demand, of camera A's model unless told otherwise.
template <typename Panel>
class PanelFixture : public QObject
{
protected:
    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<StandinCamera> m_cam;
    std::unique_ptr<StandinCamera> m_other;
    std::unique_ptr<CameraManager> m_manager;
    std::unique_ptr<Panel> m_panel;
    QString m_id;

    void open(int width, int height, const QString& model = kStandinModel)
    {
        open(width, height, model, [](CameraManager* manager) { return std::make_unique<Panel>(manager); });
    }

    // The same with the panel made by `make` (a panel of a kind chosen at run time) and camera A
    // set up before it connects.
    template <typename Make>
    void open(int width, int height, const QString& model, Make make, const Setup& setup = {})
    {
        m_model = model;
        m_home = std::make_unique<PrivateHome>();
        QVERIFY(m_home->ok());
        m_cam = standin(kCamA, model);
        QVERIFY(m_cam->isListening());
        if (setup)
            setup(*m_cam);
        m_manager = quietManager();
        m_id = connectCamera(*m_manager, *m_cam, QStringLiteral("A"), 1);
        QVERIFY(!m_id.isEmpty());
        m_panel = make(m_manager.get());
        QVERIFY(m_panel);
        m_panel->resize(width, height);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowActive(m_panel.get()));
        connect(m_manager.get(), &CameraManager::cameraStateUpdated, m_panel.get(), &Panel::updateFromState);
        m_panel->setCurrentCamera(m_id);
    }

    void close()
    {
        m_panel.reset();
        m_manager.reset();
        m_other.reset();
        m_cam.reset();
        m_home.reset();
    }

    // The panel's control of this name; a warning names one that is not there.
    template <typename T = QWidget>
    T* child(const QString& name) const
    {
        T* widget = m_panel->template findChild<T*>(name);
        if (!widget)
            qWarning("no %s", qPrintable(name));
        return widget;
    }

    // Camera B set up before it connects, then connected; its id, empty on failure.
    QString connectOther(const Setup& setup, const QString& model)
    {
        m_other = standin(kCamB, model);
        if (!m_other->isListening())
            return QString();
        setup(*m_other);
        return connectCamera(*m_manager, *m_other, QStringLiteral("B"), 2);
    }
    QString connectOther(const Setup& setup) { return connectOther(setup, m_model); }

    // The same, and selected on the panel.
    QString selectOther(const Setup& setup, const QString& model)
    {
        const QString id = connectOther(setup, model);
        if (!id.isEmpty())
            m_panel->setCurrentCamera(id);
        return id;
    }
    QString selectOther(const Setup& setup) { return selectOther(setup, m_model); }

    // Camera B set up, added and selected at once, before it has answered; its id, empty on
    // failure.
    QString selectOtherUnanswered(const Setup& setup, const QString& model)
    {
        m_other = standin(kCamB, model);
        if (!m_other->isListening())
            return QString();
        setup(*m_other);
        m_manager->addCamera(QStringLiteral("B"), kCamB, 2);
        const QString id = ManagerTest::idAt(*m_manager, kCamB);
        if (!id.isEmpty())
            m_panel->setCurrentCamera(id);
        return id;
    }

private:
    QString m_model;
};

} // namespace PanelTest

// Shows the commands received when a comparison fails.
#define PANEL_COMPARE_COMMANDS(camera, expected)                                                                       \
    do {                                                                                                               \
        const QList<PanelTest::Command> actual_ = PanelTest::received(camera);                                         \
        QVERIFY2(actual_ == (expected),                                                                                \
                 qPrintable(QStringLiteral("got: %1\nwanted: %2")                                                      \
                                .arg(PanelTest::describe(actual_), PanelTest::describe(expected))));                   \
    } while (false)
