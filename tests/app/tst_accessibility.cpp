// What assistive technology reads from every tab of the real window, asked in process through
// QAccessible the way the desktop's bridge asks: each control a person operates is named by its
// caption, never by what it shows now nor by a colour, except a combo box, which is named by its
// choice and labelled by its caption, as Qt's own is on Linux; a closed list marks nothing; table
// cells read as what they show; status dots are named by what they mean. With KEVRA_LIST_NAMES=1 the test prints every
// control of every tab with its name.

#include "app/mainwindow.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "instrument/inst.h"
#include "instrument/instindicators.h"
#include "instrument/insttabs.h"
#include "tests/app/savedcamera.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMetaEnum>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// What a control shows as its value, as the operator sees it.
QString shownValue(const QWidget* widget)
{
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentIndex() < 0 ? combo->placeholderText() : combo->currentText();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return spin->text();
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(widget))
        return QString::number(slider->value());
    return QString();
}

bool isColourWord(const QString& name)
{
    static const QStringList words{"green", "blue", "amber", "red", "grey", "gray", "dim green"};
    return words.contains(name.trimmed(), Qt::CaseInsensitive)
           || (name.startsWith(QLatin1Char('#')) && QColor::isValidColorName(name));
}

// Words the look shows in capitals, named so: a name in capitals of two words or more is one
// taken from the screen, not from the text as written.
bool inCapitals(const QString& name)
{
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int letterWords = 0;
    for (const QString& word : words)
        letterWords += std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); }) ? 1 : 0;
    return letterWords >= 2 && name == name.toUpper();
}

QString describe(const QWidget* widget)
{
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(widget->metaObject()->className()), widget->objectName());
}

// The controls of a subtree that take focus, without the inner parts of compound widgets and
// without pop-up lists, which are windows of their own.
QList<QWidget*> controlsIn(QWidget* root, const QList<QWidget*>& leaveOut)
{
    QList<QWidget*> controls;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->focusPolicy() == Qt::NoFocus || widget->window() != root->window())
            continue;
        const QWidget* parent = widget->parentWidget();
        if (qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent))
            continue;
        const bool elsewhere = std::any_of(leaveOut.begin(), leaveOut.end(),
                                           [widget](QWidget* other) { return other->isAncestorOf(widget); });
        if (!elsewhere)
            controls << widget;
    }
    return controls;
}

// The name a table cell reads as, asked through the table's interface. A bridge that is active
// has Qt drop the cells of rows removed from a table; none is active here, so a table asked
// after a rebuild is asked afresh.
QString cellName(QTableWidget* table, int row, int column)
{
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(table)));
    QAccessibleTableInterface* cells = QAccessible::queryAccessibleInterface(table)->tableInterface();
    QAccessibleInterface* cell = cells ? cells->cellAt(row, column) : nullptr;
    return cell ? cell->text(QAccessible::Name) : QStringLiteral("<no cell>");
}

// What the labelled-by relation of a control reads, caption by caption.
QString labelsOf(QWidget* widget)
{
    QStringList names;
    for (const auto& relation : QAccessible::queryAccessibleInterface(widget)->relations(QAccessible::Label))
        names << relation.first->text(QAccessible::Name);
    return names.join(QStringLiteral(", "));
}

// The items the pop-up list of a combo box marks as selected, as assistive technology reads them
// from the list while it is closed.
QString markedInList(QWidget* combo)
{
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(combo)->child(0);
    QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
    if (!table)
        return QStringLiteral("<no list>");
    QStringList names;
    for (QAccessibleInterface* cell : table->selectedCells())
        names << cell->text(QAccessible::Name);
    return names.join(QLatin1Char('|'));
}

// The cell widget's editor: the widget itself or the one it holds.
QWidget* editorAt(QTableWidget* table, int row, int column)
{
    QWidget* cell = table->cellWidget(row, column);
    if (!cell || cell->focusPolicy() != Qt::NoFocus)
        return cell;
    const QList<QWidget*> inner = cell->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return inner.isEmpty() ? nullptr : inner.first();
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyTab_data();
    void everyTab();
    void comboChoiceReadWhileClosed();
    void midiCellsReadAsTheirEditors_data();
    void midiCellsReadAsTheirEditors();
    void cameraStatusReadAsWords_data();
    void cameraStatusReadAsWords();

private:
    std::unique_ptr<MainWindow> m_window;
    InstTabs* m_tabs = nullptr;
    QHash<int, QString> m_cameraByStatus;
};

void TestAccessibility::initTestCase()
{
    m_window = std::make_unique<MainWindow>(nullptr, true);
    int index = 1;
    for (int status : {Connected, Connecting, Error, NotACamera, Disconnected}) {
        m_cameraByStatus[status] = addCamera(*m_window, QStringLiteral("Cam %1").arg(index),
                                             QStringLiteral("127.0.0.%1").arg(60 + index), index, status,
                                             QStringLiteral("Studio Camera 4K Pro"));
        ++index;
    }
    // A row in each MIDI table, with its editors.
    for (const char* add : {"addMappingButton", "addTriggerButton"}) {
        auto* button = m_window->findChild<QAbstractButton*>(QLatin1String(add));
        QVERIFY(button);
        button->click();
    }
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_tabs = m_window->findChild<InstTabs*>();
    QVERIFY(m_tabs);
}

void TestAccessibility::cleanupTestCase()
{
    m_window.reset();
}

void TestAccessibility::everyTab_data()
{
    QTest::addColumn<int>("tab"); // -1: the window around the tabs
    QTest::newRow("header and tab row") << -1;
    const char* names[] = {"Cameras", "Video", "Color", "Audio", "System", "Presets", "MIDI", "OSC", "Log"};
    for (int i = 0; i < 9; ++i)
        QTest::newRow(names[i]) << i;
}

// Every control that takes focus has a name of its own, the caption beside or above it, and
// never reads as what it shows or as a colour; every combo box is named by its current choice,
// has it as its value and is labelled by its caption, as written; every dot that shows a state
// is named by it.
void TestAccessibility::everyTab()
{
    QFETCH(int, tab);
    QWidget* root = m_window.get();
    QList<QWidget*> pages;
    if (tab >= 0) {
        m_tabs->setCurrentIndex(tab);
        root = m_tabs->stack()->widget(tab);
    } else {
        for (int i = 0; i < m_tabs->stack()->count(); ++i)
            pages << m_tabs->stack()->widget(i);
    }
    const bool list = qEnvironmentVariableIntValue("KEVRA_LIST_NAMES") != 0;
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    // Every fault of the tab at once, so that one run shows them all.
    QStringList faults;
    const auto check = [&faults](bool good, const QWidget* widget, const QString& fault) {
        if (!good)
            faults << describe(widget) + QStringLiteral(": ") + fault;
    };
    const QList<QWidget*> controls = controlsIn(root, pages);
    QVERIFY(!controls.isEmpty());
    for (QWidget* widget : controls) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        QVERIFY2(iface && iface->isValid(), qPrintable(describe(widget)));
        const QString name = iface->text(QAccessible::Name);
        const QString value = iface->text(QAccessible::Value);
        const QString shown = shownValue(widget);
        if (list)
            qInfo().noquote() << QStringLiteral("%1, %2: \"%3\"")
                                     .arg(describe(widget), QLatin1String(roles.valueToKey(iface->role())), name);
        const auto* combo = qobject_cast<const QComboBox*>(widget);
        if (combo) {
            const QString caption = labelsOf(widget);
            if (list)
                qInfo().noquote() << QStringLiteral("    labelled by \"%1\"").arg(caption);
            check(iface->role() == QAccessible::ComboBox, widget, QStringLiteral("not a combo box"));
            check(name == shown, widget, QStringLiteral("named \"%1\", shows \"%2\"").arg(name, shown));
            check(value == shown, widget, QStringLiteral("value \"%1\", shows \"%2\"").arg(value, shown));
            check(widget->accessibleName().isEmpty(), widget,
                  QStringLiteral("given a name, \"%1\"").arg(widget->accessibleName()));
            check(!caption.trimmed().isEmpty(), widget, QStringLiteral("no caption"));
            check(!inCapitals(caption), widget,
                  QStringLiteral("labelled in the capitals it shows, \"%1\"").arg(caption));
            const QString marked = markedInList(widget);
            check(marked.isEmpty(), widget, QStringLiteral("its closed list marks \"%1\"").arg(marked));
            continue;
        }
        check(!name.trimmed().isEmpty(), widget, QStringLiteral("no name"));
        // (A table or list reads its name as its value too; only inputs hold a value of their own.)
        const bool input = qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)
                           || qobject_cast<QAbstractSlider*>(widget);
        check(!input || name.isEmpty() || (name != shown && name != value), widget,
              QStringLiteral("named by what it shows, \"%1\"").arg(name));
        check(!isColourWord(name), widget, QStringLiteral("named by a colour, \"%1\"").arg(name));
        check(!inCapitals(name), widget, QStringLiteral("named in the capitals it shows, \"%1\"").arg(name));
        check(name == name.trimmed() && !name.contains(QStringLiteral("  ")), widget,
              QStringLiteral("a padded name, \"%1\"").arg(name));
    }
    for (InstDot* dot : root->findChildren<InstDot*>()) {
        const bool elsewhere = std::any_of(pages.begin(), pages.end(),
                                           [dot](QWidget* page) { return page->isAncestorOf(dot); });
        if (!dot->hasColor() || elsewhere)
            continue; // a dot its owner never colours shows no state
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(dot);
        const QString name = iface->text(QAccessible::Name);
        const QString description = iface->text(QAccessible::Description);
        if (list)
            qInfo().noquote()
                << QStringLiteral("%1, dot: \"%2\", described \"%3\"").arg(describe(dot), name, description);
        check(!name.isEmpty() && !isColourWord(name), dot, QStringLiteral("named \"%1\"").arg(name));
        check(isColourWord(description), dot, QStringLiteral("described \"%1\"").arg(description));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
}

// Read while the list is closed, the name is the choice the face shows, whether the choice
// changed by a setter, from the open list or unseen with signals blocked, and the closed list
// marks nothing; the caption is read through the link, as written.
void TestAccessibility::comboChoiceReadWhileClosed()
{
    m_tabs->setCurrentIndex(1);
    auto* iso = m_window->findChild<QComboBox*>(QStringLiteral("iso"));
    QVERIFY(iso);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(iso);
    const auto name = [iface] { return iface->text(QAccessible::Name); };
    QCOMPARE(iso->currentText(), QStringLiteral("800"));
    QCOMPARE(name(), QStringLiteral("800"));
    QCOMPARE(labelsOf(iso), QStringLiteral("ISO"));
    QCOMPARE(markedInList(iso), QString());

    iso->setCurrentIndex(iso->findText(QStringLiteral("1600")));
    QCOMPARE(name(), QStringLiteral("1600"));
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("1600"));

    // Browsing the open list and leaving it with Escape changes nothing; Return on the item
    // browsed to chooses it.
    iso->showPopup();
    QTRY_VERIFY(iso->view()->isVisible());
    QTest::keyClick(iso->view(), Qt::Key_Down);
    QCOMPARE(iso->view()->currentIndex().data().toString(), QStringLiteral("3200"));
    QTest::keyClick(iso->view(), Qt::Key_Escape);
    QTRY_VERIFY(!iso->view()->isVisible());
    QCOMPARE(iso->currentText(), QStringLiteral("1600"));
    QCOMPARE(name(), QStringLiteral("1600"));
    QTRY_COMPARE(markedInList(iso), QString());
    iso->showPopup();
    QTRY_VERIFY(iso->view()->isVisible());
    QTest::keyClick(iso->view(), Qt::Key_Down);
    QTest::keyClick(iso->view(), Qt::Key_Return);
    QTRY_VERIFY(!iso->view()->isVisible());
    QCOMPARE(iso->currentText(), QStringLiteral("3200"));
    QCOMPARE(name(), QStringLiteral("3200"));
    QTRY_COMPARE(markedInList(iso), QString());

    // Set unseen, as a panel writes a camera's value.
    {
        const QSignalBlocker quiet(iso);
        iso->setCurrentIndex(iso->findText(QStringLiteral("800")));
    }
    QCOMPARE(name(), QStringLiteral("800"));
    QCOMPARE(markedInList(iso), QString());
}

void TestAccessibility::midiCellsReadAsTheirEditors_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("addButton");
    QTest::addColumn<QStringList>("columns"); // as written, from column 1 on

    QTest::newRow("CC mappings") << "ccTable"
                                 << "addMappingButton"
                                 << QStringList{"Ch", "CC#", "Camera", "Parameter", "Min", "Max", "Scale"};
    QTest::newRow("triggers") << "triggerTable"
                              << "addTriggerButton"
                              << QStringList{"Type", "Ch / ID", "Note / Cue", "Action", "Camera", "Preset"};
}

// After Add, every cell of the new row reads as its editor shows it, and the editor is named by
// its column, or, a combo box, by its choice and labelled by its column; a change in the editor
// reaches the cell, also where the table is rebuilt for it.
void TestAccessibility::midiCellsReadAsTheirEditors()
{
    QFETCH(QString, table);
    QFETCH(QString, addButton);
    QFETCH(QStringList, columns);
    m_tabs->setCurrentIndex(6);
    auto* view = m_window->findChild<QTableWidget*>(table);
    auto* add = m_window->findChild<QAbstractButton*>(addButton);
    QVERIFY(view && add);
    const int rowsBefore = view->rowCount();
    QTest::mouseClick(add, Qt::LeftButton);
    QTRY_COMPARE(view->rowCount(), rowsBefore + 1);
    const int row = rowsBefore;

    for (int column = 1; column <= columns.size(); ++column) {
        QWidget* editor = editorAt(view, row, column);
        QVERIFY2(editor, qPrintable(columns.at(column - 1)));
        if (qobject_cast<QComboBox*>(editor)) {
            QCOMPARE(QAccessible::queryAccessibleInterface(editor)->text(QAccessible::Name), shownValue(editor));
            QCOMPARE(labelsOf(editor), columns.at(column - 1));
        } else {
            QCOMPARE(QAccessible::queryAccessibleInterface(editor)->text(QAccessible::Name), columns.at(column - 1));
        }
        const QString shown = qobject_cast<QLineEdit*>(editor) && shownValue(editor).isEmpty()
                                  ? static_cast<QLineEdit*>(editor)->placeholderText()
                                  : shownValue(editor);
        QVERIFY2(!shown.isEmpty(), qPrintable(columns.at(column - 1)));
        QCOMPARE(cellName(view, row, column), shown);
    }
    // The row's selection button is named too, by what it does.
    QWidget* select = editorAt(view, row, 0);
    QVERIFY(select);
    QCOMPARE(QAccessible::queryAccessibleInterface(select)->text(QAccessible::Name),
             QStringLiteral("Select row %1").arg(row + 1));

    // Changed in place: typed text, another choice (which rebuilds the trigger table), a value.
    for (int column = 1; column <= columns.size(); ++column) {
        QWidget* editor = editorAt(view, row, column);
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            edit->setText(QStringLiteral("9"));
        } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            if (combo->count() < 2)
                continue;
            combo->setCurrentIndex(combo->currentIndex() == 1 ? 0 : 1);
        } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
            spin->setValue(spin->value() + 2);
        }
        // A rebuilt table has new editors; the cell reads the one it holds now.
        QTRY_COMPARE_WITH_TIMEOUT(cellName(view, row, column), shownValue(editorAt(view, row, column)), 5000);
        QVERIFY2(!cellName(view, row, column).isEmpty(), qPrintable(columns.at(column - 1)));
    }
}

void TestAccessibility::cameraStatusReadAsWords_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("word");      // the table's status word, as written
    QTest::addColumn<QString>("colour");    // the dot's colour, as its description
    QTest::addColumn<QString>("headerDot"); // the window's connection dot, named by meaning
    QTest::addColumn<QString>("headerColour");

    QTest::newRow("connected") << int(Connected) << "Connected"
                               << "green"
                               << "Connected"
                               << "green";
    QTest::newRow("connecting") << int(Connecting) << "Connecting…"
                                << "amber"
                                << "Connecting"
                                << "blue";
    QTest::newRow("error") << int(Error) << "Error"
                           << "red"
                           << "Connection failed"
                           << "red";
    QTest::newRow("not a camera") << int(NotACamera) << "Not a camera"
                                  << "red"
                                  << "Not a camera"
                                  << "red";
    QTest::newRow("disconnected") << int(Disconnected) << "Disconnected"
                                  << "grey"
                                  << "Disconnected"
                                  << "grey";
}

// The Cameras table's dot and STATUS cells read as the row's status word (the chip shows it in
// capitals); the dots are named by the status and described by their colour; a status change
// reaches all of them.
void TestAccessibility::cameraStatusReadAsWords()
{
    QFETCH(int, status);
    QFETCH(QString, word);
    QFETCH(QString, colour);
    QFETCH(QString, headerDot);
    QFETCH(QString, headerColour);
    m_tabs->setCurrentIndex(0);
    auto* table = m_window->findChild<QTableWidget*>(QStringLiteral("cameraTable"));
    QVERIFY(table);
    const QString id = m_cameraByStatus.value(status);
    int row = -1;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 2) && table->item(r, 2)->data(Qt::UserRole).toString() == id)
            row = r;
    }
    QVERIFY(row >= 0);
    const auto dotAt = [table](int r) { return table->cellWidget(r, 0)->findChild<InstDot*>(); };
    const auto chipAt = [table](int r) { return table->cellWidget(r, 7)->findChild<InstChip*>(); };
    QVERIFY(dotAt(row) && chipAt(row));

    QCOMPARE(chipAt(row)->text(), word.toUpper());
    QCOMPARE(cellName(table, row, 7), word);
    QCOMPARE(cellName(table, row, 0), word);
    QAccessibleInterface* dot = QAccessible::queryAccessibleInterface(dotAt(row));
    QCOMPARE(dot->text(QAccessible::Name), word);
    QCOMPARE(dot->text(QAccessible::Description), colour);
    QCOMPARE(QAccessible::queryAccessibleInterface(chipAt(row))->text(QAccessible::Name), word);

    // The window's own dot, for this camera chosen in the selector.
    auto* selector = m_window->findChild<QComboBox*>(QStringLiteral("cameraSelector"));
    selector->setCurrentIndex(selector->findData(id));
    QAccessibleInterface* connection = QAccessible::queryAccessibleInterface(
        m_window->findChild<InstDot*>(QStringLiteral("connectionDot")));
    QCOMPARE(connection->text(QAccessible::Name), headerDot);
    QCOMPARE(connection->text(QAccessible::Description), headerColour);

    // A later status: the cells, the dots and the chip follow it.
    Camera* camera = m_window->cameras()->cameraList()->camera(id);
    const int before = camera->status;
    camera->status = before == Connected ? Disconnected : Connected;
    const QString later = before == Connected ? QStringLiteral("Disconnected") : QStringLiteral("Connected");
    Q_EMIT m_window->cameras()->cameraStatusChanged(id);
    QCOMPARE(cellName(table, row, 0), later);
    QCOMPARE(cellName(table, row, 7), later);
    QCOMPARE(dot->text(QAccessible::Name), later);
    QCOMPARE(connection->text(QAccessible::Name), later);
    camera->status = before;
    Q_EMIT m_window->cameras()->cameraStatusChanged(id);
    QCOMPARE(cellName(table, row, 7), word);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
