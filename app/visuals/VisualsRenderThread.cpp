/*
 * Runs the visuals' OpenGL work as jobs on one serial queue, whose thread owns the context while
 * frames are drawn. `make` builds the host on the calling thread, moves its context over, then
 * builds renderers, mirror and drawable in a queue job. `draw` queues a frame and keeps its
 * address in `drawing_` meanwhile, so that the renderers' callbacks can fetch its look. The
 * destructor goes the other way: objects first, then the context returns to the main thread, then
 * the host goes.
 */
#include "app/visuals/VisualsRenderThread.h"

#include "app/visuals/OutputMirror.h"
#include "app/visuals/VisualsDrawable.h"
#include "app/visuals/VisualsFailure.h"
#include "app/visuals/VisualsHost.h"

#include <QCoreApplication>
#include <QOpenGLFunctions_4_3_Core>
#include <QThread>

VisualsRenderThread::VisualsRenderThread(OutputMirror& mirror) : mirror_(mirror) {}

std::unique_ptr<VisualsRenderThread> VisualsRenderThread::make(const VisualsRendererFactory& renderers,
                                                               std::shared_ptr<LatestFrame> camera, OutputMirror& mirror) {
    // The constructor is private, which `std::make_unique` cannot reach.
    std::unique_ptr<VisualsRenderThread> made(new VisualsRenderThread(mirror));
    VisualsRenderThread& render = *made;
    // The surface belongs to the main thread; the context moves to the render thread, where it is
    // made current from now on.
    render.host_ = VisualsHost::make();
    // Qt moves a context to another thread only while it is not current, and only from the thread
    // it belongs to.
    render.host_->context().doneCurrent();
    QThread* renderThread = nullptr;
    render.queue_.sync([&] { renderThread = QThread::currentThread(); });
    render.host_->context().moveToThread(renderThread);
    // The callbacks refer to the heap object, whose address stays the same when `made` is
    // returned. A renderer that asks while it is being made gets a default look, as no frame is
    // being drawn yet.
    const VisualsLooks looks{[&render] { return render.look<TerrainSettings>(); }, [&render] { return render.look<LineFrame>(); },
                             [&render] { return render.look<UniverseFrame>(); }, std::move(camera)};
    QThread* mainThread = QThread::currentThread();
    try {
        render.queue_.sync([&] {
            VisualsHost& host = *render.host_;
            bool current = false;
            try {
                host.makeCurrent();
                current = true;
                for (const VisualsEffect visual : {VisualsEffect::terrain, VisualsEffect::lines, VisualsEffect::universe})
                    render.renderers_[visual.value] = renderers(visual, host, looks);
                mirror.prepare(host);
            } catch (...) {
                // Their objects go with the context still current.
                render.renderers_ = {};
                if (current) mirror.release(host);
                host.context().doneCurrent();
                host.context().moveToThread(mainThread);
                throw;
            }
            render.drawable_ = std::make_unique<VisualsDrawable>();
        });
    } catch (...) {
        // `drawable_` is set last and is still null here, so the destructor of `made` returns at
        // once and leaves the host to this reset.
        render.host_.reset();
        throw;
    }
    return made;
}

VisualsRenderThread::~VisualsRenderThread() {
    if (!drawable_) return;  // not made: nothing is left
    QThread* mainThread = QThread::currentThread();
    queue_.sync([&] {
        VisualsHost& host = *host_;
        try {
            host.makeCurrent();
        } catch (const VisualsFailure&) {
            // The objects go with the context.
        }
        renderers_ = {};
        drawable_->release(host.gl());
        mirror_.release(host);
        host.context().doneCurrent();
        // The surface is the main thread's, and the context goes with it.
        host.context().moveToThread(mainThread);
    });
    host_.reset();
}

template <typename Value>
Value VisualsRenderThread::look() const {
    // A renderer asks for its own visual's look, which is the frame's.
    if (drawing_)
        if (const Value* value = std::get_if<Value>(&drawing_->look)) return *value;
    return Value();
}

void VisualsRenderThread::draw(Frame frame, std::function<void(std::optional<std::string> failure)> done) {
    queue_.async([this, frame = std::move(frame), done = std::move(done)] {
        std::optional<std::string> failure;
        try {
            drawOnThread(frame);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // `frame` dies with this job, so the pointer to it is cleared before `done`, after a
        // failure too.
        drawing_ = nullptr;
        done(std::move(failure));
    });
}

void VisualsRenderThread::drawOnThread(const Frame& frame) {
    drawing_ = &frame;
    host_->makeCurrent();
    QOpenGLFunctions_4_3_Core& gl = host_->gl();
    drawable_->prepare(gl, frame.pixels);
    // Off has no renderer, nor has a visual for which the factory returned null; both give a black
    // frame.
    if (VisualsRenderer* shown = renderers_[frame.effect.value].get()) {
        shown->draw(*host_, *drawable_, frame.hostTime);
    } else {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, drawable_->framebuffer());
        gl.glViewport(0, 0, drawable_->size().width(), drawable_->size().height());
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Runs after either branch, so a black frame reaches the mirror as well.
    mirror_.copy(*host_, *drawable_, frame.previewPixels);
    drawable_->finish(gl);
}
