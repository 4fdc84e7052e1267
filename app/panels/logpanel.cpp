/*
 * Shows log messages as coloured lines in a read-only view and passes them on to the shared
 * FileLogger. Info, warning, error and note lines go through logLine, which feeds both; debug
 * lines and separators reach the two by their own paths. The entries list is the source of the
 * view: applyLook rebuilds the text from it, and both are held to MaxEntries. setVerbose keeps the
 * flag alike here, in the logger and in the check box.
 */
#include "app/panels/logpanel.h"

#include "app/filelogger.h"
#include "instrument/inst.h"
#include "instrument/instinputs.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

LogPanel::LogPanel(QWidget* parent) : QWidget(parent)
{
    // Start from the logger's flag, so that a program started with "--verbose" shows the
    // switch on and switching it off really ends verbose logging.
    verbose = FileLogger::instance()->verbose.load();
    // setupUi() sets the check box from verbose, so the flag has to be read before this call.
    setupUi();
}

void LogPanel::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    view = new QPlainTextEdit(this);
    view->setFont(Inst::mono(11.5, 400));
    view->setReadOnly(true);
    // One entry becomes one text block, since line breaks in a message collapse to spaces in HTML,
    // so this limit drops the oldest line in step with the trimming in appendLog.
    view->document()->setMaximumBlockCount(MaxEntries);
    view->setFocusPolicy(Qt::ClickFocus);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Neither field has a caption on screen; assistive technology still needs their names.
    view->setAccessibleName(tr("Log"));
    layout->addWidget(view, 1);
    // autoScroll is worked out anew when the bar's value changes: scrolling up to read older lines
    // stops the view from following new ones, and returning to the end resumes it.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int) { autoScroll = isScrolledToBottom(); });

    noteEdit = new QLineEdit(this);
    noteEdit->setFont(Inst::mono(11.5, 400));
    noteEdit->setPlaceholderText(tr("Type a note and press Enter to add to log..."));
    noteEdit->setAccessibleName(tr("Note"));
    connect(noteEdit, &QLineEdit::returnPressed, this, &LogPanel::onUserInput);
    layout->addWidget(noteEdit);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    clearButton = new QPushButton(tr("Clear Log"), this);
    Inst::style(clearButton, Inst::Plain);
    connect(clearButton, &QPushButton::clicked, this, &LogPanel::onClear);
    row->addWidget(clearButton);
    row->addSpacing(16);
    verboseCheck = new InstCheck(tr("Verbose Logging"), this);
    verboseCheck->setToolTip(tr("Log all API requests and debug messages"));
    verboseCheck->setChecked(verbose);
    connect(verboseCheck, &QCheckBox::toggled, this, &LogPanel::setVerbose);
    row->addWidget(verboseCheck);
    row->addStretch();
    logFileLabel = new QLabel(tr("Open Log File"), this);
    logFileLabel->setFont(Inst::sans(12, 500));
    Inst::setTone(logFileLabel, "info");
    logFileLabel->setCursor(Qt::PointingHandCursor);
    // The path as it will be: asking the logger for it now would create the folder.
    logFileLabel->setToolTip(FileLogger::instance()->knownLogFilePath());
    logFileLabel->installEventFilter(this);
    row->addWidget(logFileLabel);
    layout->addLayout(row);
}

bool LogPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == logFileLabel && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(FileLogger::instance()->logFilePath()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool LogPanel::isScrolledToBottom() const
{
    const QScrollBar* bar = view->verticalScrollBar();
    // The slack of 4 lets a bar almost at its end count as being there: with a maximum of 100, a
    // value of 96 passes and 95 does not.
    return bar->value() >= bar->maximum() - 4;
}

void LogPanel::logLine(const QString& level, const QString& message)
{
    appendLog(level, message);
    FileLogger::instance()->write(level, message);
}

void LogPanel::logInfo(const QString& message)
{
    logLine(QStringLiteral("INFO"), message);
}

void LogPanel::logWarning(const QString& message)
{
    logLine(QStringLiteral("WARN"), message);
}

void LogPanel::logError(const QString& message)
{
    logLine(QStringLiteral("ERROR"), message);
}

void LogPanel::logDebug(const QString& message)
{
    // The flag decides on the display alone; the line is handed to the logger either way, which
    // has a verbose flag of its own.
    if (verbose)
        appendLog(QStringLiteral("DEBUG"), message);
    FileLogger::instance()->write(QStringLiteral("DEBUG"), message);
}

void LogPanel::appendLog(const QString& level, const QString& message)
{
    entries.append({QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), level, message});
    while (entries.size() > MaxEntries)
        entries.removeFirst();
    view->appendHtml(html(entries.last()));
    if (autoScroll)
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

QString LogPanel::html(const Entry& entry) const
{
    const Inst::Tokens& t = Inst::tokens();
    const QString muted = t.mut.name();
    if (entry.level.isEmpty())
        return QStringLiteral("<span style='color:%1'>%2</span> <span style='color:%1'>—</span>")
            .arg(muted, entry.time);
    QColor levelColor = t.pri;
    if (entry.level == QLatin1String("ERROR"))
        levelColor = t.red;
    else if (entry.level == QLatin1String("WARN"))
        levelColor = t.amber;
    else if (entry.level == QLatin1String("INFO"))
        levelColor = t.accent;
    else if (entry.level == QLatin1String("DEBUG"))
        levelColor = t.sec;
    // This arg() overload fills the places in one pass, so a "%1" inside a message stays as typed.
    // Escaping the message keeps characters such as "<" from being read as markup.
    return QStringLiteral("<span style='color:%1'>%2</span> <span style='color:%3; font-weight:bold'>%4</span> "
                          "<span style='color:%5'>%6</span>")
        .arg(muted, entry.time, levelColor.name(), entry.level, t.pri.name(), entry.message.toHtmlEscaped());
}

void LogPanel::onUserInput()
{
    const QString text = noteEdit->text().trimmed();
    noteEdit->clear();
    if (!text.isEmpty()) {
        logLine(QStringLiteral("USER"), text);
        return;
    }
    // Enter on a blank note draws a separator: the empty level makes html() print just the time
    // and a dash, while the file gets "----" as the level.
    appendLog(QString(), QString());
    FileLogger::instance()->write(QStringLiteral("----"), QString());
}

void LogPanel::onClear()
{
    entries.clear();
    view->clear();
}

void LogPanel::setVerbose(bool on)
{
    if (on == verbose)
        return;
    // The member is set before the check box, because setChecked() emits toggled and so calls this
    // slot again; the second call finds on == verbose and returns, which leaves one signal and one
    // set of log lines per change.
    verbose = on;
    FileLogger::instance()->verbose = on;
    verboseCheck->setChecked(on);
    Q_EMIT verboseChanged(on);
    if (on) {
        logInfo(tr("Verbose logging enabled — all API traffic will be logged"));
        logInfo(tr("Log file: %1").arg(FileLogger::instance()->knownLogFilePath()));
    } else {
        logInfo(tr("Verbose logging disabled"));
    }
}

void LogPanel::applyLook()
{
    QScrollBar* bar = view->verticalScrollBar();
    // The colours are part of the HTML, so a new look needs the lines appended anew. Clearing and
    // refilling can move the scroll bar, whose handler overwrites autoScroll; hence the flag is
    // saved first and put back last.
    const bool wasAtBottom = autoScroll;
    const int value = bar->value();
    view->clear();
    for (const Entry& entry : std::as_const(entries))
        view->appendHtml(html(entry));
    bar->setValue(wasAtBottom ? bar->maximum() : value);
    autoScroll = wasAtBottom;
}
