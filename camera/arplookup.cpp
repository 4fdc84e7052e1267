/*
 * Runs the system's "arp" command and turns its printed text into MAC and IPv4 strings. The
 * blocking lookups share runBlocking, while lookupMac and readTable each start a QProcess owned by
 * the caller's context and collect its output through signals. Both ways bring MACs to one
 * normalised spelling first, so they can be compared as plain strings. Failures show as empty or
 * null results, with one warning per run when the program is missing or does not start.
 */
#include "camera/arplookup.h"

#include "camera/hostaddress.h"

#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QtDebug>

#include <atomic>
#include <memory>

namespace {

const QRegularExpression& hostMacPattern()
{
    // One or two hex digits per part are accepted because some arp programs drop leading zeros, as
    // in "0:1b:63:84:45:e6"; normalizeMac pads them afterwards.
    static const QRegularExpression pattern(QStringLiteral("([0-9a-fA-F]{1,2}(?::[0-9a-fA-F]{1,2}){5})"));
    return pattern;
}

const QRegularExpression& separatorPattern()
{
    // Hyphens count as well as colons, so "00-1B-63-84-45-E6" splits into the same six pieces as
    // the colon form.
    static const QRegularExpression pattern(QStringLiteral("[:\\-]"));
    return pattern;
}

const QRegularExpression& tableLinePattern()
{
    // Reads lines of the form "? (IP) at 0:1b:63:84:45:e6": group 1 is the address, group 2 the
    // MAC. An entry still marked "<incomplete>" has no MAC to match and drops out.
    static const QRegularExpression pattern(QStringLiteral(
        "\\((\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})\\)\\s+at\\s+([0-9a-fA-F]{1,2}(?::[0-9a-fA-F]{1,2}){5})"));
    return pattern;
}

// Takes the first text shaped like a MAC, which is enough because the callers ask "arp" about a
// single address. A reply without one, such as a "no entry" message, gives an empty text.
QString firstMac(const QString& output)
{
    const QRegularExpressionMatch match = hostMacPattern().match(output);
    return match.hasMatch() ? ArpLookup::normalizeMac(match.captured(1)) : QString();
}

// Calls back later from the event loop, so callers never see their callback re-entered.
void answerLater(QObject* context, const ArpLookup::MacCallback& done, const QString& mac)
{
    // Without a context there is no thread to answer on, and calling an empty std::function would
    // throw.
    if (!context || !done)
        return;
    // The queued call belongs to context, so Qt drops it if context is destroyed before the event
    // loop gets to it.
    QMetaObject::invokeMethod(
        context, [done, mac] { done(mac); }, Qt::QueuedConnection);
}

} // namespace

QString ArpLookup::program()
{
    // A normal user's PATH often lacks the sbin folders where net-tools puts "arp".
    QString found = QStandardPaths::findExecutable(QStringLiteral("arp"));
    if (found.isEmpty()) {
        found = QStandardPaths::findExecutable(QStringLiteral("arp"),
                                               {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    }
    return found;
}

void ArpLookup::reportUnavailable(const QString& reason)
{
    static std::atomic<bool> reported{false};
    // exchange sets the flag and returns its old value in one step, so when several threads fail
    // at once only one of them logs. Later reasons are not logged, even if they differ.
    if (reported.exchange(true))
        return;
    qWarning() << "ARP: the arp command cannot be used:" << reason
               << "- cameras that change address are not found again by MAC";
}

QString ArpLookup::normalizeMac(const QString& text)
{
    const QStringList pieces = text.toLower().split(separatorPattern());
    if (pieces.size() != 6)
        return QString();
    QStringList padded;
    padded.reserve(6);
    for (const QString& piece : pieces) {
        // One bad piece rejects the whole text: "00::63:84:45:e6" has six pieces, but the second
        // is empty.
        if (piece.isEmpty() || piece.size() > 2)
            return QString();
        padded.append(piece.rightJustified(2, QLatin1Char('0')));
    }
    return padded.join(QLatin1Char(':'));
}

QStringList ArpLookup::tableArguments()
{
    // "-a" lists all entries in the bracketed form tableLinePattern expects; "-n" keeps addresses
    // numeric and avoids slow name lookups.
    return {QStringLiteral("-an")};
}

QHash<QString, QString> ArpLookup::parseTable(const QString& output)
{
    QHash<QString, QString> table;
    QRegularExpressionMatchIterator it = tableLinePattern().globalMatch(output);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString mac = normalizeMac(match.captured(2));
        // The pattern admits octets such as 999, so HostAddress has the last word on the address.
        // A line skipped for its address does not claim the MAC, and a later line may still supply
        // it.
        if (mac.isEmpty() || table.contains(mac) || !HostAddress::isAcceptable(match.captured(1), HostAddress::Ipv4))
            continue;
        table.insert(mac, match.captured(1));
    }
    return table;
}

QString ArpLookup::runBlocking(const QStringList& arguments, int timeoutMs)
{
    const QString arp = program();
    if (arp.isEmpty()) {
        reportUnavailable(QStringLiteral("not found"));
        return QString();
    }
    QProcess process;
    process.start(arp, arguments);
    if (!process.waitForStarted(timeoutMs)) {
        // Only a real start failure is worth the one warning; running out of time here does not
        // show that the program is unusable.
        if (process.error() == QProcess::FailedToStart)
            reportUnavailable(process.errorString());
        process.kill();
        process.waitForFinished(100);
        return QString();
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Gives the killed child a moment to end before the QProcess on the stack is destroyed.
        // Its partial output is dropped, unlike in readTable.
        process.waitForFinished(100);
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString ArpLookup::macForIp(const QString& ip, int timeoutMs)
{
    if (!HostAddress::isAcceptable(ip, HostAddress::Ipv4))
        return QString();
    return firstMac(runBlocking({QStringLiteral("-n"), ip}, timeoutMs));
}

QString ArpLookup::ipForMac(const QString& mac, int timeoutMs)
{
    const QString normalised = normalizeMac(mac);
    if (normalised.isEmpty())
        return QString();
    // A MAC that is not in the table, a timeout and a missing program all give the same empty
    // text.
    return parseTable(runBlocking(tableArguments(), timeoutMs)).value(normalised);
}

void ArpLookup::lookupMac(const QString& ip, QObject* context, MacCallback done, int timeoutMs)
{
    if (!context)
        return;
    if (!HostAddress::isAcceptable(ip, HostAddress::Ipv4)) {
        answerLater(context, done, QString());
        return;
    }
    const QString arp = program();
    if (arp.isEmpty()) {
        reportUnavailable(QStringLiteral("not found"));
        answerLater(context, done, QString());
        return;
    }

    auto* process = new QProcess(context);
    // finished and a start failure both end the lookup; only the first answer counts.
    auto answered = std::make_shared<bool>(false);
    // The handlers hold copies of this lambda, but the copies share one flag through the
    // shared_ptr, so an answer from either handler silences the other.
    auto finish = [context, process, done, answered](const QString& mac) {
        if (*answered)
            return;
        *answered = true;
        // finish runs inside a signal of this very process, so deleting it directly would destroy
        // the sender in the middle of its emission.
        process->deleteLater();
        // A start failure may be reported from inside start(): answer from the event loop.
        answerLater(context, done, mac);
    };
    QObject::connect(process, &QProcess::finished, context, [process, finish](int, QProcess::ExitStatus status) {
        // A lookup killed for overrunning found nothing.
        const QString out = QString::fromUtf8(process->readAllStandardOutput());
        finish(status == QProcess::NormalExit ? firstMac(out) : QString());
    });
    QObject::connect(process, &QProcess::errorOccurred, context, [process, finish](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // finished follows
        reportUnavailable(process->errorString());
        finish(QString());
    });
    // With process as the timer's context, the timer does nothing once the process object is
    // deleted. A kill does not answer by itself: it leads to finished, which does.
    QTimer::singleShot(timeoutMs, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
    // Started only after the connections are made, since a failure signalled from inside start()
    // would otherwise go unheard.
    process->start(arp, {QStringLiteral("-n"), ip});
}

QProcess* ArpLookup::readTable(QObject* context, TableCallback done, int timeoutMs)
{
    if (!context)
        return nullptr;
    const QString arp = program();
    if (arp.isEmpty()) {
        reportUnavailable(QStringLiteral("not found"));
        return nullptr;
    }

    auto* process = new QProcess(context);
    auto answered = std::make_shared<bool>(false);
    auto finish = [context, process, done, answered](const QHash<QString, QString>& table) {
        if (*answered)
            return;
        *answered = true;
        // The owner may hold the process until it has its answer: delete it only after that.
        QMetaObject::invokeMethod(
            context,
            [process, done, table] {
                // An empty callback is allowed; the process must still be deleted below.
                if (done)
                    done(table);
                process->deleteLater();
            },
            Qt::QueuedConnection);
    };
    QObject::connect(process, &QProcess::finished, context, [process, finish](int, QProcess::ExitStatus) {
        // Also after a kill: whatever the table printed so far still counts.
        finish(parseTable(QString::fromUtf8(process->readAllStandardOutput())));
    });
    QObject::connect(process, &QProcess::errorOccurred, context, [process, finish](QProcess::ProcessError error) {
        // A process that never started sends no finished.
        if (error != QProcess::FailedToStart)
            return;
        reportUnavailable(process->errorString());
        finish({});
    });
    QTimer::singleShot(timeoutMs, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
    process->start(arp, tableArguments());
    // Still valid for the caller even if the start has already failed, because deletion waits for
    // the queued answer.
    return process;
}
