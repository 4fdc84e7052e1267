#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QPair>
#include <QString>
#include <QTime>
#include <QVariantList>
#include <QWidget>

#include <deque>

class InstCombo;
class InstToggle;
class OscListener;
class OscSender;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;

// The "OSC" tab: the listener's interface and port, the sender's interface, destination and
// on/off, a live log of received messages with pause, clear and a line limit, and a fixed
// reference of the addresses the program understands. A changed inbound setting moves the
// listener (OscListener::rebind, a bounded wait for the old thread); a move that does not take
// effect, the tab's own or an import's, is told beside the port until the listener next starts
// on another port. A changed outbound setting goes straight to the sender. Showing stored
// settings (setOscSettings) never changes them. The listener and sender are the window's; the
// panel owns only its widgets. GUI thread only; received text is shown as plain text.
class OscMonitor : public QWidget
{
    Q_OBJECT
public:
    OscMonitor(OscListener* listener, OscSender* sender, int listenPort, QWidget* parent = nullptr);

    struct Timing {
        // The log takes new lines at most this often, so a storm costs at most one line limit
        // of lines per interval, not one redraw per message.
        int logIntervalMs = 100;
    };
    Timing timing;

    // One log argument as text: a float argument in the shortest form that reads back as it.
    static QString argumentText(const QVariant& argument);

    // What an interface list offers is read from these, so that a test can give a fixed set.
    struct Interface {
        QString name; // as shown
        QNetworkInterface::InterfaceFlags flags;
        QList<QHostAddress> addresses;
    };
    static QList<Interface> machineInterfaces();
    // The (text, address) items between an interface list's default and loopback items: the
    // IPv4 addresses of the interfaces that are up, running and not loopback, in order.
    static QList<QPair<QString, QString>> interfaceItems(const QList<Interface>& interfaces);

Q_SIGNALS:
    void listenPortChanged(int port);

public Q_SLOTS:
    void logMessage(const QString& address, const QVariantList& args);
    void setOscSettings(int listenPort, const QString& listenIface, const QString& outIp, int outPort, bool outEnabled,
                        const QString& sendIface);
    void onClear();
    void onTogglePause();
    void onListenPortChanged();
    void onOutSettingsChanged();

private:
    void setupUi();
    void fillInterfaceCombo(InstCombo* box, const QString& defaultText);
    void showInbound(int port, const QString& address);
    void showOutputState();
    void showRebindFailure(int port, const QString& reason);
    QString referenceText() const;
    void appendUnshown();

    OscListener* listener = nullptr;
    OscSender* sender = nullptr;
    bool paused = false;

    InstCombo* m_inboundInterfaceBox = nullptr;
    QSpinBox* m_listenPortBox = nullptr;
    InstCombo* m_outboundInterfaceBox = nullptr;
    InstToggle* m_enableToggle = nullptr;
    QLineEdit* m_destinationField = nullptr;
    QSpinBox* m_outboundPortBox = nullptr;
    QLabel* m_outputNote = nullptr;
    QLabel* m_inboundNote = nullptr;
    int m_keptPort = -1; // the port the listener stayed on when a change last failed
    QPlainTextEdit* m_messageLog = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QSpinBox* m_lineLimitBox = nullptr;
    bool m_destinationRefused = false;

    // Messages taken while the log waits for its next append; never more than the line limit.
    struct LoggedMessage {
        QTime time;
        QString address;
        QVariantList args;
    };
    std::deque<LoggedMessage> m_unshown;
    QTimer* m_logTimer = nullptr;
    QElapsedTimer m_sinceAppend;
};
