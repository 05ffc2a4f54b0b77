#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

// One vertical head line laid over the timeline canvas: the playhead, the monitor head or a
// queued jump of either. Moving a head moves only this small view, never redraws the set.
// It is created hidden, never takes mouse clicks (they fall through to the canvas) and draws
// its line centred on its own horizontal middle. Main thread only.
class HeadView : public QWidget {
public:
    enum class Style { head, pending };

    HeadView(Style style, const QColor& color, QWidget* parent);

    Style style() const { return style_; }
    QColor color() const { return color_; }
    // A new colour redraws the view only when it differs.
    void setColor(const QColor& color);

    // Places the view at a frame in the parent's points; x may be fractional, and the line
    // stays centred on the frame's exact middle.
    void setFrame(const QRectF& frame);
    QRectF frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Draws the head line centred on the frame's middle.
    void draw(QPainter& painter);

private:
    Style style_;
    QColor color_;
    QRectF frame_;
};
