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
// What it keeps, per name: the addresses of the last look-up as curl takes them ("a,[b]"), for
// 60 s from its answer; meanwhile they serve, and after that they still serve while the next
// look-up runs. An empty answer forgets them.
//
// Used only by the network thread (HttpTransferThread's), made before it starts and destroyed
// after it was joined. Its workers share only a block of their own with it (the finished
// look-ups and the wake-up descriptor), freed by whoever lets go last: the destructor never waits
// for a look-up, and a worker that ends after it touches nothing freed. Names only: the caller
// decides which hosts need looking up.
class HostResolver
{
public:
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
        QString errorText;
    };
    // Starts a look-up of the name when its addresses are missing or old.
    Use use(const QByteArray& name, qint64 now);

    // A look-up that has ended: `found` false when it gave no address (the name's waiting
    // transfers fail with `errorText`).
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
        QByteArray addresses; // empty until looked up
        qint64 addressesUntil = 0;
        bool lookingUp = false;
    };

    std::shared_ptr<Shared> m_shared;
    QHash<QByteArray, Name> m_names;
};
