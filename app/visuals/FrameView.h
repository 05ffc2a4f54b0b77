#pragma once

#include <QOpenGLWidget>
#include <qopengl.h>

#include <memory>

class QOpenGLFunctions_4_3_Core;
class QOpenGLShaderProgram;
class SharedTexture;

// A view that shows the newest frame the visuals drew in their own context (`SharedTexture`),
// stretched over the whole view, black while it has none; it never waits for a frame being drawn. Its context shares the visuals' objects
// (Qt::AA_ShareOpenGLContexts). The output window's scene view and the preview are such views.
// Main thread.
class FrameView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit FrameView(QWidget* parent = nullptr);
    ~FrameView() override;

    // The frame shown from the next paint on; null shows black. The frame must outlive the
    // view or be replaced first.
    void setFrame(SharedTexture* frame);
    SharedTexture* frame() const { return frame_; }

    // The view's size in device pixels.
    QSize pixelSize() const;

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void releaseGL();

    SharedTexture* frame_ = nullptr;
    QOpenGLFunctions_4_3_Core* gl_ = nullptr;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    GLuint vertexArray_ = 0;
};
