#pragma once

// Small painting helpers shared by the kit's self-painting widgets.

#include <QColor>
#include <QPen>

namespace InstPaint {

// The colour with its own alpha scaled, so translucent tokens stay translucent.
inline QColor withAlpha(QColor color, double factor)
{
    color.setAlphaF(float(double(color.alphaF()) * factor));
    return color;
}

// A solid outline pen; square caps and bevel joins unless told otherwise.
inline QPen outlinePen(const QColor& color, double width = 1.0, Qt::PenCapStyle cap = Qt::SquareCap)
{
    return QPen(color, width, Qt::SolidLine, cap, Qt::BevelJoin);
}

} // namespace InstPaint
