/*
 * Encodes planar float samples into a WAV, AIFF, FLAC, MP3 or M4A file through FFmpeg. The
 * constructor looks up the traits of the format, sets up the encoder and only then creates the
 * file and writes its header, so settings the encoder refuses touch nothing on disk. write()
 * gathers samples in one reusable encoder frame and sends it when it is full; the packets that
 * come out go straight to the container. finish() sends the partial last frame, drains the encoder
 * and writes the trailer. Without a successful finish() the file is deleted when the writer goes
 * away.
 */
#include "platform/AudioFileWriter.h"

#include "platform/Decimal.h"
#include "platform/FfmpegLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

using WriterCase = AudioFileWriter::Failure::Case;

// Frames per packet for encoders that take any frame size (PCM).
constexpr int pcmFrameSamples = 4096;

// What openEncoder() needs to choose muxer and encoder, and store() to scale samples. The sample
// format is what the encoder is fed, which can be wider than what the file holds: wav24 goes in as
// 32-bit words.
struct FormatTraits {
    const char* muxer;
    const char* encoderName;  // preferred encoder, looked up by name first
    AVCodecID codecID;
    AVSampleFormat sampleFormat;
    int bitsPerSample;  // meaningful samples per value for integer PCM; 0 otherwise
    // Bits per second when the caller passes 0. A 0 here means the encoder is given no bit rate,
    // and a caller's value is ignored.
    std::int64_t defaultBitRate;
};

FormatTraits traits(AudioFileWriter::Format format) {
    using F = AudioFileWriter::Format;
    switch (format) {
    case F::wav16: return {"wav", "pcm_s16le", AV_CODEC_ID_PCM_S16LE, AV_SAMPLE_FMT_S16, 16, 0};
    case F::wav24: return {"wav", "pcm_s24le", AV_CODEC_ID_PCM_S24LE, AV_SAMPLE_FMT_S32, 24, 0};
    case F::aiff16: return {"aiff", "pcm_s16be", AV_CODEC_ID_PCM_S16BE, AV_SAMPLE_FMT_S16, 16, 0};
    case F::flac: return {"flac", "flac", AV_CODEC_ID_FLAC, AV_SAMPLE_FMT_S16, 16, 0};
    case F::mp3: return {"mp3", "libmp3lame", AV_CODEC_ID_MP3, AV_SAMPLE_FMT_FLTP, 0, 192000};
    case F::aacM4a: return {"ipod", "aac", AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP, 0, 256000};
    }
    // Reached by a Format value that no case above names.
    throw AudioFileWriter::Failure(WriterCase::open, "unknown audio file format");
}

// For failures that come with an FFmpeg error code; the others throw Failure directly.
[[noreturn]] void fail(WriterCase c, const std::string& what, int code) {
    throw AudioFileWriter::Failure(c, what + ": " + ffmpegErrorText(code));
}

// Rounds to the nearest step of a `bits`-bit signed integer and clips to its range.
std::int32_t quantize(float sample, int bits) {
    // At 16 bits the scale is 32768: 0.5 becomes 16384, −1.0 becomes −32768, and 1.0 would become
    // 32768 and is clipped to 32767. Double is needed because a float cannot hold 2147483647, the
    // upper limit at 32 bits.
    const double scale = std::ldexp(1.0, bits - 1);
    // NaN compares false with both limits, so the clamp below would pass it on to an integer
    // conversion that is undefined for it.
    if (std::isnan(sample)) return 0;  // silence rather than an arbitrary full-scale value
    const double v = std::nearbyint(static_cast<double>(sample) * scale);
    return static_cast<std::int32_t>(std::clamp(v, -scale, scale - 1));
}

// A codec that lists no formats is taken to accept this one, which leaves the decision to
// avcodec_open2().
bool supportsSampleFormat(const AVCodec* codec, AVSampleFormat wanted) {
    if (!codec->sample_fmts) return true;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == wanted) return true;
    return false;
}

bool supportsSampleRate(const AVCodec* codec, int rate) {
    if (!codec->supported_samplerates) return true;
    for (const int* r = codec->supported_samplerates; *r != 0; ++r)
        if (*r == rate) return true;
    return false;
}

// The encoder's own layout for this channel count where it lists layouts, else the usual one.
void setChannelLayout(const AVCodec* codec, int channels, AVChannelLayout& layout) {
    if (codec->ch_layouts) {
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l) {
            if (l->nb_channels == channels) {
                // A failed copy falls back to the default layout below instead of failing the
                // open.
                if (av_channel_layout_copy(&layout, l) < 0) break;
                return;
            }
        }
    }
    av_channel_layout_default(&layout, channels);
}

}  // namespace

// Owns the FFmpeg objects of one output file. The members are filled step by step, and an
// exception from the writer's constructor still destroys this object, so the destructor has to
// cope with pointers that are still null.
struct AudioFileWriter::State {
    std::filesystem::path path;
    FormatTraits format{};
    int channels = 0;

    AVFormatContext* container = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    int frameCapacity = 0;        // samples per channel in one encoder frame
    bool smallLastFrame = false;  // the encoder accepts a short final frame
    // Between 0 and frameCapacity; all channels share it.
    int filled = 0;               // samples per channel waiting in `frame`
    std::int64_t nextPts = 0;     // in samples
    std::int64_t accepted = 0;

    // Tells the destructor whether there is an open file to close and delete.
    bool fileOpen = false;
    bool finished = false;
    // Set when encoding or writing throws, and not cleared again: samples may be lost by then, so
    // write() and finish() refuse to go on.
    bool failed = false;

    ~State() {
        if (fileOpen) {
            // avformat_free_context() does not close the file, so that happens here, and before
            // the removal because some platforms will not delete an open file.
            avio_closep(&container->pb);
            if (!finished) {
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
            }
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        avformat_free_context(container);
    }

    void openEncoder(double sampleRate, std::int64_t bitRate) {
        if (channels < 1 || channels > 64)
            throw Failure(WriterCase::open, "unsupported channel count " + std::to_string(channels));
        // Negating the range test also refuses NaN, which fails every comparison. With fractions
        // such as 44100.5 refused too, the cast to int is exact.
        if (!(sampleRate >= 1 && sampleRate <= 1'000'000) || sampleRate != std::floor(sampleRate))
            throw Failure(WriterCase::open, "unsupported sample rate " + Decimal::shortest(sampleRate));
        if (bitRate < 0) throw Failure(WriterCase::open, "negative bit rate");
        const int rate = static_cast<int>(sampleRate);

        const AVCodec* codec = avcodec_find_encoder_by_name(format.encoderName);
        // Any other encoder of the same codec will do when the preferred one is not built in. It
        // may want different samples, which the checks below find out.
        if (!codec) codec = avcodec_find_encoder(format.codecID);
        if (!codec) throw Failure(WriterCase::open, std::string("no encoder for ") + format.encoderName);
        if (!supportsSampleFormat(codec, format.sampleFormat))
            throw Failure(WriterCase::open, std::string(codec->name) + " cannot take the sample layout");
        if (!supportsSampleRate(codec, rate))
            throw Failure(WriterCase::open, std::string(codec->name) + " does not support " + std::to_string(rate) + " Hz");

        if (avformat_alloc_output_context2(&container, nullptr, format.muxer, nullptr) < 0 || !container)
            throw Failure(WriterCase::open, std::string("no container writer for ") + format.muxer);
        // No library version strings or dates in the output, so equal input makes equal files.
        container->flags |= AVFMT_FLAG_BITEXACT;

        encoder = avcodec_alloc_context3(codec);
        if (!encoder) throw Failure(WriterCase::open, "out of memory");
        encoder->sample_fmt = format.sampleFormat;
        encoder->sample_rate = rate;
        // One tick per sample, so time stamps are plain sample counts.
        encoder->time_base = AVRational{1, rate};
        setChannelLayout(codec, channels, encoder->ch_layout);
        if (format.bitsPerSample > 0) encoder->bits_per_raw_sample = format.bitsPerSample;
        if (format.defaultBitRate > 0) encoder->bit_rate = bitRate > 0 ? bitRate : format.defaultBitRate;
        // Some containers keep the codec's headers themselves instead of in the packets. The
        // encoder must know before avcodec_open2(), which is why the container is allocated first.
        if (container->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        if (int rc = avcodec_open2(encoder, codec, nullptr); rc < 0)
            fail(WriterCase::open, std::string("cannot set up ") + codec->name + " for " + std::to_string(channels) +
                                 " channels at " + std::to_string(rate) + " Hz",
                 rc);

        const bool variable = codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
        // frame_size is known only once the encoder is open; 0 means it sets no fixed size.
        frameCapacity = (variable || encoder->frame_size <= 0) ? pcmFrameSamples : encoder->frame_size;
        smallLastFrame = variable || encoder->frame_size <= 0 || (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);

        stream = avformat_new_stream(container, nullptr);
        if (!stream) throw Failure(WriterCase::open, "out of memory");
        // Only a request: avformat_write_header() may choose another time base.
        stream->time_base = encoder->time_base;
        // Has to follow avcodec_open2(), which fills in the codec data that the container's header
        // needs.
        if (int rc = avcodec_parameters_from_context(stream->codecpar, encoder); rc < 0)
            fail(WriterCase::open, "cannot describe the stream", rc);

        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!frame || !packet) throw Failure(WriterCase::open, "out of memory");
        // av_frame_get_buffer() sizes its allocation from the format, sample count and layout, so
        // these come first.
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        frame->nb_samples = frameCapacity;
        if (int rc = av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout); rc < 0)
            fail(WriterCase::open, "cannot set the channel layout", rc);
        if (int rc = av_frame_get_buffer(frame, 0); rc < 0) fail(WriterCase::open, "cannot allocate a sample frame", rc);
    }

    void openFile() {
        // The "file:" prefix pins the protocol, and the whitelist refuses any other one, so
        // no part of the name can make the library open a pipe, a socket or a URL.
        const std::string url = "file:" + path.string();
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int rc = avio_open2(&container->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
        // Freed before the result is checked, because fail() throws and would leak it.
        av_dict_free(&options);
        if (rc < 0) fail(WriterCase::open, "cannot create " + path.string(), rc);
        // Set before the header is written, so that a failure there still gets the file closed and
        // deleted.
        fileOpen = true;
        // A RIFF header counts at most 4 GiB. WAV files reserve room for the 64-bit sizes and
        // turn into RF64 when they grow past that (a long mix); smaller ones stay plain WAV.
        AVDictionary* muxerOptions = nullptr;
        if (std::strcmp(format.muxer, "wav") == 0) av_dict_set(&muxerOptions, "rf64", "auto", 0);
        const int h = avformat_write_header(container, &muxerOptions);
        av_dict_free(&muxerOptions);
        if (h < 0) fail(WriterCase::open, "cannot write the header of " + path.string(), h);
    }

    // Converts `count` samples per channel, starting `offset` samples into the callers'
    // arrays, into the pending encoder frame.
    void store(const float* const* planar, std::int64_t offset, int count) {
        // The caller keeps `filled` + `count` within frameCapacity; nothing here checks it.
        const AVSampleFormat fmt = encoder->sample_fmt;
        const bool planarOut = av_sample_fmt_is_planar(fmt);
        for (int c = 0; c < channels; ++c) {
            const float* in = planar[c] + offset;
            switch (fmt) {
            case AV_SAMPLE_FMT_FLTP: {
                // Float encoders get the samples unchanged, without clipping or a NaN test.
                std::memcpy(reinterpret_cast<float*>(frame->extended_data[c]) + filled, in,
                            sizeof(float) * static_cast<std::size_t>(count));
                break;
            }
            case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S16P: {
                auto* out = reinterpret_cast<std::int16_t*>(frame->extended_data[planarOut ? c : 0]);
                const int stride = planarOut ? 1 : channels;
                // Interleaved samples of one channel lie `channels` apart: with 2 channels and 10
                // samples waiting, channel 1 starts at index 21 and goes on at 23 and 25.
                const int first = planarOut ? filled : filled * channels + c;
                for (int i = 0; i < count; ++i)
                    out[first + i * stride] = static_cast<std::int16_t>(quantize(in[i], 16));
                break;
            }
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_S32P: {
                // 24-bit values sit in the top bits of 32-bit words.
                auto* out = reinterpret_cast<std::int32_t*>(frame->extended_data[planarOut ? c : 0]);
                const int stride = planarOut ? 1 : channels;
                const int first = planarOut ? filled : filled * channels + c;
                const int bits = format.bitsPerSample > 0 ? format.bitsPerSample : 32;
                // For 24 bits the step is 256: 0.5 quantizes to 4194304 and is stored as
                // 1073741824. The product is formed in 64 bits and fits 32 again, since −8388608 ×
                // 256 is exactly the lowest 32-bit value.
                const std::int64_t step = std::int64_t{1} << (32 - bits);
                for (int i = 0; i < count; ++i)
                    out[first + i * stride] = static_cast<std::int32_t>(quantize(in[i], bits) * step);
                break;
            }
            default: throw Failure(WriterCase::encode, "unexpected encoder sample layout");
            }
        }
        // Only after the loop, as each channel must start at the same place.
        filled += count;
    }

    // write() calls this with a full frame and only finish() with a partial one, so a short or
    // padded frame is the last.
    void sendFrame() {
        if (filled < frameCapacity && !smallLastFrame) {
            // Pad the final frame with silence for encoders that need whole frames.
            av_samples_set_silence(frame->extended_data, filled, frameCapacity - filled, channels,
                                   encoder->sample_fmt);
            // The silence is encoded like other audio: 452 samples in a 1024-sample frame are
            // followed by 572 silent ones, which framesWritten() leaves out.
            filled = frameCapacity;
        }
        frame->nb_samples = filled;
        frame->pts = nextPts;
        nextPts += filled;
        if (int rc = avcodec_send_frame(encoder, frame); rc < 0) fail(WriterCase::encode, "the encoder refused samples", rc);
        filled = 0;
        // Emptying the encoder after each frame keeps it from refusing the next one with EAGAIN.
        drainPackets();
    }

    void drainPackets() {
        for (;;) {
            const int rc = avcodec_receive_packet(encoder, packet);
            // Both are normal ends: the encoder wants more input, or it has been drained after
            // finish() sent the null frame.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) fail(WriterCase::encode, "the encoder failed", rc);
            packet->stream_index = stream->index;
            // From sample counts to the time base the stream has after the header was written.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            // The call takes over the packet's data and leaves the packet blank, so it needs no
            // unref before the next round.
            if (int w = av_interleaved_write_frame(container, packet); w < 0)
                fail(WriterCase::write, "cannot write to " + path.string(), w);
        }
    }

    // The encoder may still hold the buffer of the frame sent last. Making the frame writable then
    // gives it a buffer of its own, so store() cannot overwrite samples that are yet to be
    // encoded.
    void prepareFrame() {
        if (int rc = av_frame_make_writable(frame); rc < 0) fail(WriterCase::encode, "cannot reuse the sample frame", rc);
        frame->nb_samples = frameCapacity;
    }
};

AudioFileWriter::AudioFileWriter(const std::filesystem::path& path, Format format, double sampleRate, int channels,
                                 std::int64_t bitRate)
    : state_(std::make_unique<State>()) {
    state_->path = path;
    state_->format = traits(format);
    state_->channels = channels;
    if (path.empty()) throw Failure(WriterCase::open, "empty file path");
    state_->openEncoder(sampleRate, bitRate);
    state_->openFile();
}

AudioFileWriter::~AudioFileWriter() = default;

void AudioFileWriter::write(const float* const* planar, std::int64_t frames) {
    State& s = *state_;
    if (s.finished || s.failed) throw Failure(WriterCase::write, "the audio file is already closed");
    // Argument errors are thrown outside the try block, so a bad call does not mark the file as
    // failed.
    if (frames < 0) throw Failure(WriterCase::encode, "negative frame count");
    if (frames > 0 && !planar) throw Failure(WriterCase::encode, "no sample arrays");
    try {
        std::int64_t offset = 0;
        while (offset < frames) {
            if (s.filled == 0) s.prepareFrame();
            // With 1024-sample frames, 2500 samples are taken as 1024, 1024 and 452; the last 452
            // wait for the next write() or for finish().
            const int count = static_cast<int>(std::min<std::int64_t>(frames - offset, s.frameCapacity - s.filled));
            s.store(planar, offset, count);
            offset += count;
            s.accepted += count;
            if (s.filled == s.frameCapacity) s.sendFrame();
        }
    } catch (...) {
        s.failed = true;
        throw;
    }
}

void AudioFileWriter::finish() {
    State& s = *state_;
    // A second call after success does nothing; one after a failure throws.
    if (s.finished) return;
    if (s.failed) throw Failure(WriterCase::write, "the audio file is incomplete after an earlier failure");
    try {
        if (s.filled > 0) s.sendFrame();
        // The null frame makes the encoder release packets it held back, which must reach the
        // container before the trailer.
        if (int rc = avcodec_send_frame(s.encoder, nullptr); rc < 0 && rc != AVERROR_EOF)
            fail(WriterCase::encode, "cannot drain the encoder", rc);
        s.drainPackets();
        if (int rc = av_write_trailer(s.container); rc < 0) fail(WriterCase::write, "cannot complete " + s.path.string(), rc);
        avio_flush(s.container->pb);
        // Output is buffered and avio_flush() returns nothing, so a late error such as a full disk
        // shows up only here.
        if (int rc = s.container->pb->error; rc < 0) fail(WriterCase::write, "cannot write to " + s.path.string(), rc);
        // Cleared before closing, because avio_closep() gives up the handle even when it fails.
        // The destructor then leaves the file alone, so a failed close removes it here.
        s.fileOpen = false;
        if (int rc = avio_closep(&s.container->pb); rc < 0) {
            std::error_code ignored;
            std::filesystem::remove(s.path, ignored);
            fail(WriterCase::write, "cannot close " + s.path.string(), rc);
        }
        s.finished = true;
    } catch (...) {
        s.failed = true;
        throw;
    }
}

// Counts samples per channel as they are copied into the frame, so it includes those still waiting
// there and, after a failure, some that may not have reached the file.
std::int64_t AudioFileWriter::framesWritten() const { return state_->accepted; }
