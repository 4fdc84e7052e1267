/*
 * Shows and edits the OSC input and output settings, logs incoming messages, and displays a
 * reference of the accepted addresses. An edit goes from a widget through a change slot to the
 * listener or sender, and the widgets then show what those two actually hold. Values travelling
 * the other way are set with signals blocked, so that displaying a setting does not apply it
 * again. Messages collect in a bounded queue, and a single-shot timer limits how often that queue
 * is written to the log.
 */
#include "app/panels/oscmonitor.h"

#include "camera/hostaddress.h"
#include "control/osc/osclistener.h"
#include "control/osc/oscsender.h"
#include "instrument/inst.h"
#include "instrument/instframes.h"
#include "instrument/instinputs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace {

// The range has to be set before the value: a new spin box covers 0 to 99, so setting 58000 first
// would be clamped to 99 and then raised to 1024. Values outside 1024 to 65535 are clamped to the
// nearer end.
QSpinBox* makePortBox(int value, const char* name)
{
    auto* box = new QSpinBox;
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(Inst::mono(12.5, 500, 0));
    box->setRange(1024, 65535);
    box->setValue(value);
    box->setMinimumWidth(90);
    return box;
}

// A note beside a row's settings: device and system texts shown as plain text, hidden until
// there is something to say.
QLabel* makeNote(const char* name)
{
    auto* note = new QLabel;
    note->setObjectName(QLatin1String(name));
    note->setTextFormat(Qt::PlainText);
    note->setFont(Inst::sans(11.5, 500));
    note->hide();
    return note;
}

// Selects the item whose stored address equals data, not its visible text. An address that no item
// holds, such as that of an interface which is not up, falls back to item 0, the default entry
// fillInterfaceCombo adds first. Without the fallback, findData's -1 would leave the combo blank.
void selectByData(InstCombo* box, const QString& data)
{
    const int index = box->findData(data, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

// Gives the fewest digits that read back as the same float, so 0.1f becomes "0.1" and not
// "0.10000000149". The result does not depend on the locale.
QString shortestFloat(float value)
{
    // The shortest form of a float takes about 15 characters at most, sign and exponent included,
    // so 32 always hold it. to_chars writes no terminating zero, which is why the length is taken
    // from result.ptr.
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

} // namespace

// The listener and sender are used through these pointers in nearly every slot, so both must
// outlive the panel's use of them. listenPort only fills the box; later edits are compared with
// the port the listener itself reports.
OscMonitor::OscMonitor(OscListener* oscListener, OscSender* oscSender, int listenPort, QWidget* parent)
    : QWidget(parent), listener(oscListener), sender(oscSender)
{
    // Creates the widgets and makes their connections, so it must run before the blockers below,
    // which need the widgets to exist.
    setupUi();
    // What the listener and sender hold, shown without being applied back.
    const QSignalBlocker blockPort(m_listenPortBox);
    // Without this, setChecked(true) would run onOutSettingsChanged while the destination is still
    // blank and the port still 58001 from setupUi, and those would be pushed to the sender.
    const QSignalBlocker blockToggle(m_enableToggle);
    const QSignalBlocker blockDestination(m_destinationField);
    const QSignalBlocker blockOutPort(m_outboundPortBox);
    const QSignalBlocker blockInbound(m_inboundInterfaceBox);
    const QSignalBlocker blockOutbound(m_outboundInterfaceBox);
    m_listenPortBox->setValue(listenPort);
    m_enableToggle->setChecked(sender->isEnabled());
    m_destinationField->setText(sender->destinationIp());
    m_outboundPortBox->setValue(sender->destinationPort());
    selectByData(m_inboundInterfaceBox, listener->bindAddress());
    selectByData(m_outboundInterfaceBox, sender->localInterface());
    showOutputState();

    connect(listener, &OscListener::rebindFailed, this, &OscMonitor::showRebindFailure);
    // A failed change can end with the listener starting again on its old port, and the note
    // explaining the failure must survive that. If 58010 was refused and 58000 kept,
    // started(58000) leaves the note up, while a later started(58010) hides it.
    connect(listener, &OscListener::started, this, [this](int port) {
        if (port != m_keptPort)
            m_inboundNote->hide();
    });
}

// Builds the settings grid above, and the log and the reference side by side below. The numbers
// given to the port boxes here are only starting values, which the constructor replaces.
void OscMonitor::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* bezel = new InstBezel(tr("OSC"), this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);

    m_inboundInterfaceBox = new InstCombo;
    m_inboundInterfaceBox->setObjectName(QStringLiteral("inboundInterface"));
    m_inboundInterfaceBox->setMinimumWidth(240);
    // Adding the first item moves the current index from -1 to 0 and emits currentIndexChanged.
    // The combo is not connected until the end of setupUi, so filling it does not trigger a
    // rebind.
    fillInterfaceCombo(m_inboundInterfaceBox, tr("All interfaces"));
    m_listenPortBox = makePortBox(58000, "listenPort");
    grid->addWidget(makeFieldLabel(tr("Inbound"), m_inboundInterfaceBox), 0, 0);
    grid->addWidget(m_inboundInterfaceBox, 0, 1);
    grid->addWidget(Inst::caption(tr("Port").toUpper(), nullptr, m_listenPortBox), 0, 2);
    // Both rows have a port: each is named with its row's caption.
    m_listenPortBox->setAccessibleName(QStringLiteral("%1, %2").arg(tr("Inbound"), tr("Port")));
    grid->addWidget(m_listenPortBox, 0, 3);
    m_inboundNote = makeNote("inboundNote");
    Inst::setTone(m_inboundNote, "bad");
    // Spans columns 4 to 7, the space that the destination, the toggle and the output note take in
    // the row below, so a long failure text does not widen the port column.
    grid->addWidget(m_inboundNote, 0, 4, 1, 4);

    m_outboundInterfaceBox = new InstCombo;
    m_outboundInterfaceBox->setObjectName(QStringLiteral("outboundInterface"));
    m_outboundInterfaceBox->setMinimumWidth(240);
    fillInterfaceCombo(m_outboundInterfaceBox, tr("Default"));
    m_outboundPortBox = makePortBox(58001, "outboundPort");
    m_destinationField = new QLineEdit;
    m_destinationField->setObjectName(QStringLiteral("destinationIp"));
    m_destinationField->setFont(Inst::mono(12.5, 500, 0));
    m_destinationField->setPlaceholderText(QStringLiteral("127.0.0.1"));
    m_destinationField->setMinimumWidth(130);
    m_destinationField->setMaximumWidth(150);
    m_enableToggle = new InstToggle(tr("Enable"));
    m_enableToggle->setObjectName(QStringLiteral("outputEnable"));
    m_outputNote = makeNote("outputNote");
    grid->addWidget(makeFieldLabel(tr("Outbound"), m_outboundInterfaceBox), 1, 0);
    grid->addWidget(m_outboundInterfaceBox, 1, 1);
    grid->addWidget(Inst::caption(tr("Port").toUpper(), nullptr, m_outboundPortBox), 1, 2);
    m_outboundPortBox->setAccessibleName(QStringLiteral("%1, %2").arg(tr("Outbound"), tr("Port")));
    grid->addWidget(m_outboundPortBox, 1, 3);
    grid->addWidget(Inst::caption(tr("Dest IP").toUpper(), nullptr, m_destinationField), 1, 4);
    m_destinationField->setAccessibleName(tr("Dest IP"));
    grid->addWidget(m_destinationField, 1, 5);
    grid->addWidget(m_enableToggle, 1, 6);
    grid->addWidget(m_outputNote, 1, 7);
    // The note's column takes the spare width, so the fields stay together at the left whether or
    // not a note is showing.
    grid->setColumnStretch(7, 1);
    bezel->body->addLayout(grid);
    layout->addWidget(bezel, 0);

    auto* lower = new QHBoxLayout;
    lower->setSpacing(8);

    auto* monitor = new InstSection(tr("OSC Monitor"), this);
    m_lineLimitBox = new QSpinBox;
    m_lineLimitBox->setObjectName(QStringLiteral("lineLimit"));
    m_lineLimitBox->setFont(Inst::mono(12.5, 500, 0));
    // As with the ports, the range comes first; otherwise the default maximum of 99 would clamp
    // 500.
    m_lineLimitBox->setRange(100, 10000);
    m_lineLimitBox->setValue(500);
    m_lineLimitBox->setSingleStep(100);
    m_lineLimitBox->setMinimumWidth(90);
    m_pauseButton = new QPushButton(tr("Pause"));
    m_pauseButton->setObjectName(QStringLiteral("pauseButton"));
    Inst::style(m_pauseButton, Inst::Plain);
    m_clearButton = new QPushButton(tr("Clear"));
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    Inst::style(m_clearButton, Inst::Plain);
    monitor->addHeaderWidget(Inst::caption(tr("Max lines").toUpper(), nullptr, m_lineLimitBox));
    m_lineLimitBox->setAccessibleName(tr("Max lines"));
    monitor->addHeaderWidget(m_lineLimitBox);
    monitor->addHeaderWidget(m_pauseButton);
    monitor->addHeaderWidget(m_clearButton);
    m_messageLog = new QPlainTextEdit;
    m_messageLog->setObjectName(QStringLiteral("messageLog"));
    m_messageLog->setReadOnly(true);
    m_messageLog->setAccessibleName(tr("OSC Monitor"));
    m_messageLog->setFont(Inst::mono(11.5, 400, 0));
    // Set by hand because valueChanged is connected further down, after the box already has its
    // value. From then on the log drops its oldest lines itself when it exceeds the limit.
    m_messageLog->setMaximumBlockCount(m_lineLimitBox->value());
    // Armed by logMessage when a message arrives too soon after the last write. Being single-shot,
    // it does not run while no messages come in.
    m_logTimer = new QTimer(this);
    m_logTimer->setSingleShot(true);
    connect(m_logTimer, &QTimer::timeout, this, &OscMonitor::appendUnshown);
    monitor->body->addWidget(m_messageLog, 1);
    lower->addWidget(monitor, 1);

    auto* referenceSection = new InstSection(tr("OSC Control Reference"), this);
    referenceSection->setFixedWidth(440);
    auto* area = new QScrollArea;
    area->setAccessibleName(tr("OSC Control Reference"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("instSectionContent"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 8, 0);
    contentLayout->setSpacing(10);
    QLabel* note = makeNote(
        tr("<b>⚠ Important:</b> Not all values are valid for every camera. For example, gain only accepts specific "
           "dB values supported by your camera model (e.g. 0, 2, 4, 6, 8, 10, 12 — not arbitrary numbers like 7). "
           "ISO, shutter angle, and white balance also have fixed valid values. Sending an unsupported value will "
           "be ignored by the camera. Check your camera’s documentation for supported values."),
        "warn");
    // The text carries bold markup, which plain text format would show literally.
    note->setTextFormat(Qt::RichText);
    contentLayout->addWidget(note);
    contentLayout->addWidget(makeReference(referenceText()));
    contentLayout->addStretch();
    area->setWidget(content);
    referenceSection->body->addWidget(area);
    lower->addWidget(referenceSection, 0);
    layout->addLayout(lower, 1);

    // Connected last, after the widgets have their starting contents. The combos and the toggle
    // react at once, but the text and port fields only on editingFinished, so a half-typed port or
    // address is not applied.
    connect(m_inboundInterfaceBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &OscMonitor::onListenPortChanged);
    connect(m_listenPortBox, &QSpinBox::editingFinished, this, &OscMonitor::onListenPortChanged);
    connect(m_outboundInterfaceBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &OscMonitor::onOutSettingsChanged);
    connect(m_enableToggle, &QCheckBox::toggled, this, &OscMonitor::onOutSettingsChanged);
    connect(m_destinationField, &QLineEdit::editingFinished, this, &OscMonitor::onOutSettingsChanged);
    connect(m_outboundPortBox, &QSpinBox::editingFinished, this, &OscMonitor::onOutSettingsChanged);
    connect(m_pauseButton, &QPushButton::clicked, this, &OscMonitor::onTogglePause);
    connect(m_clearButton, &QPushButton::clicked, this, &OscMonitor::onClear);
    connect(m_lineLimitBox, qOverload<int>(&QSpinBox::valueChanged), m_messageLog,
            &QPlainTextEdit::setMaximumBlockCount);
}

// The first item stands for no particular interface and holds the empty text, as the
// listener and sender store it.
QList<OscMonitor::Interface> OscMonitor::machineInterfaces()
{
    // Takes a snapshot of the interfaces as plain values. interfaceItems depends only on the list
    // it is given and does not query the system itself.
    QList<Interface> out;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        Interface entry{iface.humanReadableName(), iface.flags(), {}};
        const QList<QNetworkAddressEntry> addresses = iface.addressEntries();
        for (const QNetworkAddressEntry& address : addresses)
            entry.addresses << address.ip();
        out << entry;
    }
    return out;
}

// Turns interfaces into pairs of visible text and stored address, one pair for each IPv4 address.
// An interface with two IPv4 addresses and one IPv6 address gives two items; one with only IPv6
// gives none.
QList<QPair<QString, QString>> OscMonitor::interfaceItems(const QList<Interface>& interfaces)
{
    QList<QPair<QString, QString>> items;
    for (const Interface& iface : interfaces) {
        // Up means enabled and running means the link is usable, so an enabled port with no cable
        // is normally left out. Loopback is skipped because fillInterfaceCombo adds its own entry
        // for it.
        if (!iface.flags.testFlag(QNetworkInterface::IsUp) || !iface.flags.testFlag(QNetworkInterface::IsRunning)
            || iface.flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QHostAddress& ip : iface.addresses) {
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString address = ip.toString();
            // Both texts go into one arg call, so a percent sequence in an interface name is not
            // taken for a placeholder.
            items.append({QStringLiteral("%1 (%2)").arg(iface.name, address), address});
        }
    }
    return items;
}

// The default entry must stay first, since selectByData falls back to index 0. Its data is the
// empty text, which the change slots pass on as "no particular interface". setupUi fills each
// combo once, so an interface that appears later is not listed.
void OscMonitor::fillInterfaceCombo(InstCombo* box, const QString& defaultText)
{
    box->clear();
    box->addItem(defaultText, QString());
    const QList<QPair<QString, QString>> items = interfaceItems(machineInterfaces());
    for (const auto& item : items)
        box->addItem(item.first, item.second);
    box->addItem(tr("Loopback only (127.0.0.1)"), QStringLiteral("127.0.0.1"));
}

// Shows a port and address without applying them. The blockers matter most for the combo, whose
// index change would otherwise call onListenPortChanged, also while that slot is putting back the
// old values.
void OscMonitor::showInbound(int port, const QString& address)
{
    const QSignalBlocker blockPort(m_listenPortBox);
    const QSignalBlocker blockInbound(m_inboundInterfaceBox);
    m_listenPortBox->setValue(port);
    selectByData(m_inboundInterfaceBox, address);
}

// Applies the port and the interface together, whichever of the two was edited.
void OscMonitor::onListenPortChanged()
{
    const int port = m_listenPortBox->value();
    const QString address = m_inboundInterfaceBox->currentData().toString();
    // editingFinished also fires when the box merely loses focus. Without this check, tabbing
    // through the field would rebind the listener for nothing.
    if (port == listener->port() && address == listener->bindAddress())
        return;
    if (!listener->rebind(port, address)) {
        // The listener stays on (or, once its old thread has ended, comes back on) what it had,
        // which the boxes show again; rebindFailed has said why.
        showInbound(listener->port(), listener->bindAddress());
        return;
    }
    m_inboundNote->hide();
    // Reached only after a successful rebind, so receivers do not hear of a refused port. It is
    // also emitted when only the interface changed, then carrying the same port as before.
    Q_EMIT listenPortChanged(port);
}

void OscMonitor::showRebindFailure(int port, const QString& reason)
{
    // Remembered for the handler of started, which leaves the note visible when the listener
    // starts on this same port.
    m_keptPort = listener->port();
    m_inboundNote->setText(
        tr("Port not changed to %1 (%2); still listening on %3").arg(port).arg(reason).arg(m_keptPort));
    m_inboundNote->show();
}

// Any change to the output row sends all of its settings to the sender. Enabling comes last, so an
// output being switched on already has its interface and destination.
void OscMonitor::onOutSettingsChanged()
{
    sender->setLocalInterface(m_outboundInterfaceBox->currentData().toString());
    const QString typed = m_destinationField->text().trimmed();
    m_destinationRefused = !HostAddress::isAcceptable(typed, HostAddress::Ipv4);
    // A refused address does not hold back the other settings. If the address is bad and the port
    // goes from 58001 to 58010, the sender gets its previous address with port 58010, and the
    // typed text stays in the field for correction.
    sender->setDestination(m_destinationRefused ? sender->destinationIp() : typed, m_outboundPortBox->value());
    sender->setEnabled(m_enableToggle->isChecked());
    showOutputState();
}

// Shows one of three states. A refused address comes first, even when the output also failed to
// open; next an output that is enabled but not open; otherwise the note is emptied and hidden. The
// tooltip names the address still in use.
void OscMonitor::showOutputState()
{
    m_destinationField->setProperty("refused", m_destinationRefused);
    m_destinationField->setToolTip(
        m_destinationRefused ? tr("Not an IPv4 address; sending to %1").arg(sender->destinationIp()) : QString());
    if (m_destinationRefused) {
        m_outputNote->setText(tr("Not an IPv4 address"));
        Inst::setTone(m_outputNote, "bad");
        m_outputNote->show();
    } else if (sender->isEnabled() && !sender->isOpen()) {
        m_outputNote->setText(tr("Output could not be opened"));
        Inst::setTone(m_outputNote, "warn");
        m_outputNote->show();
    } else {
        m_outputNote->clear();
        m_outputNote->hide();
    }
}

void OscMonitor::setOscSettings(int listenPort, const QString& listenIface, const QString& outIp, int outPort,
                                bool outEnabled, const QString& sendIface)
{
    // Shown only: the listener and sender already hold these values.
    showInbound(listenPort, listenIface);
    const QSignalBlocker blockOutbound(m_outboundInterfaceBox);
    const QSignalBlocker blockDestination(m_destinationField);
    const QSignalBlocker blockOutPort(m_outboundPortBox);
    // setChecked emits toggled on a change, which would send the row back to the sender before
    // showOutputState runs.
    const QSignalBlocker blockToggle(m_enableToggle);
    selectByData(m_outboundInterfaceBox, sendIface);
    m_destinationField->setText(outIp);
    m_outboundPortBox->setValue(outPort);
    m_enableToggle->setChecked(outEnabled);
    // outIp has replaced whatever was typed, so an earlier refusal no longer applies. This must be
    // cleared before showOutputState reads it.
    m_destinationRefused = false;
    showOutputState();
}

// While paused, new messages are discarded, not saved for later, so resuming shows only what
// arrives from then on. Messages already queued are still written when the timer fires.
void OscMonitor::onTogglePause()
{
    paused = !paused;
    m_pauseButton->setText(paused ? tr("Resume") : tr("Pause"));
}

// Also drops messages still waiting, which would otherwise appear just after the clear. With the
// elapsed time invalidated, the next message is written at once.
void OscMonitor::onClear()
{
    m_messageLog->clear();
    m_unshown.clear();
    m_logTimer->stop();
    m_sinceAppend.invalidate();
}

// Formats one argument for the log. Types other than float and double use QVariant's own text, so
// a bool reads "true" or "false", and a type with no text conversion gives an empty string.
QString OscMonitor::argumentText(const QVariant& argument)
{
    const int type = argument.metaType().id();
    if (type == QMetaType::Float)
        return shortestFloat(argument.toFloat());
    if (type == QMetaType::Double) {
        // The listener widens float arguments to double; one that a float holds exactly is shown
        // as the float it came as.
        const double value = argument.toDouble();
        // A float 0.1 arrives as the double 0.10000000149011612; converting it to float and back
        // changes nothing, so it is shown as "0.1". A true double 0.1 does not survive that round
        // trip and goes to toString.
        if (std::isfinite(value) && double(float(value)) == value)
            return shortestFloat(float(value));
    }
    return argument.toString();
}

// Queues a message and limits how often the log is written. The first message after a quiet spell
// appears at once, and those that follow closely are gathered into one later write. Nothing is
// recorded while the panel is hidden or paused.
void OscMonitor::logMessage(const QString& address, const QVariantList& args)
{
    if (paused || !isVisible())
        return;
    // The time is taken on arrival, so lines written later in a batch still show when each message
    // came in.
    m_unshown.push_back({QTime::currentTime(), address, args});
    // Lines the log would drop at once are never formatted.
    while (m_unshown.size() > std::size_t(m_lineLimitBox->value()))
        m_unshown.pop_front();
    if (m_logTimer->isActive())
        return;
    // No valid start time means nothing has been written yet or the log was just cleared, which
    // counts as a full interval elapsed. With an interval of 100 ms and a last write 30 ms ago,
    // the timer is set for the remaining 70 ms.
    const qint64 since = m_sinceAppend.isValid() ? m_sinceAppend.elapsed() : timing.logIntervalMs;
    if (since >= timing.logIntervalMs)
        appendUnshown();
    else
        m_logTimer->start(int(timing.logIntervalMs - since));
}

// Writes the waiting messages as one block of text, called directly by logMessage or by the timer.
void OscMonitor::appendUnshown()
{
    // Appending an empty text would add a blank line to the log.
    if (m_unshown.empty())
        return;
    QStringList lines;
    lines.reserve(qsizetype(m_unshown.size()));
    QStringList parts;
    for (const LoggedMessage& message : m_unshown) {
        parts.clear();
        for (const QVariant& argument : message.args)
            parts << argumentText(argument);
        // The three texts are filled in by a single arg call, so a percent sequence in a received
        // address or argument stays as it came.
        lines << QStringLiteral("[%1]  %2  %3")
                     .arg(message.time.toString(QStringLiteral("HH:mm:ss.zzz")), message.address,
                          parts.join(QStringLiteral("  ")));
    }
    m_unshown.clear();
    // One append for the batch costs a single document update, however many messages were waiting.
    m_messageLog->appendPlainText(lines.join(QLatin1Char('\n')));
    // Restarted after the write, so the interval is counted from the end of the last append.
    m_sinceAppend.start();
}

// Builds the reference as HTML. Plain pieces are escaped by the small helpers below, because texts
// such as the argument forms contain angle brackets that would otherwise be read as tags and
// vanish.
QString OscMonitor::referenceText() const
{
    const auto code = [](const QString& address) -> QString {
        return QStringLiteral("<code>%1</code>").arg(address.toHtmlEscaped());
    };
    // Escapes the arguments but leaves a placeholder such as %1 intact, so a caller can insert
    // ready-made markup afterwards with arg.
    const auto line = [&code](const char* address, const QString& arguments) -> QString {
        return code(QString::fromLatin1(address)) + QLatin1Char(' ') + arguments.toHtmlEscaped();
    };
    // Only the heading is escaped here. The lines must already be HTML, as line returns them;
    // escaping them again would show their tags as text.
    const auto group = [](const QString& heading, const QStringList& lines) -> QString {
        return QStringLiteral("<b>%1</b><br>").arg(heading.toHtmlEscaped()) + lines.join(QStringLiteral("<br>"));
    };

    QStringList groups;
    groups << group(tr("Lens:"), {
                                     line("/camera/1/focus", tr("<float 0.0–1.0>")),
                                     line("/camera/1/autofocus", tr("(no args — trigger)")),
                                     line("/camera/1/iris", tr("<float f-stop>")),
                                     line("/camera/1/iris/normalized", tr("<float 0.0–1.0>")),
                                     line("/camera/1/zoom", tr("<float 0.0–1.0> (position)")),
                                     line("/camera/1/zoom/speed", tr("<float -1.0–1.0>")),
                                 });
    groups << group(tr("Exposure & Video:"),
                    {
                        line("/camera/1/iso", tr("<int> (e.g. 100, 200, 400, 800...)")),
                        line("/camera/1/gain", tr("<int dB> (e.g. 0, 2, 4, 6, 8, 10, 12...)")),
                        line("/camera/1/wb", tr("<int kelvin> (e.g. 2500–10000)")),
                        line("/camera/1/tint", tr("<int -50 to 50>")),
                        line("/camera/1/shutter/angle", tr("<int 100–36000> (angle ×100)")),
                        line("/camera/1/shutter/speed", tr("<int> (1/n fraction denominator)")),
                        line("/camera/1/nd", tr("<float stops> (e.g. 0.0–5.0)")),
                        line("/camera/1/autoexposure", tr("<string> (\"Off\", \"Continuous\", \"OneShot\")")),
                    });
    // The two monitor entries name a second address through %1. It is filled in after line has
    // escaped the text, so the code formatting of that address is kept.
    groups << group(
        tr("Camera settings (set through a preset; a second or two each):"),
        {
            line("/camera/1/sdi/format",
                 tr("<string \"2160p\", \"1080p\" or \"1080i\"> (the SDI picture drops for a moment)")),
            line("/camera/1/sdi/3glevel", tr("<string \"A\" or \"B\"> (3G-SDI Level A/B; 1080p at 50, 59.94 or 60 "
                                             "fps; the SDI picture drops for a moment)")),
            line("/camera/1/tally/led", tr("<string \"on\" or \"off\">")),
            line("/camera/1/tally/brightness", tr("<string \"low\", \"medium\" or \"high\">")),
            line("/camera/1/reference/source", tr("<string \"internal\" or \"program\">")),
            line("/camera/1/dynamicrange", tr("<string \"video\", \"extended\" or \"film\">")),
            line("/camera/1/flickerfree", tr("<int 50 or 60>")),
            line("/camera/1/monitor/hdmi/statustext", tr("<string \"on\" or \"off\"> (or %1)"))
                .arg(code(QStringLiteral("monitor/sdi/statustext"))),
            line("/camera/1/monitor/hdmi/display", tr("<string \"cinematographer\" or \"director\"> (or %1)"))
                .arg(code(QStringLiteral("monitor/sdi/display"))),
        });
    groups << group(tr("Color Correction:"),
                    {
                        line("/camera/1/cc/lift", tr("<float float float float> (R G B Luma)")),
                        line("/camera/1/cc/gamma", tr("<float float float float> (R G B Luma)")),
                        line("/camera/1/cc/gain", tr("<float float float float> (R G B Luma)")),
                        line("/camera/1/cc/offset", tr("<float float float float> (R G B Luma)")),
                        line("/camera/1/cc/contrast", tr("<float float> (pivot, adjust)")),
                        line("/camera/1/cc/saturation", tr("<float 0.0–2.0>")),
                        line("/camera/1/cc/hue", tr("<float -1.0–1.0>")),
                        line("/camera/1/cc/lumacontribution", tr("<float 0.0–1.0>")),
                    });
    // The switches take a number (non-zero is on) or OSC true and false, as the listener passes them on.
    groups << group(tr("Audio (channels 0 and 1):"),
                    {
                        line("/camera/1/audio/channel/0/level", tr("<float dB>")),
                        line("/camera/1/audio/channel/0/input", tr("<string>")),
                        line("/camera/1/audio/channel/0/phantom", tr("<int 0 or 1, or true or false>")),
                        line("/camera/1/audio/channel/0/padding", tr("<int 0 or 1, or true or false>")),
                        line("/camera/1/audio/channel/0/lowCut", tr("<int 0 or 1, or true or false>")),
                    });
    groups << group(tr("Transport & Presets:"), {
                                                    line("/camera/1/record/start", tr("(no args)")),
                                                    line("/camera/1/record/stop", tr("(no args)")),
                                                    line("/camera/1/preset/recall", tr("<string \"name.cset\">")),
                                                });
    QStringList outbound;
    for (const char* address : {"/camera/1/focus/value", "/iris/value", "/iso/value", "/gain/value", "/wb/value",
                                "/audio/channel/0/gain/value"})
        outbound << code(QString::fromLatin1(address));
    // The addresses are joined into a single line, so the group gets a list of one entry instead
    // of a row for each address.
    groups << group(tr("Outbound (state feedback on configured port):"),
                    {outbound.join(QStringLiteral(", ")) + QStringLiteral(", ") + tr("etc.").toHtmlEscaped()});
    // The first two texts are escaped, but the last two are not: they contain markup of their own,
    // both from the translated text and from code. A translation of them must therefore remain
    // valid HTML.
    groups << QStringLiteral("<b>%1</b> %2<br>• %3<br>• %4")
                  .arg(tr("Camera index:").toHtmlEscaped(),
                       tr("1-based (matches OSC index in the Cameras tab).").toHtmlEscaped(),
                       tr("%1 — broadcasts to <b>all</b> connected cameras").arg(code(QStringLiteral("/camera/0/..."))),
                       tr("%1 — targets the camera with OSC index 1").arg(code(QStringLiteral("/camera/1/..."))));
    return groups.join(QStringLiteral("<br><br>"));
}
