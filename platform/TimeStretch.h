#pragma once

#include <cstdint>

// A small flat interface over the time-stretch library, so the engine's stretched sources do
// not depend on one library's API. One state per voice, used by one thread at a time.
//
// Contract the callers rely on:
// - `time_stretch_seek` primes the state with `time_stretch_seek_frames` input frames at a
//   playback rate (input frames per output frame). Once the caller discards
//   `time_stretch_output_latency` output frames, the output starts with the input frame that
//   lies `time_stretch_input_latency` frames before the end of the priming input. The output
//   latency is that of the seek's rate: beats (transients) land where the caller's accounting
//   puts them at any ratio, not only near 1.
// - `time_stretch_process` consumes all the given input frames and writes exactly the output
//   frames asked for. The tempo is whatever the caller's input/output accounting makes it:
//   the state follows the ratio of the frames it is given and keeps the output in step with
//   the input over any length of play, so a stretched track never drifts off its beat grid.
// - Nothing here allocates after `time_stretch_new` (processing and seeking are real-time safe
//   as long as a single call feeds at most `time_stretch_max_process_frames` input frames;
//   larger feeds are split internally).
struct TimeStretchState;

TimeStretchState* time_stretch_new(std::int32_t channels, double sampleRate);
void time_stretch_delete(TimeStretchState* state);
void time_stretch_reset(TimeStretchState* state);
std::int32_t time_stretch_input_latency(TimeStretchState* state);
std::int32_t time_stretch_output_latency(TimeStretchState* state);
std::int32_t time_stretch_seek_frames(TimeStretchState* state);
void time_stretch_seek(TimeStretchState* state, const float* const* input, std::int32_t frames, double playbackRate);
void time_stretch_process(TimeStretchState* state, const float* const* input, std::int32_t inputFrames,
                          float* const* output, std::int32_t outputFrames);
