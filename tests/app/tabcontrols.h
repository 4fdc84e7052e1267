#pragma once

// What a value tab offers a person and what it shows, for the window tests: the controls one
// could work (buttons, switches, choices, sliders, spin boxes), which of them are enabled, and
// every named control's and value display's look as one line each. Test thread only.

#include "tests/app/panels/panelfixture.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

namespace TabControls {

// The scroll area's bars move the page, not the camera: they stay usable.
inline bool isControl(const QWidget* widget)
{
    if (qobject_cast<const QScrollBar*>(widget))
        return false;
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget)
           || qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// The names of the tab's enabled controls (a control without a name counts as "?").
inline QStringList enabled(const QWidget* panel)
{
    QStringList names;
    for (const QWidget* widget : panel->findChildren<QWidget*>()) {
        if (isControl(widget) && widget->isEnabled())
            names << (widget->objectName().isEmpty() ? QStringLiteral("?") : widget->objectName());
    }
    return names;
}

inline int controlCount(const QWidget* panel)
{
    int n = 0;
    for (const QWidget* widget : panel->findChildren<QWidget*>())
        n += isControl(widget) ? 1 : 0;
    return n;
}

// "name=shown" for every named control, value display and label of the tab, in widget order.
inline QStringList look(const QWidget* panel)
{
    QStringList lines;
    for (const QWidget* widget : panel->findChildren<QWidget*>()) {
        if (widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (isControl(widget) || qobject_cast<const InstValue*>(widget) || qobject_cast<const QLabel*>(widget)
            || qobject_cast<const InstChip*>(widget))
            lines << widget->objectName() + QLatin1Char('=') + PanelTest::shown(widget);
    }
    return lines;
}

// The lines of `look` that differ from `other`'s.
inline QStringList differences(const QStringList& look, const QStringList& other)
{
    QStringList out;
    for (const QString& line : look) {
        if (!other.contains(line))
            out << line;
    }
    return out;
}

} // namespace TabControls
