// Every combo box of the real window, chosen from as a person chooses: a click on an item of the
// open list, Return on the item the arrow keys moved to, and Escape after browsing. The first
// two choose the item and the program acts on it (a command at the selected stand-in camera,
// the selected camera, the MIDI port opened on a scripted desk, the MIDI mapping, the OSC
// interface); Escape leaves everything as it was. Each box is named by its choice and labelled
// by its caption as written, as assistive technology reads them in process.

#include "app/mainwindow.h"
#include "app/panels/oscmonitor.h"
#include "control/midi/midimapping.h"
#include "control/osc/osclistener.h"
#include "control/osc/oscsender.h"
#include "tests/app/panels/panelfixture.h"
#include "tests/app/quiettimings.h"
#include "tests/app/windowsteps.h"
#include "tests/support/scripteddesk.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <functional>
#include <memory>

using namespace PanelTest;

namespace {

const QString kModel = QStringLiteral("URSA Broadcast G2"); // offers every control

QWidget* editorIn(QWidget* cell)
{
    if (!cell || qobject_cast<QComboBox*>(cell))
        return cell;
    return cell->findChild<QComboBox*>();
}

// What the face shows: the choice, or the placeholder while there is none.
QString shownBy(const QComboBox* combo)
{
    return combo->currentIndex() < 0 ? combo->placeholderText() : combo->currentText();
}

// What the box's choice does, read before and after: a change is the choice taking effect.
using Effect = std::function<QString()>;

} // namespace

class TestComboBoxes : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<StandinCamera> m_camA;
    std::unique_ptr<StandinCamera> m_camB;
    std::shared_ptr<ScriptedDesk> m_desk;
    std::unique_ptr<MainWindow> m_window;
    QString m_idA;
    QString m_idB;

    // The box a row names: an object name, or "cc:<column>" / "trigger:<column>" for the
    // editor in the first row of a MIDI table.
    QComboBox* box(const QString& where) const
    {
        const QStringList parts = where.split(QLatin1Char(':'));
        if (parts.size() == 2) {
            auto* table = m_window->findChild<QTableWidget*>(parts.at(0) + QStringLiteral("Table"));
            return table ? qobject_cast<QComboBox*>(editorIn(table->cellWidget(0, parts.at(1).toInt()))) : nullptr;
        }
        return m_window->findChild<QComboBox*>(where);
    }

    // The box's choice as it was before the row, where a later row depends on it (the exposure
    // mode locks iris and shutter); a preset-borne row is left, its change takes seconds.
    void restore(const QString& where, int before, const QString& effect)
    {
        QComboBox* combo = box(where);
        if (combo && effect != QLatin1String("preset") && combo->currentIndex() != before)
            combo->setCurrentIndex(before);
    }

    // What the choice of a box does, as the program shows or sends it.
    Effect effectOf(const QString& where, const QString& kind)
    {
        if (kind == QLatin1String("selects"))
            return [this] { return m_window->currentCameraId(); };
        if (kind.startsWith(QLatin1String("command:")) || kind == QLatin1String("preset")) {
            // The commands camera A received, of this endpoint, or the preset engine's requests.
            const QString endpoint = kind.mid(8);
            const bool preset = kind == QLatin1String("preset");
            StandinCamera* camera = m_camA.get();
            return [camera, endpoint, preset] {
                int n = 0;
                for (const StandinCamera::Request& request : camera->requests()) {
                    if (preset ? request.endpoint.startsWith(QLatin1String("presets"))
                               : request.method == "PUT" && request.endpoint == endpoint)
                        ++n;
                }
                return QString::number(n);
            };
        }
        if (kind == QLatin1String("port")) {
            std::shared_ptr<ScriptedDesk> desk = m_desk;
            return [desk] { return desk->openCalls().join(QLatin1Char(',')); };
        }
        if (kind == QLatin1String("mapping")) {
            MidiMapping* mapping = m_window->midiMappings();
            return [mapping] { return QString::fromUtf8(QJsonDocument(mapping->toJson()).toJson()); };
        }
        if (kind == QLatin1String("inbound")) {
            OscListener* listener = m_window->oscInput();
            return [listener] { return listener->bindAddress(); };
        }
        if (kind == QLatin1String("outbound")) {
            OscSender* sender = m_window->oscOutput();
            return [sender] { return sender->localInterface(); };
        }
        return [] { return QString(); }; // the choice is all it does
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void everyBoxChosenFromItsList_data();
    void everyBoxChosenFromItsList();
};

void TestComboBoxes::initTestCase()
{
    m_home = std::make_unique<PrivateHome>();
    QVERIFY(m_home->ok());
    m_camA = standin(kCamA, kModel);
    m_camB = standin(kCamB, kModel);
    QVERIFY(m_camA->isListening() && m_camB->isListening());
    for (StandinCamera* camera : {m_camA.get(), m_camB.get()}) {
        camera->setPreset(QStringLiteral("Wide.cset"), "w");
        camera->setPreset(QStringLiteral("Close.cset"), "c");
    }
    m_desk = std::make_shared<ScriptedDesk>();
    m_window = std::make_unique<MainWindow>(nullptr, false, quietTimings(), ScriptedDesk::factory(m_desk));
    m_window->resize(1400, 1000);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_idA = connectCamera(*m_window->cameras(), *m_camA, QStringLiteral("A"), 1);
    m_idB = connectCamera(*m_window->cameras(), *m_camB, QStringLiteral("B"), 2);
    QVERIFY(!m_idA.isEmpty() && !m_idB.isEmpty());
    QCOMPARE(m_window->currentCameraId(), m_idA);

    // The private namespace has no interface but loopback, which the scan leaves out: the
    // Cameras tab's list is given two to choose from.
    QComboBox* interfaces = box(QStringLiteral("interfaceCombo"));
    QVERIFY(interfaces);
    interfaces->addItem(QStringLiteral(" 10.  0.  0.  1/24 — eth0"), QVariantList{0x0a000001u, 24});
    interfaces->addItem(QStringLiteral("192.168.  1.  1/24 — eth1"), QVariantList{0xc0a80101u, 24});

    // A row in each MIDI table, with its editors.
    showTab(*m_window, QStringLiteral("MIDI"));
    for (const char* add : {"addMappingButton", "addTriggerButton"}) {
        auto* button = m_window->findChild<QAbstractButton*>(QLatin1String(add));
        QVERIFY(button);
        button->click();
    }
}

void TestComboBoxes::cleanupTestCase()
{
    m_window.reset();
    m_camB.reset();
    m_camA.reset();
    m_home.reset();
}

// A row that failed with its list open leaves no list open for the next.
void TestComboBoxes::cleanup()
{
    for (QComboBox* combo : m_window->findChildren<QComboBox*>()) {
        if (combo->view()->isVisible())
            combo->hidePopup();
    }
}

void TestComboBoxes::everyBoxChosenFromItsList_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("caption"); // as written, what the labelled-by relation reads
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QString>("way"); // click, return or escape

    struct Box {
        const char* name;
        const char* tab;
        const char* box;
        const char* caption;
        const char* effect;
    };
    const Box boxes[] = {
        {"camera selector", "Cameras", "cameraSelector", "Camera", "selects"},
        {"Cameras: interface", "Cameras", "interfaceCombo", "Interface", ""},
        {"Video: frame rate", "Video", "frameRate", "Frame Rate", "command:system/format"},
        {"Video: ISO", "Video", "iso", "ISO", "command:video/iso"},
        {"Video: ND filter", "Video", "nd", "ND Filter", "command:video/ndFilter"},
        {"Video: exposure mode", "Video", "exposureMode", "Mode", "command:video/autoExposure"},
        {"Video: iris", "Video", "iris", "Iris", "command:lens/iris"},
        {"Video: shutter", "Video", "shutter", "Shutter", "command:video/shutter"},
        {"Audio: channel 1 input", "Audio", "input0", "Input", "command:audio/channel/0/input"},
        {"Audio: channel 2 input", "Audio", "input1", "Input", "command:audio/channel/1/input"},
        {"System: resolution", "System", "resolution", "Resolution", "command:system/format"},
        {"System: codec", "System", "codec", "Codec", "command:system/format"},
        {"System: HDMI status display", "System", "statusDisplay0", "Display, HDMI", "preset"},
        {"System: main SDI status display", "System", "statusDisplay1", "Display, Main SDI", "preset"},
        {"MIDI: port", "MIDI", "portCombo", "MIDI Input Device", "port"},
        {"MIDI: CC camera", "MIDI", "cc:3", "Camera", "mapping"},
        {"MIDI: CC parameter", "MIDI", "cc:4", "Parameter", "mapping"},
        {"MIDI: CC scale", "MIDI", "cc:7", "Scale", "mapping"},
        {"MIDI: trigger type", "MIDI", "trigger:1", "Type", "mapping"},
        {"MIDI: trigger camera", "MIDI", "trigger:5", "Camera", "mapping"},
        {"MIDI: trigger preset", "MIDI", "trigger:6", "Preset", "mapping"},
        {"OSC: inbound interface", "OSC", "inboundInterface", "Inbound", "inbound"},
        {"OSC: outbound interface", "OSC", "outboundInterface", "Outbound", "outbound"},
    };
    for (const char* way : {"click", "return", "escape"}) {
        for (const Box& b : boxes) {
            QTest::addRow("%s, %s", b.name, way)
                << QString::fromUtf8(b.tab) << QString::fromUtf8(b.box) << QString::fromUtf8(b.caption)
                << QString::fromUtf8(b.effect) << QString::fromLatin1(way);
        }
    }
}

void TestComboBoxes::everyBoxChosenFromItsList()
{
    QFETCH(QString, tab);
    QFETCH(QString, box);
    QFETCH(QString, caption);
    QFETCH(QString, effect);
    QFETCH(QString, way);

    // Camera A selected: the one the value tabs command.
    selectCamera(*m_window, m_idA);
    showTab(*m_window, tab);
    QComboBox* combo = this->box(box);
    QVERIFY2(combo, qPrintable(box));
    // (A preset-borne row is locked while the camera's settings are being changed.)
    QTRY_VERIFY_WITH_TIMEOUT(combo->isVisible() && combo->isEnabled(), 15000);
    QVERIFY2(combo->count() >= 2, qPrintable(QStringLiteral("%1 items").arg(combo->count())));
    m_camA->clearLog();
    m_camB->clearLog();

    // Every fault of the row at once, so that one run shows them all.
    QStringList faults;
    const auto check = [&faults](bool good, const QString& fault) {
        if (!good)
            faults << fault;
    };
    const auto readAloud = [&](QComboBox* now) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(now);
        QStringList labels;
        for (const auto& relation : iface->relations(QAccessible::Label))
            labels << relation.first->text(QAccessible::Name);
        const QString name = iface->text(QAccessible::Name);
        check(name == shownBy(now), QStringLiteral("named \"%1\", shows \"%2\"").arg(name, shownBy(now)));
        check(labels.join(QStringLiteral(", ")) == caption,
              QStringLiteral("labelled by \"%1\", not \"%2\"").arg(labels.join(QStringLiteral("\", \"")), caption));
    };
    readAloud(combo);

    const int before = combo->currentIndex();
    // From no choice, the last item: the first may mean what none does.
    int target = before < 0 ? combo->count() - 1 : before + 1 < combo->count() ? before + 1 : before - 1;
    const Effect done = effectOf(box, effect);
    const QString effectBefore = done();
    QSignalSpy changed(combo, qOverload<int>(&QComboBox::currentIndexChanged));
    QSignalSpy activated(combo, &QComboBox::activated);

    // Opened with a click, as a person opens it.
    QElapsedTimer opened;
    opened.start();
    QTest::mouseClick(combo, Qt::LeftButton);
    QTRY_VERIFY(combo->view()->isVisible());
    if (way == QLatin1String("click")) {
        // For a double-click interval after the click that opened it, the list takes a release
        // for that click's own (Qt's timer, which only the event loop ends); a person's next
        // click comes later.
        QTRY_VERIFY(opened.elapsed() > 2 * QApplication::doubleClickInterval());
        const QModelIndex item = combo->model()->index(target, combo->modelColumn(), combo->rootModelIndex());
        QTest::mouseClick(combo->view()->viewport(), Qt::LeftButton, {}, combo->view()->visualRect(item).center());
    } else {
        QTest::keyClick(combo->view(), target > before ? Qt::Key_Down : Qt::Key_Up);
        // (From no choice at all, the keys start where the list does.)
        target = combo->view()->currentIndex().row();
        QVERIFY(target >= 0 && target != before);
        QTest::keyClick(combo->view(), way == QLatin1String("return") ? Qt::Key_Return : Qt::Key_Escape);
    }
    const QString targetText = combo->itemText(target);
    const QPointer<QComboBox> chosenFrom(combo); // a MIDI table deletes its editors as it rebuilds
    QTRY_VERIFY(!chosenFrom || !chosenFrom->view()->isVisible());
    // A MIDI table rebuilds its editors for a change: the box there now.
    QComboBox* now = this->box(box);
    QVERIFY(now);

    if (way == QLatin1String("escape")) {
        check(now->currentIndex() == before,
              QStringLiteral("choice %1 \"%2\" after Escape").arg(now->currentIndex()).arg(now->currentText()));
        check(changed.isEmpty() && activated.isEmpty(),
              QStringLiteral("%1 changes, %2 activations").arg(changed.count()).arg(activated.count()));
        check(done() == effectBefore, QStringLiteral("acted: \"%1\"").arg(done()));
        readAloud(now);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
        // The same box does take a choice and act on it: an arrow key on the closed box.
        now->setFocus();
        QTest::keyClick(now, before < 0 ? Qt::Key_End : target > before ? Qt::Key_Down : Qt::Key_Up);
        QTRY_VERIFY(this->box(box) && this->box(box)->currentIndex() != before);
        if (!effect.isEmpty())
            QTRY_VERIFY2(done() != effectBefore, qPrintable(box));
        restore(box, before, effect);
        return;
    }

    // A preset-borne row shows the camera's value until the camera reports the new one.
    if (effect == QLatin1String("preset"))
        (void)QTest::qWaitFor([&] { return this->box(box) && this->box(box)->currentIndex() == target; }, 15000);
    now = this->box(box);
    QVERIFY(now);
    const QString shown = QStringLiteral("%1 \"%2\"").arg(now->currentIndex()).arg(now->currentText());
    check(now->currentIndex() == target,
          QStringLiteral("choice %1, not %2 \"%3\"").arg(shown).arg(target).arg(targetText));
    const int lastChange = changed.isEmpty() ? -1 : changed.last().at(0).toInt();
    const int lastActivated = activated.isEmpty() ? -1 : activated.last().at(0).toInt();
    check(lastChange == target, QStringLiteral("currentIndexChanged carried %1").arg(lastChange));
    check(lastActivated == target, QStringLiteral("activated carried %1").arg(lastActivated));
    if (!effect.isEmpty()) {
        check(QTest::qWaitFor([&] { return done() != effectBefore; }, 3000), QStringLiteral("not acted on"));
    }
    if (effect == QLatin1String("selects"))
        check(done() == now->itemData(target).toString(), QStringLiteral("camera %1 selected").arg(done()));
    if (effect == QLatin1String("port"))
        check(m_desk->openCalls().value(m_desk->openCalls().size() - 1) == targetText,
              QStringLiteral("opened \"%1\"").arg(done()));
    readAloud(now);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    restore(box, before, effect);
}

QTEST_MAIN(TestComboBoxes)
#include "tst_comboboxes.moc"
