#pragma once

#include "camera/hostresolver.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Runs the REST client's HTTP transfers on one thread of its own, with libcurl's multi
// interface: keep-alive connections, at most MaxConnectionsPerHost transfers at a time per
// camera address and MaxWaitingPerHost of each kind waiting, urgent transfers (writes) before a
// host's queued ones, a transfer abandoned when no data moved for its interval, replies cut off
// at MaxReplyBytes, JSON replies decoded there. A host given by name is looked up by a
// HostResolver of the thread's own and curl is handed one address at a time, the next when a
// connect fails, so that no look-up ever holds up the thread (curl's own resolver would, while a
// timed-out transfer is ended) and every address is tried within the transfer's time-out.
//
// Owned by CameraApi on the GUI thread, which is the only caller of submit, takeOutcomes and the
// destructor. The thread touches nothing of its owner: outcomes wait in a queue, and when the
// queue stops being empty it calls outcomesReady once (on the network thread) to say so. The
// destructor stops and joins the thread and drops every transfer still running, unreported; it
// never waits for a look-up, whose worker finishes on its own and touches nothing freed.
// Nothing here checks addresses: the owner submits only URLs it built from an accepted host.
class HttpTransferThread
{
public:
    // A reply longer than this fails; the cameras' largest replies are a few KB.
    static constexpr qint64 MaxReplyBytes = 1024 * 1024;
    static constexpr int MaxConnectionsPerHost = 6;
    // Transfers a host keeps waiting for a connection or a look-up, reads and writes each; past
    // it the oldest of the kind gives way (fails at once), so the newest still goes out.
    static constexpr int MaxWaitingPerHost = 256;

    struct Transfer {
        quint64 id = 0;
        QByteArray host;         // the camera's address: connections and queues are per host
        QByteArray urlBase;      // "http://host/api-root/", the same for all of a host's transfers
        QString path;            // after urlBase; encoded here where it needs it, as a browser would
        QByteArray method;       // "GET", "PUT", "POST", "DELETE" or another verb
        QByteArray body;         // sent when sendBody
        bool sendBody = false;   // with Content-Length, also when the body is empty
        QByteArray contentType;  // empty: no Content-Type header
        QByteArray disposition;  // empty: no Content-Disposition header
        int timeoutMs = 5000;    // abandoned after this long without data moving
        bool urgent = false;     // sent before the host's queued transfers that are not
        bool decodeJson = false; // the reply becomes `json` instead of `body`
    };

    // Why a transfer failed.
    enum class Failure {
        None,
        HttpStatus,      // the camera answered 400 or above: the status says it
        TimedOut,        // no data moved for the transfer's interval
        TooLong,         // the reply passed MaxReplyBytes
        Refused,         // the connection was refused
        Unreachable,     // no route to the camera
        NameNotResolved, // the camera's name has no address
        Incomplete,      // an answer began but did not end well
        NoAnswer,        // anything else before an answer
        InvalidAddress,  // the owner's: an address not accepted, nothing sent
    };

    struct Outcome {
        quint64 id = 0;
        bool ok = false;    // an HTTP answer below 400, received whole
        int httpStatus = 0; // the answer's status; 0 when no HTTP answer came
        Failure failure = Failure::None;
        QString errorText; // why it failed; empty when ok
        QByteArray body;   // what arrived, up to MaxReplyBytes (empty when decodeJson)
        QJsonObject json;  // decodeJson and ok: the object, an array as {"items": array}, else empty
    };

    explicit HttpTransferThread(std::function<void()> outcomesReady, const HostResolver::Timing& lookupTiming = {});
    ~HttpTransferThread();
    HttpTransferThread(const HttpTransferThread&) = delete;
    HttpTransferThread& operator=(const HttpTransferThread&) = delete;

    void submit(Transfer transfer);
    // Every outcome since the last call, in the order the transfers ended.
    std::vector<Outcome> takeOutcomes();
    // The outcomes taken so far have been reported: the thread lets go of its copies of their
    // decoded replies, so that they are freed where they were made.
    void outcomesReported();

    // Only tokens may stand as an HTTP method: nothing that could end the request line.
    static bool isAcceptableMethod(const QByteArray& method);

private:
    struct Loop;
    std::unique_ptr<Loop> m_loop;
};
