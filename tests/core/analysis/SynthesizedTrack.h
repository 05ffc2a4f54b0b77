#pragma once

#include <vector>

// A dance track synthesized with known facts, for checking the analyzer against the truth
// rather than against its own earlier output: four-on-the-floor kicks with a pickup before the
// first downbeat, an A minor progression (Am, Dm, Em, Am, one chord per bar) and phrases of
// known content.
namespace SynthesizedTrack {

enum class Content {
    kicksOnly,  // kicks and off-beat hats, nothing tonal but the chords held quietly
    full,       // kicks, hats, off-beat bass line on the chord roots and loud chords
    pads,       // chords only, no drums and no bass line
};

struct Phrase {
    Content content;
    int bars;
};

struct Track {
    std::vector<float> samples;
    double sampleRate = 0;
    double firstDownbeat = 0;  // seconds: the onset of the first kick of bar 0
};

// `leadIn` seconds of silence, `pickupBeats` beats of kicks, then the phrases, then one second
// of silence so every bar has a whole beat of audio after it.
Track make(double bpm, double sampleRate, double leadIn, int pickupBeats, const std::vector<Phrase>& phrases);

}  // namespace SynthesizedTrack
