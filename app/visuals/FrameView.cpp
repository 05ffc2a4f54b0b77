/*
 * Draws a texture rendered in another context over the whole widget with one triangle.
 * initializeGL builds the shader program and vertex array for the widget's current context,
 * paintGL clears to black and then draws the frame if there is one, and releaseGL drops the
 * objects before their context goes. A null gl_ or program_ means that setup did not succeed, and
 * painting then ends after the clear.
 */
#include "app/visuals/FrameView.h"

#include "app/visuals/SharedTexture.h"
#include "app/visuals/VisualsFailure.h"
#include "app/visuals/VisualsHost.h"
#include "app/visuals/VisualsShaders.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_4_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>
#include <QtDebug>

#include <cmath>

FrameView::FrameView(QWidget* parent) : QOpenGLWidget(parent) {
    setFormat(VisualsHost::format());
    // paintGL clears the whole view, so Qt need not paint a background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

FrameView::~FrameView() {
    // Without gl_ there is nothing to delete. Otherwise the context must be current, and the base
    // class still has it at this point.
    if (!gl_) return;
    makeCurrent();
    releaseGL();
    doneCurrent();
}

void FrameView::setFrame(SharedTexture* frame) {
    frame_ = frame;
    update();
}

QSize FrameView::pixelSize() const {
    const qreal ratio = devicePixelRatioF();
    // Rounded to the nearest pixel: a width of 401 at a ratio of 1.5 is 601.5 and gives 602.
    return {int(std::lround(width() * ratio)), int(std::lround(height() * ratio))};
}

void FrameView::initializeGL() {
    // Qt calls this again for a new context, so what an earlier setup left is dropped first.
    releaseGL();
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || context->format().version() < qMakePair(4, 3)) return;
    gl_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_4_3_Core>(context);
    if (!gl_) return;
    try {
        program_ = VisualsShaders::program(QStringLiteral("screen.vert"), QStringLiteral("present.frag"));
    } catch (const VisualsFailure& failure) {
        qWarning("%s", failure.what());
        // program_ stays null, so the view remains black rather than passing the exception on to
        // Qt.
        return;
    }
    gl_->glGenVertexArrays(1, &vertexArray_);
    // A context made anew (the view moved to another window) loses our objects.
    connect(context, &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        releaseGL();
        doneCurrent();
    });
}

void FrameView::releaseGL() {
    program_.reset();
    if (gl_ && vertexArray_) gl_->glDeleteVertexArrays(1, &vertexArray_);
    vertexArray_ = 0;
    // The context owns the function table, so the pointer is only forgotten.
    gl_ = nullptr;
}

void FrameView::paintGL() {
    // These functions come with any context, so the view can be cleared even where version 4.3 is
    // not available.
    QOpenGLFunctions* plain = context()->functions();
    plain->glClearColor(0, 0, 0, 1);
    plain->glClear(GL_COLOR_BUFFER_BIT);
    if (!gl_ || !program_ || !frame_) return;
    const GLuint texture = frame_->beginRead();
    // A texture of 0 means there is nothing to read, and endRead is not called for it.
    if (!texture) return;
    const QSize pixels = pixelSize();
    gl_->glViewport(0, 0, pixels.width(), pixels.height());
    gl_->glDisable(GL_BLEND);
    program_->bind();
    program_->setUniformValue("frame", 0);
    gl_->glActiveTexture(GL_TEXTURE0);
    gl_->glBindTexture(GL_TEXTURE_2D, texture);
    gl_->glBindVertexArray(vertexArray_);
    // No vertex buffer is bound: the vertex shader has only the vertex number to work from. The
    // core profile still needs a vertex array bound to draw.
    gl_->glDrawArrays(GL_TRIANGLES, 0, 3);
    gl_->glBindVertexArray(0);
    gl_->glBindTexture(GL_TEXTURE_2D, 0);
    program_->release();
    frame_->endRead(*gl_);
}
