/*
 * Resolves host names off the caller's thread and remembers the results. Each look-up runs
 * getaddrinfo on a detached worker, which adds its result to a mutex-guarded list and then writes
 * to an eventfd. The owner's takeAnswers drains that descriptor, swaps the list out and updates
 * the per-name entries, which no worker touches. From such an entry use() decides whether to go,
 * wait or fail, and `lookingUp` keeps it to one running look-up per name. Both take `now` from the
 * caller, so it must come from the same millisecond clock.
 */
#include "camera/hostresolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// curl's list of a name's addresses ("a,[b]"); empty when none was found.
QByteArray addressesOf(const QByteArray& name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0)
        return QByteArray();
    QByteArray list;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const bool v6 = a->ai_family == AF_INET6;
        const void* raw = v6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr)
                             : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr);
        // A link-local address needs its interface, which curl's address text cannot carry.
        const bool scoped = v6 && reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_scope_id != 0;
        if ((a->ai_family != AF_INET && !v6) || scoped || !inet_ntop(a->ai_family, raw, text, sizeof text))
            continue;
        const QByteArray address = v6 ? QByteArray("[") + text + ']' : QByteArray(text);
        if (list.split(',').contains(address))
            continue;
        if (!list.isEmpty())
            list.append(',');
        list.append(address);
    }
    freeaddrinfo(found);
    return list;
}

} // namespace

// The resolver and its workers share this; whoever lets go last frees it.
struct HostResolver::Shared {
    std::mutex mutex;
    // Finished look-ups: the name and its addresses; empty: none found.
    std::vector<std::pair<QByteArray, QByteArray>> done;
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    Shared() = default;
    // A copy would close the same descriptor a second time.
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared()
    {
        if (wakeFd >= 0)
            close(wakeFd);
    }

    // Starts the look-up of one name; false when no worker could be started.
    static bool start(const std::shared_ptr<Shared>& shared, const QByteArray& name)
    {
        try {
            // The worker holds its own reference and its own name, so both outlive the resolver if
            // need be.
            std::thread([shared, name] {
                pthread_setname_np(pthread_self(), "camera-lookup");
                const QByteArray addresses = addressesOf(name);
                {
                    // The result is stored before the wake-up is written, so a woken reader finds
                    // it.
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    shared->done.emplace_back(name, addresses);
                }
                const quint64 one = 1;
                [[maybe_unused]] const ssize_t written = write(shared->wakeFd, &one, sizeof one);
            }).detach();
        } catch (const std::system_error&) {
            // No worker will report back, so the caller must not leave `lookingUp` set.
            return false;
        }
        return true;
    }
};

HostResolver::HostResolver() : m_shared(std::make_shared<Shared>()) {}

HostResolver::~HostResolver() = default;

bool HostResolver::isUsable() const
{
    return m_shared->wakeFd >= 0;
}

int HostResolver::wakeFd() const
{
    return m_shared->wakeFd;
}

bool HostResolver::hasAddresses(const QByteArray& name) const
{
    const auto it = m_names.constFind(name);
    return it != m_names.cend() && !it->addresses.isEmpty();
}

HostResolver::Use HostResolver::use(const QByteArray& name, qint64 now)
{
    Name& entry = m_names[name];
    const bool known = !entry.addresses.isEmpty();
    if (known) {
        // The old addresses serve while a look-up runs, and after one failed.
        if (!entry.lookingUp && now >= entry.nextLookup) {
            // Stays set until takeAnswers handles the result; until then further calls start no
            // second worker.
            entry.lookingUp = Shared::start(m_shared, name);
            if (!entry.lookingUp)
                entry.nextLookup = now + timing.retryMs;
        }
        return Use{Use::Kind::Go, entry.addresses, entry.generation, {}};
    }
    if (entry.lookingUp)
        return Use{};
    // With the default 5000 ms, a failure taken at 10000 is repeated up to 14999; a call at 15000
    // looks up again.
    if (now < entry.failedUntil)
        return Use{Use::Kind::Fail, {}, 0, failureText(name)};
    entry.lookingUp = Shared::start(m_shared, name);
    if (!entry.lookingUp)
        return Use{Use::Kind::Fail,
                   {},
                   0,
                   QStringLiteral("Could not start a look-up of %1").arg(QString::fromLatin1(name))};
    return Use{};
}

QString HostResolver::failureText(const QByteArray& name)
{
    return QStringLiteral("Could not resolve host: %1").arg(QString::fromLatin1(name));
}

std::vector<HostResolver::Answer> HostResolver::takeAnswers(qint64 now)
{
    quint64 counter = 0;
    // Drained before the list is taken: a worker finishing in between leaves the descriptor
    // readable for another call. In the reverse order its wake-up could be swallowed and its
    // answer left lying.
    [[maybe_unused]] const ssize_t drained = read(m_shared->wakeFd, &counter, sizeof counter);
    std::vector<std::pair<QByteArray, QByteArray>> done;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        done.swap(m_shared->done);
    }
    std::vector<Answer> answers;
    for (auto& [name, addresses] : done) {
        auto entry = m_names.find(name);
        if (entry == m_names.end())
            continue;
        entry->lookingUp = false;
        if (!addresses.isEmpty()) {
            // Compared as text, so the same addresses in another order also count as a change.
            if (addresses != entry->addresses) {
                entry->addresses = addresses;
                ++entry->generation;
            }
            entry->nextLookup = now + timing.relookupMs;
            entry->retryMs = timing.retryMs;
        } else if (!entry->addresses.isEmpty()) {
            // Most often a name server that went quiet for a while: the addresses still serve.
            entry->nextLookup = now + entry->retryMs;
            // With the defaults the waits after successive failures are 5, 10, 20, 40, 60 and
            // again 60 s. The inner maximum keeps the limit from falling below the first wait when
            // relookupMs is the shorter one.
            entry->retryMs = std::min<qint64>(entry->retryMs * 2, std::max(timing.relookupMs, timing.retryMs));
        } else {
            entry->failedUntil = now + timing.failureKeptMs;
        }
        // Also true after a failed look-up if older addresses remain.
        const bool found = !entry->addresses.isEmpty();
        answers.push_back(Answer{name, found, found ? QString() : failureText(name)});
    }
    return answers;
}
