#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

// The operating system's ARP table, read through the "arp" command. MACs are kept and compared
// only in the normalised form "00:1b:63:84:45:e6"; an empty text means no MAC is known.
class ArpLookup
{
public:
    using MacCallback = std::function<void(const QString& mac)>;
    using TableCallback = std::function<void(const QHash<QString, QString>& table)>;

    // Blocks the caller up to timeoutMs while "arp -n IP" runs; never call it on the GUI thread.
    // Only an IPv4 address (HostAddress::Ipv4) is ever handed to "arp"; other text finds no MAC.
    static QString macForIp(const QString& ip, int timeoutMs = 2000);
    // The same lookup as a child process that does not block: done(mac) runs later on context's
    // thread (never from inside this call), with an empty text when nothing was found. Nothing
    // runs when context is gone first.
    static void lookupMac(const QString& ip, QObject* context, MacCallback done, int timeoutMs = 2000);

    static QString normalizeMac(const QString& text);
    static QStringList tableArguments();
    // Normalised MAC to IP; the first line naming a MAC at an IPv4 address (HostAddress::Ipv4) wins.
    static QHash<QString, QString> parseTable(const QString& output);
    // The whole table ("arp" with tableArguments, parsed by parseTable) read by a child process
    // that does not block. done(table) runs once, later, on context's thread (never from inside
    // this call): when the process ended, also when it was killed for running past timeoutMs
    // (what it printed until then is still parsed), or with an empty table when it would not
    // start. Returns that process, a Qt child of context, deleted only after done has run; null
    // when there is no "arp" program, and then done never runs. Nothing runs when context is gone.
    static QProcess* readTable(QObject* context, TableCallback done, int timeoutMs = 5000);
    // Blocks like macForIp.
    static QString ipForMac(const QString& mac, int timeoutMs = 2000);

    // The "arp" program: from PATH, else /usr/sbin or /sbin; empty when there is none.
    static QString program();
    // Logs, once per run, that "arp" is missing or would not start.
    static void reportUnavailable(const QString& reason);

private:
    static QString runBlocking(const QStringList& arguments, int timeoutMs);
};
