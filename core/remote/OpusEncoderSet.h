#pragma once

#include <cstdint>

struct OpusEncoder;

// Sets one control of an Opus encoder: opus_encoder_ctl(encoder, request, value) with one
// 32-bit value (OPUS_SET_BITRATE_REQUEST and the like), returning its result unchanged
// (OPUS_OK, 0, on success). A plain function so every control request of the audio streamer
// goes through one typed call instead of the variadic one.
extern "C" std::int32_t ravelmint_opus_encoder_set(OpusEncoder* encoder, std::int32_t request, std::int32_t value);
