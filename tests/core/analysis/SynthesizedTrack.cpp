/*
 * Renders a test track by adding kicks, noise hats and faded sine tones into one buffer of
 * silence. The buffer gets its full length first, from the lead-in, the pickup and the bars of all
 * phrases, and the sounds are then mixed in at times in seconds. The content of a phrase decides
 * which sounds its bars receive, while the chord follows the bar number counted from the first
 * downbeat. Nothing depends on outside state, so equal arguments give equal samples.
 */
#include "SynthesizedTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace SynthesizedTrack {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

// Equal temperament with note 69 at 440 Hz; note 45 lies two octaves lower, at 110 Hz.
double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Chord tones (MIDI notes) of the four-bar loop Am, Dm, Em, Am and the bass root of each.
constexpr int chords[4][3] = {{57, 60, 64}, {62, 65, 69}, {64, 67, 71}, {57, 60, 64}};
// Indexed like the chords; each root is one octave below the lowest note of its chord, such as 45
// below 57.
constexpr int roots[4] = {45, 50, 52, 45};

// Adds sounds to a buffer it refers to but doesn't own, so the vector must outlive it. Sounds may
// overlap, since they sum, and whatever reaches past the end of the buffer is cut off.
class Writer {
public:
    Writer(std::vector<float>& samples, double rate) : samples_(samples), rate_(rate) {}

    void kick(double at) {
        const std::size_t first = index(at);
        const std::size_t length = std::size_t(0.25 * rate_);
        double phase = 0;
        for (std::size_t n = 0; n < length && first + n < samples_.size(); ++n) {
            const double t = double(n) / rate_;
            // The pitch drops from 150 Hz towards 50 Hz within a few hundredths of a second.
            // Because it changes from sample to sample, the phase is summed up step by step
            // instead of being computed from frequency times t.
            const double frequency = 50 + 100 * std::exp(-t / 0.02);
            phase += twoPi * frequency / rate_;
            samples_[first + n] += float(0.9 * std::exp(-t / 0.07) * std::sin(phase));
        }
    }

    // The seed is passed by reference and carried on from hat to hat, so successive hats get
    // different noise while the whole track stays repeatable.
    void hat(double at, std::uint32_t& seed) {
        const std::size_t first = index(at);
        const std::size_t length = std::size_t(0.04 * rate_);
        float previous = 0;
        for (std::size_t n = 0; n < length && first + n < samples_.size(); ++n) {
            seed = seed * 1664525u + 1013904223u;
            // Dropping the low 8 bits leaves 24, which a float holds exactly; the result lies from
            // −1 up to but not including 1.
            const float noise = float(seed >> 8) / float(1 << 24) * 2 - 1;
            const float bright = noise - previous;  // a first difference: mostly treble
            previous = noise;
            samples_[first + n] += float(0.12 * std::exp(-double(n) / rate_ / 0.01)) * bright;
        }
    }

    void tone(double at, double seconds, double frequency, double amplitude) {
        const std::size_t first = index(at);
        const std::size_t length = std::size_t(seconds * rate_);
        const double fade = 0.005 * rate_;
        for (std::size_t n = 0; n < length && first + n < samples_.size(); ++n) {
            // Linear ramps of 5 ms at both ends keep the tone from starting or stopping with a
            // click, which could pass for an onset.
            const double edge = std::min({1.0, double(n) / fade, double(length - n) / fade});
            samples_[first + n] += float(amplitude * edge * std::sin(twoPi * frequency * double(n) / rate_));
        }
    }

private:
    std::size_t index(double seconds) const { return std::size_t(std::llround(seconds * rate_)); }

    std::vector<float>& samples_;
    double rate_;
};

}  // namespace

Track make(double bpm, double sampleRate, double leadIn, int pickupBeats, const std::vector<Phrase>& phrases) {
    const double beat = 60.0 / bpm;
    int bars = 0;
    for (const Phrase& phrase : phrases) bars += phrase.bars;
    Track track;
    track.sampleRate = sampleRate;
    track.firstDownbeat = leadIn + pickupBeats * beat;
    const double end = track.firstDownbeat + bars * 4 * beat + 1.0;
    track.samples.assign(std::size_t(std::llround(end * sampleRate)), 0.0f);
    Writer writer(track.samples, sampleRate);
    std::uint32_t seed = 12345;

    for (int i = 0; i < pickupBeats; ++i) writer.kick(leadIn + i * beat);
    int bar = 0;
    for (const Phrase& phrase : phrases) {
        // `bar` runs on across phrases while `b` restarts, so a new phrase neither shifts the bar
        // times nor restarts the chord loop.
        for (int b = 0; b < phrase.bars; ++b, ++bar) {
            const double barStart = track.firstDownbeat + bar * 4 * beat;
            const int chord = bar % 4;
            const double chordLevel = phrase.content == Content::kicksOnly ? 0.01 : 0.06;
            for (int note : chords[chord]) writer.tone(barStart, 4 * beat, midiHz(note), chordLevel);
            if (phrase.content == Content::pads) continue;
            for (int j = 0; j < 4; ++j) {
                const double beatStart = barStart + j * beat;
                writer.kick(beatStart);
                writer.hat(beatStart + beat / 2, seed);
                // The bass sounds between the kicks and stops 10 ms before the next one: at 120
                // BPM it starts 0.25 s after the beat and lasts 0.24 s.
                if (phrase.content == Content::full) writer.tone(beatStart + beat / 2, beat / 2 - 0.01, midiHz(roots[chord]), 0.3);
            }
        }
    }
    return track;
}

}  // namespace SynthesizedTrack
