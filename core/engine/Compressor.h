#pragma once

#include <cstdint>
#include <vector>

// The master dynamics stage of a set's output: an adjustable drive (up to +12 dB) into a
// look-ahead peak limiter whose output never exceeds -0.1 dBFS, with an optional gentle bus
// compressor and a slow hold on the limiter's recovery ("anti-pumping"). Parameter changes
// glide over about 20 ms, so moving the amount while playing does not click.
//
// One thread only: a set player's render callback or the mix export's thread, which also
// writes the targets between blocks. `process` allocates nothing, takes no lock and makes
// no system call; all buffers are sized at construction.
class Compressor {
public:
    // The detector's second-order Butterworth high-pass at 150 Hz (transposed direct form II).
    struct HighPass {
        float b0 = 0, b1 = 0, a1 = 0, a2 = 0;  // b2 equals b0
        float z1 = 0, z2 = 0;
        float process(float x);
    };

    // sampleRate must be above 0 (anything else is a programming error).
    explicit Compressor(double sampleRate);

    // Processes `frames` frames of left and right in place: the output is the input delayed
    // by `latencyFrames`, shaped by the gliding drive, bus slope and anti-pumping, and limited
    // to `ceiling`. Zero frames do nothing.
    void process(float* left, float* right, std::int64_t frames);

    // The targets for a user amount (0 to 1) and anti-pumping switch.
    void setAmount(float amount, bool antiPumpingOn);

    std::int64_t latencyFrames;   // delay of the output behind the input (65 at 44100 Hz)
    std::int64_t lookahead;       // look-ahead window in frames (66 at 44100 Hz)
    float ceiling = 0.9885531f;   // -0.1 dBFS
    float releaseCoefficient;
    double holdAttackCoefficient;
    double holdReleaseCoefficient;
    float driveGlide;
    float drive = 1, targetDrive = 1;
    float antiPumping = 0, targetAntiPumping = 0;
    float busSlope = 0, targetBusSlope = 0;
    HighPass detectorLeft, detectorRight;
    float detectorCoefficient;
    float detectorPower = 0;
    float busAttack, busRelease;
    float busReductionDb = 0;

private:
    float busGain(float left, float right);
    float smoothed(float minimum);
    struct Delayed { float left, right, drive; };
    Delayed delayed(float left, float right, float drive);

    // Monotonic queue of the sliding minimum of the wanted gain (values increase head → back).
    std::vector<float> minimumValues_;
    std::vector<std::int64_t> minimumFrames_;
    std::int64_t minimumHead_ = 0;
    std::int64_t minimumCount_ = 0;
    std::int64_t frame_ = 0;
    // Moving average of the smoothed gain over `lookahead` frames, kept as a running sum in
    // double so it does not drift.
    std::vector<float> box_;
    std::int64_t boxPosition_ = 0;
    double boxSum_;
    float releasedGain_ = 1;
    double heldGain_ = 1;
    std::vector<float> delayedLeft_, delayedRight_, delayedDrive_;
    std::int64_t delayPosition_ = 0;
};
