/*
 * Measures the CPU time that one client thread spends per bare TCP exchange over loopback. A
 * listening socket is opened per camera and handed to its own serve thread; the calling thread
 * then connects its sockets and drives bursts of fixed-size requests and replies through a single
 * epoll loop. A serve thread ends once its connections have closed, so the client closes its
 * sockets before it joins the threads. The clock reads the calling thread alone, which keeps the
 * servers' work out of the result.
 */
#include "bench/manager/socketfloor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kRequestBytes = 150; // "GET /control/api/v1/... HTTP/1.1" with curl's headers
constexpr int kReplyBytes = 400;   // status line, headers and a small JSON object

// Counts the calling thread's CPU time, so time asleep in epoll_wait or nanosleep is left out. For
// example, 2 s and 500000 ns give 2000500.
double threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

sockaddr_in cameraAddress(int camera)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    address.sin_addr.s_addr = htonl(0x7f00000a + uint32_t(camera)); // 127.0.0.10 + camera
    return address;
}

// Answers every request on its connections until they close.
void serve(int listener, int connections)
{
    const int one = 1;
    const int poller = epoll_create1(0);
    // The count has to match what the client opens per camera, because accept blocks until that
    // many connections have come.
    for (int i = 0; i < connections; ++i) {
        const int connection = accept(listener, nullptr, nullptr);
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = connection;
        epoll_ctl(poller, EPOLL_CTL_ADD, connection, &event);
    }
    char buffer[4096];
    char reply[kReplyBytes];
    std::memset(reply, 'x', sizeof reply);
    epoll_event events[64];
    for (int open = connections; open > 0;) {
        const int count = epoll_wait(poller, events, 64, -1);
        for (int i = 0; i < count; ++i) {
            const int connection = events[i].data.fd;
            // One recv stands for one request: the client sends its 150 bytes in one call and
            // waits for the full reply before it sends again on that connection. Zero means that
            // the client has closed.
            if (recv(connection, buffer, sizeof buffer, 0) <= 0) {
                close(connection);
                --open;
                continue;
            }
            [[maybe_unused]] const ssize_t sent = send(connection, reply, sizeof reply, 0);
        }
    }
    close(poller);
}

} // namespace

// connectionsPerCamera is used as a divisor and has to be at least 1.
double socketFloorMicroseconds(int cameras, int connectionsPerCamera, int exchangesPerCamera, int rounds)
{
    const int one = 1;
    std::vector<int> listeners;
    for (int camera = 0; camera < cameras; ++camera) {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const sockaddr_in address = cameraAddress(camera);
        // No server thread has started yet, so a failure here only has sockets to close.
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || listen(listener, connectionsPerCamera) != 0) {
            close(listener);
            for (int open : listeners)
                close(open);
            return -1;
        }
        listeners.push_back(listener);
    }
    std::vector<std::thread> servers;
    for (int listener : listeners)
        servers.emplace_back(serve, listener, connectionsPerCamera);

    const int total = cameras * connectionsPerCamera;
    const int poller = epoll_create1(0);
    std::vector<int> connections(size_t(total), -1);
    for (int i = 0; i < total; ++i) {
        connections[size_t(i)] = socket(AF_INET, SOCK_STREAM, 0);
        // Consecutive indices share a camera: with 2 connections per camera, i = 5 belongs to
        // camera 2 at 127.0.0.12.
        const sockaddr_in address = cameraAddress(i / connectionsPerCamera);
        connect(connections[size_t(i)], reinterpret_cast<const sockaddr*>(&address), sizeof address);
        setsockopt(connections[size_t(i)], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Set after connect, which therefore still blocks until the connection stands.
        fcntl(connections[size_t(i)], F_SETFL, O_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        // The index, not the descriptor, comes back with the event, since it also selects the
        // entries in left and received.
        event.data.u32 = uint32_t(i);
        epoll_ctl(poller, EPOLL_CTL_ADD, connections[size_t(i)], &event);
    }

    char request[kRequestBytes];
    std::memset(request, 'q', sizeof request);
    char buffer[4096];
    // Integer division with a floor of one: 10 exchanges over 4 connections give 2 each, and 3
    // over 4 give 1 each.
    const int perConnection = std::max(1, exchangesPerCamera / connectionsPerCamera);
    long exchanges = 0;
    const double before = threadCpuUs();
    for (int round = 0; round < rounds; ++round) {
        // A poll burst: every connection of every camera busy until its share is answered.
        std::vector<int> left(size_t(total), perConnection);
        std::vector<int> received(size_t(total), 0);
        for (int connection : connections)
            [[maybe_unused]] const ssize_t sent = send(connection, request, sizeof request, 0);
        epoll_event events[64];
        for (int busy = total; busy > 0;) {
            const int count = epoll_wait(poller, events, 64, -1);
            for (int k = 0; k < count; ++k) {
                const size_t i = events[k].data.u32;
                const ssize_t got = recv(connections[i], buffer, sizeof buffer, 0);
                if (got <= 0)
                    continue;
                // TCP may split a reply, so bytes add up until 400 are there; pieces of 250 and
                // 150 make one exchange.
                received[i] += int(got);
                if (received[i] < kReplyBytes)
                    continue;
                received[i] = 0;
                ++exchanges;
                if (--left[i] > 0) [[maybe_unused]]
                    const ssize_t sent = send(connections[i], request, sizeof request, 0);
                else
                    --busy;
            }
        }
        // Between bursts the servers fall asleep, as the cameras' threads do between polls.
        const timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    const double spent = threadCpuUs() - before;

    for (int connection : connections)
        close(connection);
    for (std::thread& server : servers)
        server.join();
    for (int listener : listeners)
        close(listener);
    close(poller);
    // With zero rounds nothing was exchanged and the result is 0.0, distinct from the -1 of a
    // failed bind or listen.
    return exchanges > 0 ? spent / double(exchanges) : 0.0;
}
