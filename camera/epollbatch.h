#pragma once

#include <sys/epoll.h>

#include <vector>

// The events of one epoll wait, handed out one at a time. A socket closed while the batch is
// being handled (curl closes connections, its own and others, inside one socket action) has its
// remaining events dropped: its number may already belong to a new socket, or to another
// thread's file, and acting on it would touch the wrong one.
// Used by one thread, the one that waits; does not own the epoll set or the sockets.
class EpollBatch
{
public:
    static constexpr int MaxEvents = 64;

    explicit EpollBatch(int epollFd) : m_epollFd(epollFd) {}

    // Waits as epoll_wait does (-1: no limit) and starts a new batch; the number of events
    // (0 after a time-out or an interruption).
    int wait(int timeoutMs);
    // The next event whose socket was not closed since the wait; false when none is left.
    bool next(epoll_event& event);
    // Says that this socket was closed: none of its events in this batch are handed out.
    void closed(int socket);

private:
    int m_epollFd = -1;
    epoll_event m_events[MaxEvents] = {};
    int m_count = 0;
    int m_next = 0;
    std::vector<int> m_closed; // a few at most: a linear search beats a set
};
