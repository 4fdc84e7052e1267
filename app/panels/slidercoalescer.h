#pragma once

// The one pending slider command of a panel (video, colour): each move replaces it and
// restarts a single-shot timer, and once the sliders have rested for the delay it goes out, to
// the camera it was made for, whichever camera is current by then. While a slider is held down
// or its command still waits, state does not move it. GUI thread only; owned by its panel;
// sends only through the function it is given.

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class QAbstractSlider;
class QTimer;

class SliderCoalescer : public QObject
{
    Q_OBJECT
public:
    struct Command {
        QString cameraId;
        QString endpoint;
        QJsonObject body;
    };
    using Sender = std::function<void(const Command& command)>;

    SliderCoalescer(int delayMs, Sender send, QObject* parent = nullptr);

    // Replaces whatever was pending, for any endpoint, and restarts the timer.
    void park(const Command& command);
    // Sends the pending command now, if there is one.
    void flush();
    bool isPending() const { return !m_pending.endpoint.isEmpty(); }
    const Command& pending() const { return m_pending; }

    // Whether the operator has this control: the slider is held down, or the pending command
    // is the camera's and carries the key at the endpoint.
    bool holds(const QAbstractSlider* slider, const QString& cameraId, const QString& endpoint,
               const QString& key) const;
    // Moves the slider to a camera value unless the operator has it; false when it stayed.
    bool follow(QAbstractSlider* slider, int value, const QString& cameraId, const QString& endpoint,
                const QString& key) const;

private:
    QTimer* sliderTimer = nullptr;
    Command m_pending;
    Sender m_send;
};
