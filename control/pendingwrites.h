#pragma once

#include "camera/camera.h"
#include "camera/cameralist.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

// The writes a bridge has sent to each camera that the camera has not answered yet, counted by
// camera address. Owned by value by its PendingWrites; GUI thread only. It sees no network: its
// owner counts every write it sends (take) and every write answer it hears (release).
class UnansweredWrites
{
public:
    // Counts one more write to ip and returns true, unless ip already has limit writes
    // unanswered (then false, nothing counted). A camera that never answers holds its writes
    // back for expiryMs after the last send at most; then its count starts again from zero.
    bool take(const QString& ip, int limit, int expiryMs);
    // A write to ip was answered, well or not.
    void release(const QString& ip);
    int count(const QString& ip) const;

private:
    struct InFlight {
        int count = 0;
        QElapsedTimer since; // the last send
    };

    QHash<QString, InFlight> m_byIp;
};

// The camera commands a control desk has asked for and that are not sent yet: the pending table
// of the OSC and the MIDI bridge. One slot per key (the owner builds it from the camera id, the
// endpoint and the JSON keys) holds the newest command; flush hands the slots to the owner's
// sender in the order of their latest update, and holds a camera's commands back, in that order,
// while the camera has maxInFlightPerCamera of the owner's writes unanswered, so a desk faster
// than its camera never queues writes without bound and the newest value still goes out.
//
// Command is the owner's command record; it has a QString `cameraId`. Owned by value by its
// bridge; GUI thread only. It never sends by itself: the owner's flush timer calls flush, and the
// owner passes every CameraApi::putFinished on to writeFinished.
template <class Command>
class PendingWrites
{
public:
    // Replaces an unsent command under the same key; either way it becomes the newest update.
    void insert(const QString& key, const Command& command) { m_slots.emplace(key, Slot{command, ++m_sequence}); }
    void insert(const QString& key, Command&& command) { m_slots.emplace(key, Slot{std::move(command), ++m_sequence}); }

    bool isEmpty() const { return m_slots.isEmpty(); }
    qsizetype size() const { return m_slots.size(); }

    // An answer to a write to the camera at cameraIp. Answers to other writers' writes count
    // too; that only lets the owner send a little early.
    void writeFinished(const QString& cameraIp) { m_unanswered.release(cameraIp); }
    int unanswered(const QString& cameraIp) const { return m_unanswered.count(cameraIp); }

    // Calls send (const Command&) for every command that may go now, oldest update first, and
    // removes it. A command whose camera is not saved is dropped; a camera with
    // maxInFlightPerCamera writes unanswered keeps the rest of its commands for a later flush.
    template <class Send>
    void flush(CameraList* cameras, int maxInFlightPerCamera, int inFlightExpiryMs, Send&& send)
    {
        if (m_slots.isEmpty())
            return;
        // In the order of their latest update, so that "stop" then "start" reach a camera as sent.
        std::vector<std::pair<quint64, QString>> order;
        order.reserve(std::size_t(m_slots.size()));
        for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it)
            order.emplace_back(it->sequence, it.key());
        std::sort(order.begin(), order.end());

        QSet<QString> held; // cameras with too many writes unanswered: the rest waits, in order
        for (const auto& entry : order) {
            const auto it = m_slots.find(entry.second);
            if (it == m_slots.end())
                continue;
            const Camera* camera = cameras->camera(it->command.cameraId);
            if (!camera) {
                m_slots.erase(it);
                continue;
            }
            if (held.contains(camera->id))
                continue;
            if (!m_unanswered.take(camera->ip, maxInFlightPerCamera, inFlightExpiryMs)) {
                held.insert(camera->id);
                continue;
            }
            const Command command = std::move(it->command);
            m_slots.erase(it);
            send(command);
        }
    }

private:
    struct Slot {
        Command command;
        quint64 sequence = 0; // when it was last updated
    };

    QHash<QString, Slot> m_slots;
    UnansweredWrites m_unanswered;
    quint64 m_sequence = 0;
};
