#pragma once

#include "app/visuals/FrameView.h"

// The view of the output window and the full-screen window: shows the visuals' drawable; a drag
// on the picture moves its window, and, in the output window, which has no frame, a drag at an
// edge or a corner resizes it. Made anew for each output window. Main thread.
class SceneView : public FrameView {
    Q_OBJECT
public:
    // How far from the window's edge a press resizes it instead of moving it (points).
    static constexpr int resizeMargin = 6;

    explicit SceneView(QWidget* parent = nullptr);

    // The window edges a press at `point` of a view of `size` takes along: those within
    // `resizeMargin` of it (two at a corner); none in the middle.
    static Qt::Edges resizeEdges(QPoint point, QSize size);

Q_SIGNALS:
    // The view took a new size (points).
    void resized();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Whether the edges resize the window: not the full-screen one.
    bool resizable() const;
};
