#pragma once

#include "app/visuals/VisualsDrawable.h"
#include "app/visuals/VisualsFailure.h"
#include "app/visuals/VisualsHost.h"
#include "app/visuals/VisualsRenderer.h"

#include <QColor>
#include <QImage>
#include <QOpenGLFunctions_4_3_Core>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VisualsTest {

// The test pattern: four quadrants of the frame as the viewer sees it.
inline const QColor topLeftColor{255, 0, 0};
inline const QColor topRightColor{0, 255, 0};
inline const QColor bottomLeftColor{0, 0, 255};
inline const QColor bottomRightColor{255, 255, 255};

// Whether `image` shows the test pattern: each quadrant's centre has its colour (within a
// scaler's rounding).
inline bool showsPattern(const QImage& image) {
    const auto near = [&](int x, int y, const QColor& color) {
        const QColor pixel = image.pixelColor(x, y);
        return std::abs(pixel.red() - color.red()) <= 8 && std::abs(pixel.green() - color.green()) <= 8 &&
               std::abs(pixel.blue() - color.blue()) <= 8;
    };
    const int w = image.width();
    const int h = image.height();
    return w > 1 && h > 1 && near(w / 4, h / 4, topLeftColor) && near(3 * w / 4, h / 4, topRightColor) &&
           near(w / 4, 3 * h / 4, bottomLeftColor) && near(3 * w / 4, 3 * h / 4, bottomRightColor);
}

// What the renderers of one controller did, on the thread that draws; the test reads and
// steers it from the main thread.
class RendererRecord {
public:
    // In the order they were made.
    std::vector<VisualsEffect> made() const {
        std::lock_guard hold(lock_);
        return made_;
    }
    // One entry per frame.
    std::vector<VisualsEffect> drawn() const {
        std::lock_guard hold(lock_);
        return drawn_;
    }
    std::size_t drawnCount() const {
        std::lock_guard hold(lock_);
        return drawn_.size();
    }
    // Thrown by the factory while set.
    void failMaking(std::optional<std::string> message) {
        std::lock_guard hold(lock_);
        failMaking_ = std::move(message);
    }
    // Thrown by every draw while set.
    void failDrawing(std::optional<std::string> message) {
        std::lock_guard hold(lock_);
        failDrawing_ = std::move(message);
    }

    void making(VisualsEffect visual) {
        std::lock_guard hold(lock_);
        if (failMaking_) throw VisualsFailure(*failMaking_);
        made_.push_back(visual);
    }
    void drawing(VisualsEffect visual) {
        std::lock_guard hold(lock_);
        if (failDrawing_) throw VisualsFailure(*failDrawing_);
        drawn_.push_back(visual);
    }

private:
    mutable std::mutex lock_;
    std::vector<VisualsEffect> made_;
    std::vector<VisualsEffect> drawn_;
    std::optional<std::string> failMaking_;
    std::optional<std::string> failDrawing_;
};

// Draws the test pattern after asking the controller for its visual's look, as a real
// renderer does.
class TestPatternRenderer : public VisualsRenderer {
public:
    TestPatternRenderer(VisualsEffect visual, VisualsLooks looks, std::shared_ptr<RendererRecord> record)
        : visual_(visual), looks_(std::move(looks)), record_(std::move(record)) {}

    void draw(VisualsHost& host, VisualsDrawable& drawable, double) override {
        if (visual_ == VisualsEffect::terrain) looks_.terrain();
        if (visual_ == VisualsEffect::lines) looks_.lines();
        if (visual_ == VisualsEffect::universe) looks_.universe();
        record_->drawing(visual_);
        QOpenGLFunctions_4_3_Core& gl = host.gl();
        const int w = drawable.size().width();
        const int h = drawable.size().height();
        gl.glBindFramebuffer(GL_FRAMEBUFFER, drawable.framebuffer());
        gl.glViewport(0, 0, w, h);
        gl.glEnable(GL_SCISSOR_TEST);
        // OpenGL's rows count from the bottom.
        fill(gl, 0, h / 2, w / 2, h - h / 2, topLeftColor);
        fill(gl, w / 2, h / 2, w - w / 2, h - h / 2, topRightColor);
        fill(gl, 0, 0, w / 2, h / 2, bottomLeftColor);
        fill(gl, w / 2, 0, w - w / 2, h / 2, bottomRightColor);
        gl.glDisable(GL_SCISSOR_TEST);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    static VisualsRendererFactory factory(std::shared_ptr<RendererRecord> record) {
        return [record](VisualsEffect visual, VisualsHost&, const VisualsLooks& looks) -> std::unique_ptr<VisualsRenderer> {
            record->making(visual);
            return std::make_unique<TestPatternRenderer>(visual, looks, record);
        };
    }

private:
    static void fill(QOpenGLFunctions_4_3_Core& gl, int x, int y, int w, int h, const QColor& color) {
        gl.glScissor(x, y, w, h);
        gl.glClearColor(color.redF(), color.greenF(), color.blueF(), 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }

    VisualsEffect visual_;
    VisualsLooks looks_;
    std::shared_ptr<RendererRecord> record_;
};

}  // namespace VisualsTest
