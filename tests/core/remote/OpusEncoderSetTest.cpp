/*
 * Checks that the wrapper hands a request and its value to a real Opus encoder and returns the
 * library's own result code, for success and for refusal.
 */
#include "remote/OpusEncoderSet.h"

#include <gtest/gtest.h>

#include <opus.h>

#include <memory>

TEST(OpusEncoderSet, PassesEachControlThroughAndReturnsItsResult) {
    int error = 0;
    std::unique_ptr<OpusEncoder, decltype(&opus_encoder_destroy)> encoder(opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error),
                                                                        opus_encoder_destroy);
    ASSERT_EQ(error, OPUS_OK);
    EXPECT_EQ(ravelmint_opus_encoder_set(encoder.get(), OPUS_SET_BITRATE_REQUEST, 96000), OPUS_OK);
    EXPECT_EQ(ravelmint_opus_encoder_set(encoder.get(), OPUS_SET_SIGNAL_REQUEST, OPUS_SIGNAL_MUSIC), OPUS_OK);
    EXPECT_EQ(ravelmint_opus_encoder_set(encoder.get(), OPUS_SET_COMPLEXITY_REQUEST, 10), OPUS_OK);
    opus_int32 value = 0;
    // Read back through the library's own call, so the value comes from the encoder itself.
    ASSERT_EQ(opus_encoder_ctl(encoder.get(), OPUS_GET_BITRATE(&value)), OPUS_OK);
    EXPECT_EQ(value, 96000);
    ASSERT_EQ(opus_encoder_ctl(encoder.get(), OPUS_GET_SIGNAL(&value)), OPUS_OK);
    EXPECT_EQ(value, OPUS_SIGNAL_MUSIC);

    // Opus accepts complexity 0 to 10, so 11 is a bad argument, while 99999 is no known request at
    // all.
    EXPECT_EQ(ravelmint_opus_encoder_set(encoder.get(), OPUS_SET_COMPLEXITY_REQUEST, 11), OPUS_BAD_ARG);
    EXPECT_EQ(ravelmint_opus_encoder_set(encoder.get(), 99999, 1), OPUS_UNIMPLEMENTED);
}
