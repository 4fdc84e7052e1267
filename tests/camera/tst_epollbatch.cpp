// One epoll wait's events over real sockets: when handling one socket's event closes another
// socket of the same batch, that socket's event is not handed out, also when its number already
// belongs to a new socket, which then gets its own events as any other.

#include "camera/epollbatch.h"

#include <QTest>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Pair {
    int watched = -1; // in the epoll set
    int peer = -1;    // written to, to make `watched` readable

    bool open() // the lowest free numbers, as for any new socket
    {
        int fds[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return false;
        watched = fds[0];
        peer = fds[1];
        return true;
    }
    void close()
    {
        for (int* fd : {&watched, &peer}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }
    bool poke() const { return write(peer, "x", 1) == 1; }
};

bool watch(int epollFd, int fd)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
}

} // namespace

class TestEpollBatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_epollFd = epoll_create1(EPOLL_CLOEXEC);
        QVERIFY(m_epollFd >= 0);
    }
    void cleanup()
    {
        for (Pair* pair : {&m_first, &m_second, &m_next})
            pair->close();
        ::close(m_epollFd);
    }

    void eventsOfSocketsClosedInTheBatchAreSkipped_data()
    {
        QTest::addColumn<bool>("closeSecond"); // the first's handling closes the second socket
        QTest::addColumn<bool>("reuseNumber"); // ... and a new socket takes its number at once
        QTest::newRow("nothing closed") << false << false;
        QTest::newRow("the second closed by the first's handling") << true << false;
        QTest::newRow("the second's number given to a new socket") << true << true;
    }

    void eventsOfSocketsClosedInTheBatchAreSkipped()
    {
        QFETCH(bool, closeSecond);
        QFETCH(bool, reuseNumber);
        QVERIFY(m_first.open() && m_second.open());
        // Readable before they are watched: both are in the batch, in the order they were added.
        QVERIFY(m_first.poke() && m_second.poke());
        QVERIFY(watch(m_epollFd, m_first.watched) && watch(m_epollFd, m_second.watched));
        const int secondNumber = m_second.watched;

        EpollBatch batch(m_epollFd);
        QCOMPARE(batch.wait(0), 2);
        QList<int> handedOut;
        for (epoll_event event; batch.next(event);) {
            handedOut << event.data.fd;
            if (event.data.fd != m_first.watched || !closeSecond)
                continue;
            m_second.close(); // closing also takes it out of the epoll set
            batch.closed(secondNumber);
            if (reuseNumber) {
                QVERIFY(m_next.open());
                QCOMPARE(m_next.watched, secondNumber);
                QVERIFY(watch(m_epollFd, m_next.watched));
            }
        }
        const QList<int> expected = closeSecond ? QList<int>{m_first.watched}
                                                : QList<int>{m_first.watched, secondNumber};
        QCOMPARE(handedOut, expected);

        // The next batch starts afresh: the number closed in the last one is handed out again
        // for the socket that holds it now.
        if (reuseNumber) {
            QVERIFY(m_next.poke());
            QCOMPARE(batch.wait(1000), 2); // the first still unread, and the new one
            QList<int> again;
            for (epoll_event event; batch.next(event);)
                again << event.data.fd;
            std::sort(again.begin(), again.end());
            QList<int> both{m_first.watched, m_next.watched};
            std::sort(both.begin(), both.end());
            QCOMPARE(again, both);
        }
    }

    // A socket closed after its batch was handled (curl closing one on a time-out action, say)
    // costs the next batch nothing: the socket that takes its number gets its events.
    void aCloseAfterTheBatchSkipsNothingLater()
    {
        QVERIFY(m_first.open() && m_first.poke() && watch(m_epollFd, m_first.watched));
        EpollBatch batch(m_epollFd);
        QCOMPARE(batch.wait(0), 1);
        epoll_event event{};
        QVERIFY(batch.next(event));
        QVERIFY(!batch.next(event));
        const int number = m_first.watched;
        m_first.close();
        batch.closed(number);

        QVERIFY(m_next.open());
        QCOMPARE(m_next.watched, number);
        QVERIFY(m_next.poke() && watch(m_epollFd, m_next.watched));
        QCOMPARE(batch.wait(1000), 1);
        QVERIFY(batch.next(event));
        QCOMPARE(event.data.fd, number);
    }

private:
    int m_epollFd = -1;
    Pair m_first;
    Pair m_second;
    Pair m_next;
};

QTEST_APPLESS_MAIN(TestEpollBatch)

#include "tst_epollbatch.moc"
