#include "app/visuals/SceneView.h"

#include <QMouseEvent>
#include <QWindow>

void SceneView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    FrameView::mousePressEvent(event);
}

void SceneView::resizeEvent(QResizeEvent* event) {
    FrameView::resizeEvent(event);
    emit resized();
}
