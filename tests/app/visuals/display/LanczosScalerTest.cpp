// The preview's Lanczos-3 scaling on the GPU, read back: exact at the same size, true to
// straight ramps when shrinking and enlarging, the right way round on both axes.
#include "app/visuals/LanczosScaler.h"
#include "app/visuals/VisualsHost.h"

#include <gtest/gtest.h>

#include <QOpenGLFunctions_4_3_Core>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// A texture and its framebuffer in the host's context.
struct Target {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    QSize size;
};

class LanczosScaling : public ::testing::Test {
protected:
    std::unique_ptr<VisualsHost> host = VisualsHost::make();
    QOpenGLFunctions_4_3_Core& gl = host->gl();
    LanczosScaler scaler;
    std::vector<Target> targets;

    LanczosScaling() { scaler.prepare(gl); }
    ~LanczosScaling() override {
        scaler.release(gl);
        for (Target& target : targets) {
            gl.glDeleteFramebuffers(1, &target.framebuffer);
            gl.glDeleteTextures(1, &target.texture);
        }
    }

    // A texture of `size` holding `pixels` (RGBA8, bottom row first), or empty.
    Target texture(QSize size, const std::vector<std::uint8_t>& pixels = {}) {
        Target target{0, 0, size};
        gl.glGenTextures(1, &target.texture);
        gl.glBindTexture(GL_TEXTURE_2D, target.texture);
        gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, size.width(), size.height());
        if (!pixels.empty())
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        gl.glGenFramebuffers(1, &target.framebuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        targets.push_back(target);
        return target;
    }

    std::vector<std::uint8_t> scaled(const Target& source, QSize size) {
        const Target target = texture(size);
        scaler.scale(gl, source.texture, source.size, target.framebuffer, size);
        std::vector<std::uint8_t> pixels(std::size_t(size.width()) * size.height() * 4);
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return pixels;
    }
};

// Red rises with x, green with y: r = x × `across`, g = y × `down`.
std::vector<std::uint8_t> ramps(QSize size, int across, int down) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            pixels.insert(pixels.end(), {std::uint8_t(x * across), std::uint8_t(y * down), 0, 255});
    return pixels;
}

int channel(const std::vector<std::uint8_t>& pixels, QSize size, int x, int y, int c) {
    return pixels[(std::size_t(y) * size.width() + x) * 4 + c];
}

}  // namespace

TEST_F(LanczosScaling, SameSizeCopiesEveryPixel) {
    const QSize size(37, 23);
    std::vector<std::uint8_t> pixels(std::size_t(size.width()) * size.height() * 4);
    std::mt19937 random(7);
    for (std::uint8_t& value : pixels) value = std::uint8_t(random());
    EXPECT_EQ(scaled(texture(size, pixels), size), pixels);
}

TEST_F(LanczosScaling, StraightRampsStayStraightBothWays) {
    // Away from the edges the filter reproduces a straight ramp: a target pixel takes the
    // source's value at its centre. Source pixel j (centre j + 0.5) holds j × step.
    struct Case {
        const char* what;
        QSize source;
        QSize target;
        int step;
    };
    const Case cases[] = {
        {"shrink 4:1", {256, 64}, {64, 16}, 1},
        {"enlarge 1:4", {64, 16}, {256, 64}, 4},
        {"shrink 3:1 across, enlarge 1:2 down", {192, 32}, {64, 64}, 1},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> result = scaled(texture(c.source, ramps(c.source, c.step, c.step)), c.target);
        const double across = double(c.source.width()) / c.target.width();
        const double down = double(c.source.height()) / c.target.height();
        for (int y = 8; y < c.target.height() - 8; y += 3)
            for (int x = 8; x < c.target.width() - 8; x += 5) {
                const double red = ((x + 0.5) * across - 0.5) * c.step;
                const double green = ((y + 0.5) * down - 0.5) * c.step;
                EXPECT_NEAR(channel(result, c.target, x, y, 0), red, 1.01) << c.what << " at " << x << ", " << y;
                EXPECT_NEAR(channel(result, c.target, x, y, 1), green, 1.01) << c.what << " at " << x << ", " << y;
            }
    }
}
