#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

// The name look-ups of the REST client's network thread: a camera saved by name is looked up
// with the system resolver on a worker thread of its own that nobody waits for, so a resolver
// that does not answer holds up only its worker; the answer comes back through wakeFd().
//
// What it keeps, per name, for as long as it lives: the addresses of the last look-up that gave
// any, as curl takes them ("a,[b]"), with a generation that grows whenever they change. They
// serve until a look-up gives others: relookupMs after the answer the name is looked up again,
// and while look-ups fail (a name server gone quiet) it is tried again after retryMs, doubling up
// to relookupMs, the old addresses serving meanwhile. A name that never had an address and whose
// look-up failed fails at once for failureKeptMs, without another look-up.
//
// Used only by the network thread (HttpTransferThread's), made before it starts and destroyed
// after it was joined. Its workers share only a block of their own with it (the finished
// look-ups and the wake-up descriptor), freed by whoever lets go last: the destructor never waits
// for a look-up, and a worker that ends after it touches nothing freed. Names only: the caller
// decides which hosts need looking up.
class HostResolver
{
public:
    // Set before the first use; tests shorten them.
    struct Timing {
        int relookupMs = 60000;   // looked-up addresses are looked up again this long after
        int retryMs = 5000;       // a re-look-up that failed is tried again after this, doubling up to relookupMs
        int failureKeptMs = 5000; // a name that no look-up answered fails at once for this long
    };
    Timing timing;

    HostResolver();
    ~HostResolver();
    HostResolver(const HostResolver&) = delete;
    HostResolver& operator=(const HostResolver&) = delete;

    // False when its wake-up descriptor could not be made: no look-up can report back.
    bool isUsable() const;
    // Readable when a look-up has ended; the caller watches it and then calls takeAnswers.
    int wakeFd() const;

    // What a named host's transfers may do now.
    struct Use {
        enum class Kind {
            Go,   // start them with `addresses`
            Wait, // leave them waiting (their time-outs running) for a look-up to end
            Fail, // fail them with `errorText`
        };
        Kind kind = Kind::Wait;
        QByteArray addresses;
        quint64 generation = 0; // of `addresses`: a new one means connections to the old are stale
        QString errorText;
    };
    // Starts a look-up of the name when its addresses are missing or due for a new look-up.
    Use use(const QByteArray& name, qint64 now);
    // Whether a look-up of the name has given addresses yet.
    bool hasAddresses(const QByteArray& name) const;

    // A look-up that has ended: `found` when the name has addresses now (the waiting transfers
    // may go), else its waiting transfers fail with `errorText`.
    struct Answer {
        QByteArray name;
        bool found = false;
        QString errorText;
    };
    // Every look-up ended since the last call, for names the caller asked about.
    std::vector<Answer> takeAnswers(qint64 now);

private:
    struct Shared;
    struct Name {
        QByteArray addresses; // empty until a look-up gave some
        quint64 generation = 0;
        qint64 nextLookup = 0;  // when known: the next look-up is due then
        qint64 retryMs = 0;     // the wait after the next failed look-up, when known
        qint64 failedUntil = 0; // when not known: it fails at once until then
        bool lookingUp = false;
    };

    static QString failureText(const QByteArray& name);

    std::shared_ptr<Shared> m_shared;
    QHash<QByteArray, Name> m_names;
};
