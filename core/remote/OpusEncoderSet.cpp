/*
 * Forwards one integer control request to libopus through a fixed C-linkage signature.
 */
#include "remote/OpusEncoderSet.h"

#include <opus.h>

extern "C" std::int32_t ravelmint_opus_encoder_set(OpusEncoder* encoder, std::int32_t request, std::int32_t value) {
    return opus_encoder_ctl(encoder, request, static_cast<opus_int32>(value));
}
