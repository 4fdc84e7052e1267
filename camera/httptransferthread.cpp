#include "camera/httptransferthread.h"

#include "camera/epollbatch.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Spare easy handles are kept for as many transfers as can run at once, so that a poll burst
// makes none anew; never fewer than the first, never more than the second.
constexpr int kMinSpareHandles = 64;
constexpr int kMaxSpareHandles = 1024;
constexpr int kMaxHeaderLists = 16;
// The owner's URLs never name a port.
constexpr char kHttpPort[] = ":80:";
constexpr char kGivenWay[] = "Gave way to newer requests: more than %1 waiting for %2";

void initCurlOnce()
{
    static const CURLcode once = curl_global_init(CURL_GLOBAL_DEFAULT);
    Q_UNUSED(once)
}

QJsonObject jsonObjectOf(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isArray())
        return QJsonObject{{QStringLiteral("items"), document.array()}};
    return document.object();
}

// True when the text is a path that curl's URL parser keeps as it is: only unreserved
// characters and '/', and no "." or ".." segment. Such a path can be handed over pre-parsed.
bool isVerbatimPath(const QString& text)
{
    qsizetype segmentStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const char16_t c = i < text.size() ? text.at(i).unicode() : u'/';
        if (c == u'/') {
            const qsizetype length = i - segmentStart;
            if ((length == 1 || length == 2) && text.at(segmentStart) == u'.'
                && (length == 1 || text.at(segmentStart + 1) == u'.'))
                return false;
            segmentStart = i + 1;
            continue;
        }
        const bool unreserved = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
                                || c == u'.' || c == u'-' || c == u'_' || c == u'~';
        if (!unreserved)
            return false;
    }
    return true;
}

// True when the text needs no encoding in a URL path (what the client sends nearly always).
bool isPlainPath(const QString& text)
{
    const auto hex = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    const auto unreserved = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u':'
               || c == u'/' || c == u'.' || c == u'-' || c == u'_' || c == u'~';
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool plain = c == u'%'
                               ? i + 2 < text.size() && hex(text.at(i + 1).unicode()) && hex(text.at(i + 2).unicode())
                               : unreserved(c);
        if (!plain)
            return false;
    }
    return true;
}

HttpTransferThread::Failure failureOf(CURLcode code, long osErrno, long status)
{
    using Failure = HttpTransferThread::Failure;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return Failure::NameNotResolved;
    case CURLE_COULDNT_CONNECT: return osErrno == ECONNREFUSED ? Failure::Refused : Failure::Unreachable;
    default: return status != 0 ? Failure::Incomplete : Failure::NoAnswer;
    }
}

bool isDottedAddress(const QByteArray& host)
{
    in_addr address{};
    return inet_pton(AF_INET, host.constData(), &address) == 1;
}

QString errnoText(long code)
{
    char buffer[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
    return QString::fromLocal8Bit(strerror_r(int(code), buffer, sizeof buffer));
}

} // namespace

struct HttpTransferThread::Loop {
    // One easy handle and what its transfer needs; kept for the next transfer when it ends, with
    // the options that never change already set.
    struct Active {
        Loop* loop = nullptr;
        CURL* easy = nullptr;
        curl_slist* ownHeaders = nullptr; // a transfer's own header list (with a file name)
        curl_slist* resolve = nullptr;    // a named host's address being tried, for curl
        curl_slist* connectTo = nullptr;  // and where its connections go
        // A named host's addresses (curl's texts), of `generation`; `address` is the one being
        // tried, `tried` how many were tried before it.
        QList<QByteArray> addresses;
        quint64 generation = 0;
        int address = 0;
        int tried = 0;
        // The URL handed over pre-parsed, which spares curl parsing it and printing it back for
        // every transfer: parsed once per host (`parsedBase`), then only the path is set.
        CURLU* parsedUrl = nullptr;
        QByteArray parsedBase;
        QByteArray basePath; // the path of `parsedBase`, as curl keeps it
        QByteArray path;
        Transfer transfer;
        QByteArray url;
        QByteArray reply;
        QByteArray reason; // the status line's reason phrase
        qint64 lastActivity = 0;
        bool tooLarge = false;
        bool headEnded = false;   // the blank line after the headers came: an answer, not its start
        bool interimHead = false; // the head being read is a 1xx one, not the answer's
        size_t index = 0;         // in `active`
        char error[CURL_ERROR_SIZE] = {};
    };
    // A transfer waiting for one of its host's connections. Its time-out runs from the moment
    // it was accepted, so a camera that answers nothing fails its queued transfers too.
    struct Waiting {
        Transfer transfer;
        qint64 since = 0;
    };
    struct Host {
        int running = 0;
        std::deque<Waiting> urgent;
        std::deque<Waiting> queued;
        bool named = false; // looked up by `resolver`
        // The address of `generation` that new transfers try first: the last one that did not
        // fail to connect.
        quint64 generation = 0;
        int firstAddress = 0;
    };

    // Shared with the owner's thread, under `mutex`.
    std::mutex mutex;
    std::vector<Transfer> inbox;
    std::vector<Outcome> outbox;
    quint64 outboxRound = 0; // the last round whose outcomes are in the outbox
    quint64 takenRound = 0;  // the last round the owner took
    std::atomic<quint64> reportedRound{0};
    bool wakePending = false;
    bool stopping = false;

    std::function<void()> outcomesReady;
    int wakeFd = -1;
    int epollFd = -1;
    HostResolver resolver; // used by the network thread only; its descriptor is in the epoll set
    bool usable = false;
    std::thread thread;

    // The network thread's own.
    CURLM* multi = nullptr;
    QElapsedTimer clock;
    qint64 curlDeadline = -1;  // when curl wants its time-out action; -1 none
    qint64 nextIdleCheck = -1; // no transfer can time out before this; -1 none runs
    QHash<QByteArray, Host> hosts;
    std::vector<Active*> active;
    std::vector<Active*> spare;
    QHash<QByteArray, curl_slist*> headerLists; // by content type, for transfers without a file name
    // Sockets in the epoll set and the events asked for; `idle` ones curl no longer watches (a
    // kept-alive connection between transfers): they stay in the set until used again, which
    // saves taking them out and putting them back for every transfer.
    struct Watched {
        quint32 events = 0;
        bool idle = false;
    };
    QHash<int, Watched> watched;
    EpollBatch* batch = nullptr; // the wait being handled, while run() runs
    std::vector<Outcome> ended;  // published together at the end of a round
    quint64 round = 0;
    // The decoded replies of published rounds, held until the owner reported them: memory is
    // freed fastest by the thread that allocated it.
    struct Kept {
        quint64 round = 0;
        std::vector<QJsonObject> replies;
    };
    std::deque<Kept> kept;

    void run();
    bool acceptInbox();
    void pump(const QByteArray& hostKey);
    void start(Waiting&& waiting, Host& host, const HostResolver::Use& use);
    void setAddress(Active* t);
    bool tryNextAddress(Active* t, CURLcode code);
    void takeLookups();
    void failWaiting(Host& host, const QString& errorText);
    void collectDone();
    void expireIdle();
    void end(Active* transfer, CURLcode code, bool timedOut);
    void publish();
    void releaseReported();
    void shutDown();
    void wake();
    Active* takeSpare();
    bool setParsedUrl(Active* t);
    curl_slist* headersFor(const Transfer& transfer, Active* t);
    void onIdleSocketEvent(int socket);

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* loop, void* known);
    static int onTimer(CURLM* multi, long timeoutMs, void* loop);
    static size_t onBody(char* data, size_t size, size_t count, void* transfer);
    static size_t onHeader(char* data, size_t size, size_t count, void* transfer);
    static int onCloseSocket(void* loop, curl_socket_t socket);
};

// ---------------------------------------------------------------------------------------------
// The owner's side

HttpTransferThread::HttpTransferThread(std::function<void()> outcomesReady, const HostResolver::Timing& lookupTiming)
    : m_loop(std::make_unique<Loop>())
{
    m_loop->resolver.timing = lookupTiming;
    initCurlOnce();
    m_loop->outcomesReady = std::move(outcomesReady);
    m_loop->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_loop->epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (m_loop->wakeFd < 0 || m_loop->epollFd < 0 || !m_loop->resolver.isUsable())
        return;
    for (const int fd : {m_loop->wakeFd, m_loop->resolver.wakeFd()}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (epoll_ctl(m_loop->epollFd, EPOLL_CTL_ADD, fd, &event) != 0)
            return;
    }
    m_loop->usable = true;
    Loop* loop = m_loop.get();
    m_loop->thread = std::thread([loop] { loop->run(); });
}

HttpTransferThread::~HttpTransferThread()
{
    if (m_loop->thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_loop->mutex);
            m_loop->stopping = true;
        }
        m_loop->wake();
        m_loop->thread.join();
    }
    if (m_loop->epollFd >= 0)
        close(m_loop->epollFd);
    if (m_loop->wakeFd >= 0)
        close(m_loop->wakeFd);
}

void HttpTransferThread::submit(Transfer transfer)
{
    if (!m_loop->usable) {
        // No thread to run it: it fails as a transfer that found no network would.
        Outcome outcome;
        outcome.id = transfer.id;
        outcome.failure = Failure::NoAnswer;
        outcome.errorText = QStringLiteral("Network thread unavailable");
        bool notify = false;
        {
            std::lock_guard<std::mutex> lock(m_loop->mutex);
            notify = m_loop->outbox.empty();
            m_loop->outbox.push_back(std::move(outcome));
        }
        if (notify && m_loop->outcomesReady)
            m_loop->outcomesReady();
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_loop->mutex);
        m_loop->inbox.push_back(std::move(transfer));
        wake = !m_loop->wakePending;
        m_loop->wakePending = true;
    }
    // One wake-up per burst: the thread takes the whole inbox when it wakes.
    if (wake)
        m_loop->wake();
}

std::vector<HttpTransferThread::Outcome> HttpTransferThread::takeOutcomes()
{
    std::vector<Outcome> taken;
    std::lock_guard<std::mutex> lock(m_loop->mutex);
    taken.swap(m_loop->outbox);
    m_loop->takenRound = m_loop->outboxRound;
    return taken;
}

void HttpTransferThread::outcomesReported()
{
    std::lock_guard<std::mutex> lock(m_loop->mutex);
    m_loop->reportedRound.store(m_loop->takenRound, std::memory_order_release);
}

bool HttpTransferThread::isAcceptableMethod(const QByteArray& method)
{
    if (method.isEmpty())
        return false;
    for (const char c : method) {
        const bool token = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                           || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
        if (!token || c == '\0')
            return false;
    }
    return true;
}

void HttpTransferThread::Loop::wake()
{
    const quint64 one = 1;
    // A full counter still wakes the thread; nothing more is needed from the write.
    [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
}

// ---------------------------------------------------------------------------------------------
// The network thread

void HttpTransferThread::Loop::run()
{
    pthread_setname_np(pthread_self(), "camera-http");
    clock.start();
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Loop::onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Loop::onTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(MaxConnectionsPerHost));

    EpollBatch events(epollFd);
    batch = &events;
    for (;;) {
        const qint64 now = clock.elapsed();
        int waitMs = -1;
        for (const qint64 deadline : {curlDeadline, nextIdleCheck}) {
            if (deadline < 0)
                continue;
            const int untilThen = int(std::max<qint64>(0, deadline - now));
            waitMs = waitMs < 0 ? untilThen : std::min(waitMs, untilThen);
        }
        events.wait(waitMs);
        bool woken = false;
        bool looked = false;
        int stillRunning = 0;
        // Events of sockets that curl closes meanwhile are skipped: their numbers may be reused.
        for (epoll_event event; events.next(event);) {
            if (event.data.fd == wakeFd) {
                woken = true;
                continue;
            }
            if (event.data.fd == resolver.wakeFd()) {
                looked = true;
                continue;
            }
            const quint32 what = event.events;
            const auto known = watched.constFind(event.data.fd);
            if (known == watched.cend() || known->idle) {
                onIdleSocketEvent(event.data.fd);
                continue;
            }
            int flags = 0;
            if (what & (EPOLLIN | EPOLLHUP))
                flags |= CURL_CSELECT_IN;
            if (what & EPOLLOUT)
                flags |= CURL_CSELECT_OUT;
            if (what & EPOLLERR)
                flags |= CURL_CSELECT_ERR;
            curl_multi_socket_action(multi, event.data.fd, flags, &stillRunning);
        }
        if (woken && !acceptInbox())
            break;
        if (looked)
            takeLookups();
        if (curlDeadline >= 0 && clock.elapsed() >= curlDeadline) {
            curlDeadline = -1;
            curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &stillRunning);
        }
        collectDone();
        if (nextIdleCheck >= 0 && clock.elapsed() >= nextIdleCheck)
            expireIdle();
        publish();
        releaseReported();
    }
    batch = nullptr;
    shutDown();
}

bool HttpTransferThread::Loop::acceptInbox()
{
    quint64 counter = 0;
    [[maybe_unused]] const ssize_t drained = read(wakeFd, &counter, sizeof counter);
    std::vector<Transfer> taken;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping)
            return false;
        taken.swap(inbox);
        wakePending = false;
    }
    const qint64 now = clock.elapsed();
    QList<QByteArray> touched;
    for (Transfer& transfer : taken) {
        const qint64 deadline = now + transfer.timeoutMs;
        nextIdleCheck = nextIdleCheck < 0 ? deadline : std::min(nextIdleCheck, deadline);
        auto host = hosts.find(transfer.host);
        if (host == hosts.end()) {
            host = hosts.insert(transfer.host, Host());
            host->named = !isDottedAddress(transfer.host);
            // Room in the connection cache for every host's connections, so none is closed
            // only to be opened again at the next poll.
            curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS,
                              long(std::max(16, int(hosts.size()) * MaxConnectionsPerHost)));
        }
        // A poll sends each camera's GETs together: the last host seen is nearly always the one.
        if ((touched.isEmpty() || touched.constLast() != transfer.host) && !touched.contains(transfer.host))
            touched.append(transfer.host);
        std::deque<Waiting>& queue = transfer.urgent ? host->urgent : host->queued;
        queue.push_back(Waiting{std::move(transfer), now});
        // A host that takes nothing (its look-up hangs, it answers slowly) holds only so much.
        if (int(queue.size()) > MaxWaitingPerHost) {
            Outcome outcome;
            outcome.id = queue.front().transfer.id;
            outcome.failure = Failure::NoAnswer;
            outcome.errorText = QString::fromLatin1(kGivenWay)
                                    .arg(MaxWaitingPerHost)
                                    .arg(QString::fromLatin1(queue.front().transfer.host));
            ended.push_back(std::move(outcome));
            queue.pop_front();
        }
    }
    for (const QByteArray& key : touched)
        pump(key);
    return true;
}

void HttpTransferThread::Loop::pump(const QByteArray& hostKey)
{
    auto host = hosts.find(hostKey);
    if (host == hosts.end() || (host->urgent.empty() && host->queued.empty()))
        return;
    HostResolver::Use use;
    if (host->named) {
        use = resolver.use(hostKey, clock.elapsed());
        if (use.kind == HostResolver::Use::Kind::Fail)
            failWaiting(*host, use.errorText);
        if (use.kind != HostResolver::Use::Kind::Go)
            return;
    }
    while (host->running < MaxConnectionsPerHost && (!host->urgent.empty() || !host->queued.empty())) {
        std::deque<Waiting>& from = host->urgent.empty() ? host->queued : host->urgent;
        Waiting next = std::move(from.front());
        from.pop_front();
        ++host->running;
        start(std::move(next), *host, use);
    }
}

void HttpTransferThread::Loop::takeLookups()
{
    for (const HostResolver::Answer& answer : resolver.takeAnswers(clock.elapsed())) {
        auto host = hosts.find(answer.name);
        if (host == hosts.end())
            continue;
        if (answer.found)
            pump(answer.name);
        else
            failWaiting(*host, answer.errorText);
    }
}

void HttpTransferThread::Loop::failWaiting(Host& host, const QString& errorText)
{
    for (std::deque<Waiting>* queue : {&host.urgent, &host.queued}) {
        for (Waiting& waiting : *queue) {
            Outcome outcome;
            outcome.id = waiting.transfer.id;
            outcome.failure = Failure::NameNotResolved;
            outcome.errorText = errorText;
            ended.push_back(std::move(outcome));
        }
        queue->clear();
    }
}

HttpTransferThread::Loop::Active* HttpTransferThread::Loop::takeSpare()
{
    if (!spare.empty()) {
        Active* t = spare.back();
        spare.pop_back();
        return t;
    }
    auto* t = new Active;
    t->loop = this;
    t->easy = curl_easy_init();
    CURL* easy = t->easy;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, t);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_PROXY, "");    // never a proxy from the environment
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*"); // no host needs one: no_proxy is not read per transfer
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Loop::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Loop::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MaxReplyBytes));
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Loop::onCloseSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    return t;
}

curl_slist* HttpTransferThread::Loop::headersFor(const Transfer& transfer, Active* t)
{
    // A body without a type would go out as a form otherwise; "Expect:" keeps curl from waiting
    // for a "100 Continue" the camera may never send.
    const auto build = [](const Transfer& r) {
        curl_slist* list = curl_slist_append(nullptr, r.contentType.isEmpty()
                                                          ? "Content-Type:"
                                                          : QByteArray("Content-Type: " + r.contentType).constData());
        if (!r.disposition.isEmpty())
            list = curl_slist_append(list, QByteArray("Content-Disposition: " + r.disposition).constData());
        return curl_slist_append(list, "Expect:");
    };
    if (!transfer.disposition.isEmpty() || headerLists.size() >= kMaxHeaderLists) {
        t->ownHeaders = build(transfer);
        return t->ownHeaders;
    }
    auto it = headerLists.constFind(transfer.contentType);
    if (it == headerLists.cend())
        it = headerLists.insert(transfer.contentType, build(transfer));
    return *it;
}

void HttpTransferThread::Loop::start(Waiting&& waiting, Host& host, const HostResolver::Use& use)
{
    Active* t = takeSpare();
    CURL* easy = t->easy;
    t->transfer = std::move(waiting.transfer);
    t->lastActivity = waiting.since;
    t->tooLarge = false;
    t->headEnded = false;
    t->interimHead = false;
    t->error[0] = '\0';
    t->index = active.size();
    active.push_back(t);

    const Transfer& r = t->transfer;
    // The address parsed leniently, as a browser would; a plain one needs no parser.
    if (isPlainPath(r.path)) {
        t->url.resize(0);
        t->url.append(r.urlBase).append(r.path.toLatin1());
    } else {
        t->url = QUrl(QString::fromLatin1(r.urlBase) + r.path, QUrl::TolerantMode).toEncoded();
    }
    curl_easy_setopt(easy, CURLOPT_URL, t->url.constData());
    curl_easy_setopt(easy, CURLOPT_CURLU, setParsedUrl(t) ? t->parsedUrl : nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headersFor(r, t));
    t->addresses.clear();
    t->tried = 0;
    if (!use.addresses.isEmpty()) {
        t->addresses = use.addresses.split(',');
        t->generation = use.generation;
        if (host.generation != use.generation) {
            host.generation = use.generation;
            host.firstAddress = 0;
        }
        t->address = host.firstAddress;
    }
    setAddress(t);
    if (r.sendBody) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.constData());
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method == "POST" ? nullptr : r.method.constData());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method == "GET" ? nullptr : r.method.constData());
    }
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        end(t, CURLE_FAILED_INIT, false);
}

void HttpTransferThread::Loop::setAddress(Active* t)
{
    CURL* easy = t->easy;
    const Transfer& r = t->transfer;
    curl_slist_free_all(t->resolve);
    curl_slist_free_all(t->connectTo);
    t->resolve = nullptr;
    t->connectTo = nullptr;
    // A named host's address, looked up here: curl never looks up a name itself. Its
    // connections go to a name of that address and its generation, because curl reuses a
    // connection by the names it was made for: once the addresses change, no connection to the
    // old ones is used again. Without the "+" curl would keep each such name for ever; with it,
    // a name no transfer hands over again is forgotten like a looked-up one.
    if (!t->addresses.isEmpty()) {
        const QByteArray target = 'a' + QByteArray::number(t->generation) + '-' + QByteArray::number(t->address) + '.'
                                  + r.host;
        t->resolve = curl_slist_append(nullptr,
                                       QByteArray('+' + target + kHttpPort + t->addresses.at(t->address)).constData());
        t->connectTo = curl_slist_append(nullptr, QByteArray(r.host + kHttpPort + target + ":80").constData());
    }
    curl_easy_setopt(easy, CURLOPT_RESOLVE, t->resolve);
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, t->connectTo);
    // Every address still to try gets its share of the time left, so that a silent one leaves
    // time for the next within the transfer's own time-out (curl 7.88 would start the next of a
    // list it was handed only at the connect's own deadline). 0 would mean curl's 300 s.
    const qint64 left = t->lastActivity + r.timeoutMs - clock.elapsed();
    const int toTry = std::max(1, int(t->addresses.size()) - t->tried);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::max<qint64>(1, left / toTry)));
}

// A connect to one of a named host's addresses failed: the transfer goes on at the next one
// while any is left and so is time, and the host's new transfers start there.
bool HttpTransferThread::Loop::tryNextAddress(Active* t, CURLcode code)
{
    if (code != CURLE_COULDNT_CONNECT && code != CURLE_OPERATION_TIMEDOUT)
        return false;
    curl_off_t connectedAt = 0;
    curl_easy_getinfo(t->easy, CURLINFO_CONNECT_TIME_T, &connectedAt);
    if (connectedAt != 0 || t->tried + 1 >= int(t->addresses.size())
        || clock.elapsed() >= t->lastActivity + t->transfer.timeoutMs)
        return false;
    ++t->tried;
    t->address = (t->address + 1) % int(t->addresses.size());
    auto host = hosts.find(t->transfer.host);
    if (host != hosts.end() && host->generation == t->generation)
        host->firstAddress = t->address;
    curl_multi_remove_handle(multi, t->easy);
    t->error[0] = '\0';
    setAddress(t);
    return curl_multi_add_handle(multi, t->easy) == CURLM_OK;
}

bool HttpTransferThread::Loop::setParsedUrl(Active* t)
{
    const Transfer& r = t->transfer;
    // Any other path goes as text, so that curl's parser treats it as it always has.
    if (!isVerbatimPath(r.path))
        return false;
    if (!t->parsedUrl && !(t->parsedUrl = curl_url()))
        return false;
    if (t->parsedBase != r.urlBase) {
        t->parsedBase.clear();
        char* path = nullptr;
        if (curl_url_set(t->parsedUrl, CURLUPART_URL, r.urlBase.constData(), 0) != CURLUE_OK
            || curl_url_get(t->parsedUrl, CURLUPART_PATH, &path, 0) != CURLUE_OK)
            return false;
        t->basePath = path;
        curl_free(path);
        t->parsedBase = r.urlBase;
    }
    t->path.resize(0);
    t->path.append(t->basePath).append(r.path.toLatin1());
    return curl_url_set(t->parsedUrl, CURLUPART_PATH, t->path.constData(), 0) == CURLUE_OK;
}

void HttpTransferThread::Loop::collectDone()
{
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        char* t = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
        if (t)
            end(reinterpret_cast<Active*>(t), message->data.result, false);
    }
}

void HttpTransferThread::Loop::expireIdle()
{
    const qint64 now = clock.elapsed();
    qint64 next = -1;
    const auto consider = [&next](qint64 deadline) { next = next < 0 ? deadline : std::min(next, deadline); };
    for (auto hostIt = hosts.begin(); hostIt != hosts.end(); ++hostIt) {
        Host& host = *hostIt;
        // Nothing was sent for a transfer still waiting for its host's first address.
        const bool lookingUp = host.named && !resolver.hasAddresses(hostIt.key());
        for (std::deque<Waiting>* queue : {&host.urgent, &host.queued}) {
            for (auto it = queue->begin(); it != queue->end();) {
                const qint64 deadline = it->since + it->transfer.timeoutMs;
                if (deadline > now) {
                    consider(deadline);
                    ++it;
                    continue;
                }
                Outcome outcome;
                outcome.id = it->transfer.id;
                if (lookingUp) {
                    outcome.failure = Failure::NameNotResolved;
                    outcome.errorText = QStringLiteral("Look-up of %1 not answered in %2 ms")
                                            .arg(QString::fromLatin1(hostIt.key()))
                                            .arg(it->transfer.timeoutMs);
                } else {
                    outcome.failure = Failure::TimedOut;
                    outcome.errorText = QStringLiteral("No data for %1 ms").arg(it->transfer.timeoutMs);
                }
                ended.push_back(std::move(outcome));
                it = queue->erase(it);
            }
        }
    }
    std::vector<Active*> expired;
    for (Active* t : active) {
        const qint64 deadline = t->lastActivity + t->transfer.timeoutMs;
        if (deadline <= now)
            expired.push_back(t);
        else
            consider(deadline);
    }
    nextIdleCheck = next;
    for (Active* t : expired)
        end(t, CURLE_OPERATION_TIMEDOUT, true);
}

void HttpTransferThread::Loop::end(Active* t, CURLcode code, bool timedOut)
{
    if (!timedOut && tryNextAddress(t, code))
        return;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    long osErrno = 0;
    curl_easy_getinfo(t->easy, CURLINFO_OS_ERRNO, &osErrno);

    Outcome outcome;
    outcome.id = t->transfer.id;
    if (timedOut || code == CURLE_OPERATION_TIMEDOUT) {
        outcome.failure = Failure::TimedOut;
        outcome.errorText = QStringLiteral("No data for %1 ms").arg(t->transfer.timeoutMs);
    } else if (t->tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        outcome.httpStatus = int(status);
        outcome.failure = Failure::TooLong;
        outcome.errorText = QStringLiteral("Reply longer than %1 bytes").arg(MaxReplyBytes);
    } else if (code != CURLE_OK) {
        // A status counts only with the head it opened: one cut off is no answer.
        outcome.httpStatus = t->headEnded ? int(status) : 0;
        outcome.failure = failureOf(code, osErrno, status);
        QString text = QString::fromLocal8Bit(t->error[0] ? t->error : curl_easy_strerror(code));
        if (osErrno != 0) {
            const QString reason = errnoText(osErrno);
            if (!text.contains(reason))
                text += QStringLiteral(" (%1)").arg(reason);
        }
        outcome.errorText = text;
    } else if (!t->headEnded) {
        // curl counts a close inside the headers as a reply; it is none, whatever its status line said.
        outcome.failure = Failure::Incomplete;
        outcome.errorText = QStringLiteral("Reply ended inside its headers");
    } else if (status >= 400) {
        outcome.httpStatus = int(status);
        outcome.failure = Failure::HttpStatus;
        outcome.errorText = QStringLiteral("Error transferring %1 - server replied: %2")
                                .arg(QString::fromUtf8(t->url), QString::fromLatin1(t->reason));
    } else {
        outcome.ok = true;
        outcome.httpStatus = int(status);
    }
    if (!t->transfer.decodeJson)
        outcome.body = std::exchange(t->reply, QByteArray()); // also what arrived before a failure
    else if (outcome.ok)
        outcome.json = jsonObjectOf(t->reply);
    ended.push_back(std::move(outcome));

    curl_multi_remove_handle(multi, t->easy);
    curl_slist_free_all(t->ownHeaders);
    t->ownHeaders = nullptr;
    curl_slist_free_all(t->resolve);
    t->resolve = nullptr;
    curl_slist_free_all(t->connectTo);
    t->connectTo = nullptr;
    Active* last = active.back();
    last->index = t->index;
    active[t->index] = last;
    active.pop_back();

    const QByteArray hostKey = t->transfer.host;
    t->transfer = Transfer();
    t->reply.resize(0); // keeps its room for the next reply
    t->reason.resize(0);
    const int keep = std::clamp(int(hosts.size()) * MaxConnectionsPerHost, kMinSpareHandles, kMaxSpareHandles);
    if (int(spare.size()) < keep) {
        spare.push_back(t);
    } else {
        curl_easy_cleanup(t->easy);
        curl_url_cleanup(t->parsedUrl);
        delete t;
    }
    auto host = hosts.find(hostKey);
    if (host != hosts.end()) {
        --host->running;
        pump(hostKey);
    }
}

void HttpTransferThread::Loop::publish()
{
    if (ended.empty())
        return;
    Kept copies{++round, {}};
    for (const Outcome& outcome : ended) {
        if (!outcome.json.isEmpty())
            copies.replies.push_back(outcome.json);
    }
    if (!copies.replies.empty())
        kept.push_back(std::move(copies));
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        notify = outbox.empty();
        if (outbox.empty())
            outbox.swap(ended);
        else
            std::move(ended.begin(), ended.end(), std::back_inserter(outbox));
        outboxRound = round;
    }
    ended.clear();
    if (notify && outcomesReady)
        outcomesReady();
}

void HttpTransferThread::Loop::releaseReported()
{
    const quint64 reported = reportedRound.load(std::memory_order_acquire);
    while (!kept.empty() && kept.front().round <= reported)
        kept.pop_front();
}

void HttpTransferThread::Loop::shutDown()
{
    kept.clear();
    for (Active* t : active) {
        curl_multi_remove_handle(multi, t->easy);
        spare.push_back(t);
    }
    active.clear();
    // The connections go with the multi handle; the easy handles after it, as curl asks.
    curl_multi_cleanup(multi);
    multi = nullptr;
    for (Active* t : spare) {
        curl_easy_cleanup(t->easy);
        curl_url_cleanup(t->parsedUrl);
        curl_slist_free_all(t->ownHeaders);
        curl_slist_free_all(t->resolve);
        curl_slist_free_all(t->connectTo);
        delete t;
    }
    spare.clear();
    for (curl_slist* list : std::as_const(headerLists))
        curl_slist_free_all(list);
    headerLists.clear();
}

int HttpTransferThread::Loop::onSocket(CURL*, curl_socket_t socket, int what, void* loopPointer, void*)
{
    auto* loop = static_cast<Loop*>(loopPointer);
    auto it = loop->watched.find(socket);
    if (what == CURL_POLL_REMOVE) {
        if (it != loop->watched.end())
            it->idle = true;
        return 0;
    }
    const quint32 events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
    if (it != loop->watched.end() && !it->idle && it->events == events)
        return 0;
    epoll_event event{};
    event.data.fd = socket;
    event.events = events;
    // The set may hold it still (idle) or no longer (closed by the kernel behind our back).
    if (it != loop->watched.end()) {
        if (epoll_ctl(loop->epollFd, EPOLL_CTL_MOD, socket, &event) != 0 && errno == ENOENT)
            epoll_ctl(loop->epollFd, EPOLL_CTL_ADD, socket, &event);
    } else if (epoll_ctl(loop->epollFd, EPOLL_CTL_ADD, socket, &event) != 0 && errno == EEXIST) {
        epoll_ctl(loop->epollFd, EPOLL_CTL_MOD, socket, &event);
    }
    loop->watched.insert(socket, Watched{events, false});
    return 0;
}

void HttpTransferThread::Loop::onIdleSocketEvent(int socket)
{
    // A kept-alive connection between transfers has news (most often its end): out of the set
    // until curl asks for it again, or it would report the same news at every wait.
    epoll_ctl(epollFd, EPOLL_CTL_DEL, socket, nullptr);
    watched.remove(socket);
}

int HttpTransferThread::Loop::onCloseSocket(void* loopPointer, curl_socket_t socket)
{
    // Closing takes it out of the epoll set.
    auto* loop = static_cast<Loop*>(loopPointer);
    loop->watched.remove(socket);
    if (loop->batch)
        loop->batch->closed(socket);
    return close(socket);
}

int HttpTransferThread::Loop::onTimer(CURLM*, long timeoutMs, void* loopPointer)
{
    auto* loop = static_cast<Loop*>(loopPointer);
    loop->curlDeadline = timeoutMs < 0 ? -1 : loop->clock.elapsed() + timeoutMs;
    return 0;
}

size_t HttpTransferThread::Loop::onBody(char* data, size_t size, size_t count, void* transferPointer)
{
    auto* t = static_cast<Active*>(transferPointer);
    const size_t length = size * count;
    t->lastActivity = t->loop->clock.elapsed();
    if (qint64(t->reply.size()) + qint64(length) > MaxReplyBytes) {
        t->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t->reply.append(data, qsizetype(length));
    return length;
}

size_t HttpTransferThread::Loop::onHeader(char* data, size_t size, size_t count, void* transferPointer)
{
    auto* t = static_cast<Active*>(transferPointer);
    const size_t length = size * count;
    t->lastActivity = t->loop->clock.elapsed();
    // The answer is there once the blank line ends its head; an interim head ("100 Continue")
    // before it does not count.
    if ((length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n'))
        t->headEnded = !t->interimHead;
    if (length > 5 && std::strncmp(data, "HTTP/", 5) == 0) {
        // "HTTP/1.1 404 Not Found\r\n": the text after the status code, read in place.
        const QByteArrayView line = QByteArrayView(data, qsizetype(length)).trimmed();
        const qsizetype firstSpace = line.indexOf(' ');
        const qsizetype secondSpace = firstSpace < 0 ? -1 : line.indexOf(' ', firstSpace + 1);
        t->headEnded = false;
        t->interimHead = firstSpace >= 0 && firstSpace + 1 < line.size() && line.at(firstSpace + 1) == '1';
        t->reason.resize(0);
        if (secondSpace >= 0)
            t->reason.append(line.sliced(secondSpace + 1));
    }
    return length;
}
