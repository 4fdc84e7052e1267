#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class CameraList;
class OscSender;

// Intervals the OSC state output waits on; the default is the program's.
struct OscStateOutputTiming {
    int gatherMs = 150; // changes within this interval go out together
};

// Sends the cameras' state to the desk over OSC, gathered: the cameras whose state changed
// within one gather interval are each sent once when it ends, however often they changed.
// Made and owned by the main window; GUI thread only. Gathers nothing while OSC output is
// off, and sends nothing for a camera that left the list or while output went off meanwhile.
// Never owns the camera list or the sender.
class OscStateOutput : public QObject
{
    Q_OBJECT
public:
    using Timing = OscStateOutputTiming;

    OscStateOutput(CameraList* cameras, OscSender* sender, QObject* parent = nullptr, const Timing& timing = Timing());

    // A camera's state changed: gather it for the next send.
    void gather(const QString& id);

    const QSet<QString>& pendingIds() const { return pendingOscIds; }
    bool isFlushPending() const { return oscFlushPending; }

private:
    void flushOscState();

    CameraList* m_cameras = nullptr;
    OscSender* m_sender = nullptr;
    const Timing m_timing;
    QSet<QString> pendingOscIds;  // camera ids whose state waits to be sent
    bool oscFlushPending = false; // a flush is scheduled
};
