/*
 * Turns mouse input on a view into moves and resizes of its window. `resizeEdges` decides for both
 * the press and the cursor, so the cursor's shape agrees with what a press would do. The drag
 * itself is handed to the window system.
 */
#include "app/visuals/SceneView.h"

#include <QMouseEvent>
#include <QWindow>

SceneView::SceneView(QWidget* parent) : FrameView(parent) {
    // The cursor shows where a press resizes.
    setMouseTracking(true);
}

Qt::Edges SceneView::resizeEdges(QPoint point, QSize size) {
    // Both sides are `resizeMargin` pixels deep: at a width of 800, x from 0 to 5 is the left edge
    // and 794 to 799 the right.
    Qt::Edges edges;
    if (point.x() < resizeMargin) edges |= Qt::LeftEdge;
    if (point.x() >= size.width() - resizeMargin) edges |= Qt::RightEdge;
    if (point.y() < resizeMargin) edges |= Qt::TopEdge;
    if (point.y() >= size.height() - resizeMargin) edges |= Qt::BottomEdge;
    return edges;
}

bool SceneView::resizable() const { return !window()->isFullScreen(); }

void SceneView::mousePressEvent(QMouseEvent* event) {
    // Null until the window has a native handle; the press then goes to the base class.
    QWindow* handle = window()->windowHandle();
    if (event->button() == Qt::LeftButton && handle) {
        const Qt::Edges edges = resizable() ? resizeEdges(event->position().toPoint(), size()) : Qt::Edges();
        if (edges) handle->startSystemResize(edges);
        else handle->startSystemMove();
        event->accept();
        return;
    }
    FrameView::mousePressEvent(event);
}

void SceneView::mouseMoveEvent(QMouseEvent* event) {
    const Qt::Edges edges = resizable() ? resizeEdges(event->position().toPoint(), size()) : Qt::Edges();
    const bool across = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool along = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (across && along) {
        // The top left and bottom right corners share the diagonal that falls to the right, the
        // other two the one that rises.
        const bool falling = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    } else if (across) {
        setCursor(Qt::SizeHorCursor);
    } else if (along) {
        setCursor(Qt::SizeVerCursor);
    } else {
        unsetCursor();
    }
    FrameView::mouseMoveEvent(event);
}

void SceneView::resizeEvent(QResizeEvent* event) {
    FrameView::resizeEvent(event);
    emit resized();
}
