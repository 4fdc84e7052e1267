#include "app/wheelguard.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QScrollBar>
#include <QSpinBox>

WheelGuard::WheelGuard(QObject* parent) : QObject(parent) {}

bool WheelGuard::guards(const QObject* object)
{
    if (qobject_cast<const QScrollBar*>(object))
        return false;
    return qobject_cast<const QComboBox*>(object) || qobject_cast<const QSpinBox*>(object)
           || qobject_cast<const QDoubleSpinBox*>(object) || qobject_cast<const QAbstractSlider*>(object);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && guards(watched)) {
        // Consumed for the control, but left unaccepted: QApplication then offers the same
        // wheel to the parent widgets in turn.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
