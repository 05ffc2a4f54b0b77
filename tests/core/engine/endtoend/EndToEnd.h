#pragma once

// What the end-to-end cases share: synthesized tracks, the engine program in its own process,
// and the measures taken on a recording of the main sink's monitor.

#include "fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace EndToEnd {

constexpr double rate = 44100;
constexpr double setBPM = 126;  // 21000 frames a beat at 44100 Hz

// Kicks on every beat, a quiet chord in the track's key and a steady bass tone of its own,
// so each track's lows can be told apart in the mix.
inline Fixtures::Audio track(double bpm, int bars, std::vector<double> chord, double bass) {
    const double seconds = bars * 240.0 / bpm;
    Fixtures::Audio audio = Fixtures::kickPattern(bpm, bars);
    audio = Fixtures::mix(audio, Fixtures::chord(std::move(chord), seconds), 0.3f);
    audio = Fixtures::mix(audio, Fixtures::sine(bass, seconds, rate, 2, 0.1f));
    for (auto& channel : audio.channels) channel.resize(static_cast<std::size_t>(audio.frames()));
    return audio;
}

// The engine program in its own process, killed at the end of the test if it still runs.
// `environment` entries ("NAME=value") are added to the test's own; with `errorLog` set,
// the engine's standard error goes to that file.
class EngineProgram {
public:
    explicit EngineProgram(const std::vector<std::string>& paths, const std::vector<std::string>& environment = {},
                           const std::string& errorLog = {})
        : errorLog_(errorLog) {
        std::vector<std::string> argv{RAVELMINT_ENGINE_PATH};
        argv.insert(argv.end(), paths.begin(), paths.end());
        std::vector<char*> arguments;
        for (std::string& a : argv) arguments.push_back(a.data());
        arguments.push_back(nullptr);
        std::vector<std::string> env = environment;
        std::vector<char*> variables;
        for (char** e = environ; *e; ++e) variables.push_back(*e);
        for (std::string& e : env) variables.push_back(e.data());
        variables.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errorLog.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, arguments.data(), variables.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~EngineProgram() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EngineProgram(const EngineProgram&) = delete;
    EngineProgram& operator=(const EngineProgram&) = delete;

    // What the engine wrote to standard error so far (with an error log).
    std::string errors() const {
        std::ifstream in(errorLog_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    pid_t pid = -1;

private:
    std::string errorLog_;
};

// The attack band of the kicks, rectified: 110 to 200 Hz, above both bass tones and below
// the chords, two poles on each side.
inline std::vector<float> kickEnvelope(const std::vector<float>& x) {
    const double high = std::exp(-2 * std::numbers::pi * 110 / rate);
    const double low = std::exp(-2 * std::numbers::pi * 200 / rate);
    double h1 = 0, h2 = 0, xPrevious = 0, h1Previous = 0, l1 = 0, l2 = 0;
    std::vector<float> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        h1 = high * (h1 + x[i] - xPrevious);
        xPrevious = x[i];
        h2 = high * (h2 + h1 - h1Previous);
        h1Previous = h1;
        l1 = (1 - low) * h2 + low * l1;
        l2 = (1 - low) * l1 + low * l2;
        out[i] = static_cast<float>(std::abs(l2));
    }
    return out;
}

// Frames where a kick begins: found where the envelope crosses `threshold` (at most one per
// 0.3 s), then placed where it first reaches a third of that kick's own peak, so louder and
// quieter kicks are timed alike.
inline std::vector<std::int64_t> kickOnsets(const std::vector<float>& envelope, float threshold) {
    std::vector<std::int64_t> onsets;
    const auto refractory = static_cast<std::int64_t>(0.3 * rate);
    const auto reach = static_cast<std::int64_t>(0.02 * rate);
    const auto size = std::ssize(envelope);
    for (std::int64_t i = 1; i < size; ++i) {
        if (envelope[i] < threshold || envelope[i - 1] >= threshold) continue;
        if (!onsets.empty() && i - onsets.back() < refractory) continue;
        const float peak = *std::max_element(envelope.begin() + i, envelope.begin() + std::min(size, i + reach));
        std::int64_t start = std::max<std::int64_t>(i - reach, 0);
        while (start < i && envelope[start] < peak / 3) ++start;
        onsets.push_back(start);
    }
    return onsets;
}

// Frames where the recording holds a run of at least 2 ms of digital silence: the sound
// server had nothing to play there. Nothing in the set is that silent while it plays.
inline std::vector<std::int64_t> dropouts(const std::vector<float>& x) {
    std::vector<std::int64_t> gaps;
    const auto shortest = static_cast<std::int64_t>(0.002 * rate);
    std::int64_t run = 0;
    bool started = false;  // the recording starts before the set sounds
    for (std::int64_t i = 0; i < std::ssize(x); ++i) {
        if (x[static_cast<std::size_t>(i)] != 0.0f) {
            if (started && run >= shortest) gaps.push_back(i);
            started = true;
            run = 0;
        } else {
            ++run;
        }
    }
    return gaps;
}

}  // namespace EndToEnd
