#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class InstCheck;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The "Log" tab: the session's operator-relevant lines in colour, a note field, "Clear Log",
// the verbose switch and a link to the log file. Every line shown is also written to the
// log file. GUI thread only.
class LogPanel : public QWidget
{
    Q_OBJECT
public:
    struct Entry {
        QString time;  // "HH:mm:ss.zzz"
        QString level; // empty for a separator
        QString message;
    };

    static constexpr int MaxEntries = 2000;

    explicit LogPanel(QWidget* parent = nullptr);

    bool isVerbose() const { return verbose; }
    bool isScrolledToBottom() const;

    void logInfo(const QString& message);
    void logWarning(const QString& message);
    void logError(const QString& message);
    void logDebug(const QString& message);

    void applyLook();

    const QList<Entry>& shownEntries() const { return entries; }

public Q_SLOTS:
    void setVerbose(bool on);

Q_SIGNALS:
    void verboseChanged(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();
    void onUserInput();
    void onClear();
    void appendLog(const QString& level, const QString& message);
    void logLine(const QString& level, const QString& message);
    QString html(const Entry& entry) const;

    QList<Entry> entries;
    QPlainTextEdit* view = nullptr;
    QLineEdit* noteEdit = nullptr;
    QPushButton* clearButton = nullptr;
    InstCheck* verboseCheck = nullptr;
    QLabel* logFileLabel = nullptr;
    bool verbose = false;
    bool autoScroll = true;
};
