#pragma once

// A track's tempo and where its beats fall, as the beat tracker finds them. A plain value.
struct TempoEstimate {
    double bpm = 0;         // beats per minute
    double phase = 0;       // seconds: the time of a beat within the first beat period, 0 ≤ phase < 60 ÷ bpm
    double confidence = 0;  // 0 to 1: how phase-coherent the strong onsets are at that tempo

    bool operator==(const TempoEstimate&) const = default;
};
