#pragma once

#include "config/AppConfig.h"
#include "engine/OutputTap.h"
#include "engine/TapServer.h"
#include "fixtures/TempDir.h"
#include "fixtures/Waiting.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

// The engine's side of the tap for the remote's tests: a real tap server on a socket in a
// temporary folder over an output tap that the test fills with a sine tone, as the engine's
// render thread would with what it plays.
class TapFeeder {
public:
    static constexpr double rate = 44100;

    TapFeeder()
        : tap_(std::make_shared<OutputTap>(static_cast<std::int64_t>(rate / 2))),
          server_((folder_.path() / "tap.sock").string(), tap_, AppConfig::Engine{}) {
        server_.start();
    }

    const std::string& path() const { return server_.path(); }
    OutputTap& tap() { return *tap_; }

    // Waits until a reader listens with the device output muted and the server sends to it:
    // the server starts a new reader at the tap's write position, so what was written before
    // it got there is never sent. One block of silence goes through first to make sure.
    bool waitForMutingReader(double seconds = 5) {
        if (!Fixtures::waitFor([&] { return tap_->mode() == OutputTap::Mode::listenAndMute; }, seconds)) return false;
        const std::vector<float> silence(882, 0.0f);
        tap_->write(silence.data(), silence.data(), 882);
        return waitUntilDrained(seconds);
    }

    // Writes `frames` frames of the tone at once, block by block as room frees up.
    void writeTone(std::int64_t frames, std::int64_t block = 882) {
        for (std::int64_t done = 0; done < frames; done += block) {
            const std::int64_t n = std::min(block, frames - done);
            Fixtures::waitFor([&] { return tap_->capacity - (tap_->written() - tap_->read()) >= n; }, 5);
            writeBlock(n);
        }
    }

    // Plays the tone in real time for `seconds`, in 10 ms blocks.
    void playTone(double seconds) {
        const auto start = std::chrono::steady_clock::now();
        const auto blocks = static_cast<int>(seconds * 100);
        for (int i = 0; i < blocks; ++i) {
            writeBlock(static_cast<std::int64_t>(rate / 100));
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (i + 1)));
        }
    }

    // Waits until the server has sent everything written.
    bool waitUntilDrained(double seconds = 5) {
        return Fixtures::waitFor([&] { return tap_->read() == tap_->written(); }, seconds);
    }

private:
    void writeBlock(std::int64_t frames) {
        left_.resize(static_cast<std::size_t>(frames));
        for (std::int64_t i = 0; i < frames; ++i) {
            left_[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(phase_));
            phase_ += 2 * std::numbers::pi * 1000 / rate;
            if (phase_ > 2 * std::numbers::pi) phase_ -= 2 * std::numbers::pi;
        }
        tap_->write(left_.data(), left_.data(), frames);
    }

    Fixtures::TempDir folder_;
    std::shared_ptr<OutputTap> tap_;
    TapServer server_;
    std::vector<float> left_;
    double phase_ = 0;
};
