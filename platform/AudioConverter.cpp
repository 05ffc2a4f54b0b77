/*
 * Resamples and remixes float audio through libswresample, or copies it when neither is needed.
 * The constructor settles formats and filter in State; convert() feeds slices through
 * State::run(), and finish() drains the rest through the same function. The context keeps the
 * filter's history between calls, so blocks must arrive in time order. Output is appended, and all
 * channel arrays grow together.
 */
#include "platform/AudioConverter.h"

#include "platform/Decimal.h"
#include "platform/FfmpegLog.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

using ConverterCase = AudioConverter::Failure::Case;

[[noreturn]] void fail(ConverterCase c, const std::string& what) { throw AudioConverter::Failure(c, what); }

// The first test is negated so that NaN fails it; infinity fails the upper limit, and a rate such
// as 44100.5 fails the comparison with its floor.
int wholeRate(double rate, const char* which) {
    if (!(rate >= 1) || rate > double(std::numeric_limits<int>::max()) || rate != std::floor(rate))
        fail(ConverterCase::setUp, std::string("unsupported ") + which + " sample rate " + Decimal::shortest(rate));
    return int(rate);
}

}  // namespace

struct AudioConverter::State {
    SwrContext* context = nullptr;
    int inputChannels = 0;
    int outputChannels = 0;
    bool passThrough = false;  // same rate and speakers: samples are appended as they are
    std::vector<float*> outputPointers;

    // swr_free() accepts a null context, so a State whose setup failed early can be destroyed as
    // well.
    ~State() { swr_free(&context); }

    // Runs one conversion of `frames` input frames (none to drain) straight into the ends of
    // the output arrays.
    int run(const float* const* input, int frames, std::vector<std::vector<float>>& output) {
        // This is an upper bound that includes samples the converter still holds, so one call has
        // room for all it can produce.
        const int capacity = swr_get_out_samples(context, frames);
        if (capacity < 0) fail(ConverterCase::convert, ffmpegErrorText(capacity));
        // At least one frame of room keeps the output pointers on real storage even when nothing
        // is expected.
        const int room = capacity > 0 ? capacity : 1;
        // The first channel's length stands for all of them, so the arrays must be equally long on
        // entry.
        const std::size_t start = output[0].size();
        for (int c = 0; c < outputChannels; ++c) {
            output[std::size_t(c)].resize(start + std::size_t(room));
            outputPointers[std::size_t(c)] = output[std::size_t(c)].data() + start;
        }
        const int produced = swr_convert(context, reinterpret_cast<std::uint8_t**>(outputPointers.data()), room,
                                         reinterpret_cast<const std::uint8_t**>(const_cast<const float**>(input)),
                                         input ? frames : 0);
        // Cuts off the unused room: with 1000 frames present, room for 300 and 256 produced, the
        // arrays go to 1300 and back to 1256. After an error they return to their old length
        // before the throw.
        const std::size_t kept = start + std::size_t(produced > 0 ? produced : 0);
        for (int c = 0; c < outputChannels; ++c) output[std::size_t(c)].resize(kept);
        if (produced < 0) fail(ConverterCase::convert, ffmpegErrorText(produced));
        return produced;
    }
};

AudioConverter::AudioConverter(double inputRate, int inputChannels, std::uint64_t inputChannelMask,
                               double outputRate, int outputChannels, Quality quality)
    : state_(std::make_unique<State>()) {
    quietFfmpegLog();
    const int inRate = wholeRate(inputRate, "input");
    const int outRate = wholeRate(outputRate, "output");
    if (outputChannels != 1 && outputChannels != 2) fail(ConverterCase::setUp, "output must have one or two channels");
    if (inputChannels < 1) fail(ConverterCase::setUp, "input has no channels");

    AVChannelLayout inLayout{};
    // The mask counts only when it names as many speakers as there are channels. A mask with six
    // bits set for two channels is ignored, and the default stereo layout is used.
    if (inputChannelMask != 0 && av_popcount64(inputChannelMask) == inputChannels)
        av_channel_layout_from_mask(&inLayout, inputChannelMask);
    else
        av_channel_layout_default(&inLayout, inputChannels);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outputChannels);

    State& s = *state_;
    // Layouts are compared, not just channel counts: a single channel placed at front left differs
    // from the mono layout and still goes through the converter.
    s.passThrough = inRate == outRate && av_channel_layout_compare(&inLayout, &outLayout) == 0;
    s.inputChannels = inputChannels;
    s.outputChannels = outputChannels;
    s.outputPointers.resize(std::size_t(outputChannels));
    int result = swr_alloc_set_opts2(&s.context, &outLayout, AV_SAMPLE_FMT_FLTP, outRate, &inLayout,
                                     AV_SAMPLE_FMT_FLTP, inRate, 0, nullptr);
    // The converter has its own copies by now. Releasing these before the result is tested covers
    // the failing path too.
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (result < 0 || !s.context) fail(ConverterCase::setUp, "no converter: " + ffmpegErrorText(result < 0 ? result : AVERROR(ENOMEM)));

    // A shorter filter is enough for analysis; playback gets a longer, finer one; the phone's
    // stream the SoX resampler at its "very high quality" of 28 bits, beyond what 32-bit floats
    // hold. (Its 33-bit setting changes nothing audible in floats, costs more and hands out
    // 20 ms blocks in bursts of two.)
    if (quality == Quality::highest) {
        result = av_opt_set_int(s.context, "resampler", SWR_ENGINE_SOXR, 0);
        if (result >= 0) result = av_opt_set_double(s.context, "precision", 28, 0);
        if (result < 0) fail(ConverterCase::setUp, "no SoX resampler: " + ffmpegErrorText(result));
    } else {
        // The phase shift is a power of two: 12 gives 4096 filter phases, 8 gives 256.
        const bool high = quality == Quality::high;
        av_opt_set_int(s.context, "filter_size", high ? 64 : 16, 0);
        av_opt_set_int(s.context, "phase_shift", high ? 12 : 8, 0);
    }
    // Downmixes are scaled so that their largest gain sum is 1 and full-scale input cannot clip.
    av_opt_set_double(s.context, "rematrix_maxval", 1.0, 0);
    // Initialisation builds the converter from the options, so they all have to be set before this
    // call.
    result = swr_init(s.context);
    if (result < 0) fail(ConverterCase::setUp, "no converter: " + ffmpegErrorText(result));
}

AudioConverter::~AudioConverter() = default;

void AudioConverter::convert(const float* const* input, std::int64_t frames, std::vector<std::vector<float>>& output) {
    State& s = *state_;
    if (output.size() != std::size_t(s.outputChannels)) output.resize(std::size_t(s.outputChannels));
    // The library counts frames in int; long inputs go in slices.
    constexpr std::int64_t slice = 1 << 20;
    if (s.passThrough) {
        // Equal layouts mean equal channel counts, so there is an input pointer for each output
        // array. No slicing is needed, since nothing here counts in int.
        for (std::size_t c = 0; c < output.size(); ++c) output[c].insert(output[c].end(), input[c], input[c] + frames);
        return;
    }
    std::vector<const float*> pointers(std::size_t(s.inputChannels));
    // For 2,500,000 frames the slices are 1,048,576, 1,048,576 and 402,848. The kept filter
    // history joins them without a seam, and zero frames run nothing.
    for (std::int64_t done = 0; done < frames; done += slice) {
        for (std::size_t c = 0; c < pointers.size(); ++c) pointers[c] = input[c] + done;
        s.run(pointers.data(), int(std::min(slice, frames - done)), output);
    }
}

void AudioConverter::finish(std::vector<std::vector<float>>& output) {
    State& s = *state_;
    if (output.size() != std::size_t(s.outputChannels)) output.resize(std::size_t(s.outputChannels));
    // Copied samples were appended in full by convert(), so nothing is held back.
    if (s.passThrough) return;
    // Null input tells the converter that no more will come. Draining repeats until a call yields
    // nothing, and an error leaves the loop by exception.
    while (s.run(nullptr, 0, output) > 0) {
    }
}
