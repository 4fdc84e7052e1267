#pragma once

// A DNS server for tests and benchmarks, and the way into a mount namespace whose resolver it
// is, so that a camera saved by name can be looked up, refused or left hanging without any query
// leaving loopback.
//
// StandinResolver answers UDP queries on 127.0.0.53 port 53 from the thread that made it (its
// event loop): A queries for names it was given with their addresses, queries for names it was
// told to swallow not at all (until answerSwallowed()), everything else "no such name".
//
// PrivateResolver::enter, called first thing in main(), runs the program again inside
// `unshare --mount` with a private /etc/resolv.conf naming that server (by default one attempt
// with a 30 s time-out, so a swallowed look-up hangs far longer than any transfer's time-out;
// "timeout:5 attempts:2" are the resolver's own defaults) and a private
// /etc/nsswitch.conf that sends host names to DNS only. It returns only when it could not;
// unavailableReason() then says why, and is empty inside the namespace.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QUdpSocket;

class StandinResolver : public QObject
{
    Q_OBJECT
public:
    static constexpr char Address[] = "127.0.0.53";

    explicit StandinResolver(QObject* parent = nullptr);
    ~StandinResolver() override;

    bool listen();
    QString errorString() const { return m_error; }

    // The name's addresses from now on, in this order (a name given again moves).
    void addAddress(const QString& name, const QHostAddress& ipv4) { setAddresses(name, {ipv4}); }
    void setAddresses(const QString& name, const QList<QHostAddress>& ipv4)
    {
        m_addresses.insert(name.toLower(), ipv4);
    }
    void swallow(const QString& name) { m_swallowed.insert(name.toLower()); }
    // Queries for a swallowed name received and not yet answered.
    int heldQueries() const { return int(m_held.size()); }
    // Answers every held query "no such name" and stops swallowing.
    void answerSwallowed();
    // Every query received, swallowed or not: the names asked for, in order.
    QStringList queriedNames() const { return m_queried; }

private:
    struct Held {
        QByteArray query;
        QHostAddress from;
        quint16 port = 0;
    };
    void onReadyRead();
    void answer(const QByteArray& query, const QHostAddress& from, quint16 port, const QList<QHostAddress>* addresses);

    QUdpSocket* m_socket = nullptr;
    QString m_error;
    QHash<QString, QList<QHostAddress>> m_addresses;
    QSet<QString> m_swallowed;
    QList<Held> m_held;
    QStringList m_queried;
};

namespace PrivateResolver {
void enter(char** argv, const QByteArray& options = "timeout:30 attempts:1");
QString unavailableReason();
} // namespace PrivateResolver
