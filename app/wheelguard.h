#pragma once

#include <QObject>

// Keeps the wheel from changing value controls (combo boxes, spin boxes, sliders, dials)
// that the pointer merely passes over. The wheel goes on to the control's parents through
// Qt's own propagation, so scroll areas, tables and lists around them still scroll.
// Scroll bars are left alone.
class WheelGuard : public QObject
{
    Q_OBJECT
public:
    explicit WheelGuard(QObject* parent = nullptr);

    static bool guards(const QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
