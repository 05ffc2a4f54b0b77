#pragma once

// The two-track transition the engine benchmarks play: A (120 BPM) and B (128 BPM), each 48
// bars of kicks over a chord, with B entering A's last 16 bars at set tempo 124.
#include "analysis/PCMBuffer.h"
#include "engine/SourceCache.h"
#include "set/PlacedEntry.h"
#include "set/SetLayout.h"

#include "fixtures/Fixtures.h"

#include <memory>
#include <optional>
#include <string>

namespace BenchTransition {

constexpr double rate = 44100;

inline PCMBuffer track(double bpm) {
    const Fixtures::Audio kicks = Fixtures::kickPattern(bpm, 48, rate, 2);
    const Fixtures::Audio chord = Fixtures::chord({220, 261.63, 329.63}, kicks.channels[0].size() / rate, rate, 2);
    const Fixtures::Audio mixed = Fixtures::mix(chord, kicks, 0.8f);
    return PCMBuffer{mixed.channels, rate};
}

inline PlacedEntry entry(const char* file, std::int64_t startBar, double bpm, std::int64_t overlap) {
    PlacedEntry e;
    e.id = Uuid::random();
    e.file = FileUrl::fromPath(std::string("/bench/") + file);
    e.startBar = startBar;
    e.cueInBar = 0;
    e.cueOutBar = 40;
    e.overlapBars = overlap;
    e.fadeInBars = overlap > 0 ? 4 : 0;
    e.bassSwapBar = overlap > 0 ? std::optional<std::int64_t>(overlap / 2) : std::nullopt;
    e.barCount = 40;
    e.grid = BeatGrid{bpm, 0, 0, 1};
    return e;
}

// A source cache that serves the two tracks without decoding anything, both in it already (a
// producer stepped by hand holds while a track it needs is not).
inline std::shared_ptr<SourceCache> sources() {
    auto a = std::make_shared<PCMBuffer>(track(120));
    auto b = std::make_shared<PCMBuffer>(track(128));
    auto cache = std::make_shared<SourceCache>(6, rate, [a, b](const FileUrl& url, double) {
        return url.lastPathComponent() == "a.wav" ? *a : *b;
    });
    for (const char* file : {"a.wav", "b.wav"}) cache->buffer(FileUrl::fromPath(std::string("/bench/") + file));
    return cache;
}

// The 16-bar overlap of A and B at set tempo 124: both voices sound from bar 24 to bar 40.
inline SetLayout layout() { return SetLayout{124, {entry("a.wav", 0, 120, 0), entry("b.wav", 24, 128, 16)}}; }

}  // namespace BenchTransition
