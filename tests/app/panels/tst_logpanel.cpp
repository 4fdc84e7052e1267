/*
 * Drives a real log panel through its public calls and its child widgets, and compares the places
 * where an entry shows up: the panel's entry list, the text view and the log file. The logger is
 * one object for the whole process, opened once in a temporary home, so its file keeps growing
 * while the panel is built anew for each test. Checks on the file therefore look at its last line
 * or compare it before and after a step. The logger's verbose flag and the dark look are global
 * too, and init() sets both back before it builds the panel.
 */
#include "app/filelogger.h"
#include "app/panels/logpanel.h"
#include "app/wheelguard.h"
#include "instrument/inst.h"
#include "instrument/instinputs.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <memory>

namespace {

// Reads the file through a handle of its own, so it sees only what the logger has already written
// out. Removing empty strings drops the piece after the final line break, which makes last() the
// newest entry. A file that cannot be opened gives an empty list.
QStringList fileLines()
{
    QFile file(FileLogger::instance()->logFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// The text after the time stamp of a log-file line.
QString withoutStamp(const QString& line)
{
    // The cut is at a fixed 24 characters, the stamp with its separator, so a different stamp
    // format in the logger needs a different number here.
    return line.mid(24);
}

} // namespace

class TestLogPanel : public QObject
{
    Q_OBJECT

private:
    // The folder is deleted together with the test object, after the last test, so the open log
    // file keeps its place all the while.
    QTemporaryDir home;
    std::unique_ptr<LogPanel> panel;

    QPlainTextEdit* view() const { return panel->findChild<QPlainTextEdit*>(); }
    QScrollBar* bar() const { return view()->verticalScrollBar(); }
    // Numbering starts at 0 in each call, so two calls in one test repeat the same texts.
    void fill(int lines)
    {
        for (int i = 0; i < lines; ++i)
            panel->logInfo(QStringLiteral("line %1").arg(i));
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void levelsHaveTheirColours_data();
    void levelsHaveTheirColours();
    void messagesAreShownLiterally();
    void keepsTheLast2000Lines();
    void notesAndSeparators();
    void newLinesFollowOnlyAtTheBottom();
    void lookChangeRecoloursAndKeepsThePosition();
    void verboseSwitch();
    void startsFromTheLoggersFlag();
    void clearLeavesTheFileAlone();
    void wheelScrollsTheUsualFewLines();
};

void TestLogPanel::initTestCase()
{
    QVERIFY(home.isValid());
    // Both variables are set before the logger is opened, so that a path derived from them lies in
    // the temporary folder and not in the user's home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    QVERIFY(FileLogger::instance()->open());
}

void TestLogPanel::init()
{
    // The panel takes its verbose switch from this flag when it is constructed, so the flag is
    // cleared first.
    FileLogger::instance()->verbose = false;
    Inst::setDark(true);
    panel = std::make_unique<LogPanel>();
    panel->resize(600, 300);
    panel->show();
    // Scroll positions mean something only once the view has its real size, so each test waits for
    // the window.
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
}

void TestLogPanel::cleanup()
{
    panel.reset();
}

void TestLogPanel::levelsHaveTheirColours_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("colour");
    const Inst::Tokens& t = Inst::tokens();
    QTest::newRow("ERROR") << "ERROR" << t.red.name();
    QTest::newRow("WARN") << "WARN" << t.amber.name();
    QTest::newRow("INFO") << "INFO" << t.accent.name();
    QTest::newRow("USER") << "USER" << t.pri.name();
}

void TestLogPanel::levelsHaveTheirColours()
{
    QFETCH(QString, level);
    QFETCH(QString, colour);
    if (level == QLatin1String("ERROR"))
        panel->logError(QStringLiteral("m"));
    else if (level == QLatin1String("WARN"))
        panel->logWarning(QStringLiteral("m"));
    else if (level == QLatin1String("INFO"))
        panel->logInfo(QStringLiteral("m"));
    else {
        // There is no log call for USER; such an entry comes from the note field when Return is
        // pressed.
        panel->findChild<QLineEdit*>()->setText(QStringLiteral("m"));
        QTest::keyClick(panel->findChild<QLineEdit*>(), Qt::Key_Return);
    }
    const QTextBlock block = view()->document()->lastBlock();
    QVERIFY(block.text().endsWith(level + QStringLiteral(" m")));
    // Without this flag the test would pass when no piece of the line consists of the level alone.
    // A fragment is a run of text with one format, so the bold, coloured level forms its own.
    bool found = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().text() == level) {
            QCOMPARE(it.fragment().charFormat().foreground().color().name(), colour);
            QCOMPARE(it.fragment().charFormat().fontWeight(), int(QFont::Bold));
            found = true;
        }
    }
    QVERIFY(found);
    QVERIFY(withoutStamp(fileLines().last()) == level + QStringLiteral(" m"));
}

void TestLogPanel::messagesAreShownLiterally()
{
    // Brackets and ampersand would vanish or turn into formatting if the panel passed a message to
    // the view as HTML without escaping it.
    panel->logWarning(QStringLiteral("<b>not bold</b> & more"));
    QVERIFY(view()->document()->lastBlock().text().endsWith(QStringLiteral("WARN <b>not bold</b> & more")));
    QCOMPARE(withoutStamp(fileLines().last()), QStringLiteral("WARN <b>not bold</b> & more"));
}

void TestLogPanel::keepsTheLast2000Lines()
{
    fill(LogPanel::MaxEntries + 1);
    QCOMPARE(panel->shownEntries().size(), LogPanel::MaxEntries);
    QCOMPARE(panel->shownEntries().first().message, QStringLiteral("line 1"));
    QVERIFY(view()->document()->blockCount() <= LogPanel::MaxEntries);
    QVERIFY(view()->document()->lastBlock().text().endsWith(QStringLiteral("line 2000")));
}

void TestLogPanel::notesAndSeparators()
{
    auto* note = panel->findChild<QLineEdit*>();
    // The blanks at both ends are there to be trimmed, in the entry and in the file alike.
    note->setText(QStringLiteral("  take 2 starts  "));
    QTest::keyClick(note, Qt::Key_Return);
    QVERIFY(note->text().isEmpty());
    QCOMPARE(panel->shownEntries().last().level, QStringLiteral("USER"));
    QCOMPARE(panel->shownEntries().last().message, QStringLiteral("take 2 starts"));
    QCOMPARE(withoutStamp(fileLines().last()), QStringLiteral("USER take 2 starts"));

    // A note of nothing but blanks becomes a separator: an entry without a level, shown as a time
    // and a dash.
    note->setText(QStringLiteral("    "));
    QTest::keyClick(note, Qt::Key_Return);
    QVERIFY(panel->shownEntries().last().level.isEmpty());
    const QString shown = view()->document()->lastBlock().text();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} —$")).match(shown).hasMatch(),
             qPrintable(shown));
    // The blank at the end belongs to the line: the dashes stand in the level's place and the
    // message after them is empty.
    QCOMPARE(withoutStamp(fileLines().last()), QStringLiteral("---- "));
}

void TestLogPanel::newLinesFollowOnlyAtTheBottom()
{
    fill(300);
    QVERIFY(panel->isScrolledToBottom());
    QCOMPARE(bar()->value(), bar()->maximum());

    // Ten lines up is outside the tolerance, so the five new lines must leave the reader's
    // position alone.
    bar()->setValue(bar()->maximum() - 10);
    const int reading = bar()->value();
    fill(5);
    QCOMPARE(bar()->value(), reading);
    QVERIFY(!panel->isScrolledToBottom());

    // The maximum has grown by now and is read again; three lines above it still counts as the
    // bottom, so the view follows.
    bar()->setValue(bar()->maximum() - 3); // within 4 counts as the bottom
    fill(5);
    QCOMPARE(bar()->value(), bar()->maximum());
}

void TestLogPanel::lookChangeRecoloursAndKeepsThePosition()
{
    fill(300);
    bar()->setValue(100);
    // The name is copied before the switch, since the tokens give the other look's colours
    // afterwards.
    const QString darkAccent = Inst::tokens().accent.name();
    Inst::setDark(false);
    const QString lightAccent = Inst::tokens().accent.name();
    QVERIFY(darkAccent != lightAccent);
    panel->applyLook();
    QCOMPARE(bar()->value(), 100);
    fill(1);
    QCOMPARE(bar()->value(), 100);
    // The exported HTML names the colours in use, so a missing dark accent shows that the 300
    // older lines were recoloured and not just the new one.
    const QString html = view()->document()->toHtml();
    QVERIFY(html.contains(lightAccent));
    QVERIFY(!html.contains(darkAccent));

    bar()->setValue(bar()->maximum());
    Inst::setDark(true);
    panel->applyLook();
    QCOMPARE(bar()->value(), bar()->maximum());
    QVERIFY(panel->isScrolledToBottom());
}

void TestLogPanel::verboseSwitch()
{
    QSignalSpy changed(panel.get(), &LogPanel::verboseChanged);
    auto* check = panel->findChild<InstCheck*>();
    QVERIFY(!check->isChecked());

    panel->setVerbose(true);
    QCOMPARE(changed.size(), 1);
    QVERIFY(changed.first().first().toBool());
    QVERIFY(check->isChecked());
    QVERIFY(FileLogger::instance()->verbose.load());
    const QList<LogPanel::Entry> shown = panel->shownEntries();
    // Switching on writes two entries, the notice and the path of the log file.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).message, QStringLiteral("Verbose logging enabled — all API traffic will be logged"));
    QCOMPARE(shown.at(1).message, QStringLiteral("Log file: %1").arg(FileLogger::instance()->logFilePath()));
    QCOMPARE(shown.at(1).level, QStringLiteral("INFO"));

    panel->logDebug(QStringLiteral("shown while verbose"));
    QCOMPARE(panel->shownEntries().last().level, QStringLiteral("DEBUG"));

    panel->setVerbose(true);
    // Setting the state it already has announces nothing, so the count stays at one.
    QCOMPARE(changed.size(), 1);

    // A click on the check box has the same effects as setVerbose(): signal, logger flag and an
    // entry.
    check->click();
    QCOMPARE(changed.size(), 2);
    QVERIFY(!FileLogger::instance()->verbose.load());
    QCOMPARE(panel->shownEntries().last().message, QStringLiteral("Verbose logging disabled"));
    const int count = panel->shownEntries().size();
    panel->logDebug(QStringLiteral("hidden"));
    QCOMPARE(panel->shownEntries().size(), count);
}

void TestLogPanel::startsFromTheLoggersFlag()
{
    // This test builds its own panel, because the one from init() was constructed while the flag
    // was off.
    FileLogger::instance()->verbose = true;
    LogPanel started;
    QVERIFY(started.isVerbose());
    QVERIFY(started.findChild<InstCheck*>()->isChecked());
    started.setVerbose(false);
    QVERIFY(!FileLogger::instance()->verbose.load());
}

void TestLogPanel::clearLeavesTheFileAlone()
{
    fill(3);
    // The list already holds the three lines just written, so equality afterwards shows that
    // clearing neither removed nor added a line in the file.
    const QStringList before = fileLines();
    panel->findChild<QPushButton*>()->click();
    QVERIFY(panel->shownEntries().isEmpty());
    QVERIFY(view()->toPlainText().isEmpty());
    QCOMPARE(fileLines(), before);
}

void TestLogPanel::wheelScrollsTheUsualFewLines()
{
    WheelGuard guard;
    // The filter sits on the application and so sees the event before the view does. Qt drops it
    // when the guard is destroyed at the end of the test.
    qApp->installEventFilter(&guard);
    fill(300);
    bar()->setValue(150);
    const QPointF at(10, 10);
    // An angle of -120 is one notch downwards on an ordinary mouse wheel.
    QWheelEvent notch(at, view()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // An event made in code does not count as coming from the window system. The mark is set by
    // hand, and notify() is called directly because sendEvent() would take it away again.
    QSpontaneKeyEvent::setSpontaneous(&notch);
    qApp->notify(view()->viewport(), &notch);
    QCOMPARE(bar()->value(), 150 + QApplication::wheelScrollLines());
}

QTEST_MAIN(TestLogPanel)
#include "tst_logpanel.moc"
