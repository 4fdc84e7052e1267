#include "camera/epollbatch.h"

#include <algorithm>

int EpollBatch::wait(int timeoutMs)
{
    m_closed.clear();
    m_next = 0;
    m_count = std::max(0, epoll_wait(m_epollFd, m_events, MaxEvents, timeoutMs));
    return m_count;
}

bool EpollBatch::next(epoll_event& event)
{
    while (m_next < m_count) {
        const epoll_event& candidate = m_events[m_next++];
        if (std::find(m_closed.cbegin(), m_closed.cend(), candidate.data.fd) != m_closed.cend())
            continue;
        event = candidate;
        return true;
    }
    return false;
}

void EpollBatch::closed(int socket)
{
    // Only events still to come matter; after the batch the list starts again empty.
    if (m_next < m_count)
        m_closed.push_back(socket);
}
