/*
 * Caps unanswered writes per camera address: take counts a send, release counts an answer.
 */
#include "control/pendingwrites.h"

bool UnansweredWrites::take(const QString& ip, int limit, int expiryMs)
{
    InFlight& writes = m_byIp[ip];
    // A limit of 0 or less still lets one write through.
    if (writes.count >= std::max(limit, 1)) {
        if (!writes.since.hasExpired(expiryMs))
            return false;
        writes.count = 0;
    }
    ++writes.count;
    writes.since.start();
    return true;
}

void UnansweredWrites::release(const QString& ip)
{
    auto it = m_byIp.find(ip);
    // At zero the entry goes, timer included.
    if (it != m_byIp.end() && --it->count <= 0)
        m_byIp.erase(it);
}

int UnansweredWrites::count(const QString& ip) const
{
    return m_byIp.value(ip).count;
}
