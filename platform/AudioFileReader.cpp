#include "platform/AudioFileReader.h"

#include "platform/Decimal.h"
#include "platform/FfmpegLog.h"
#include "platform/Text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

namespace {

using ReaderCase = AudioFileReader::Failure::Case;

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

[[noreturn]] void failOpen(const std::string& location, const std::string& reason) {
    throw AudioFileReader::Failure(ReaderCase::open, location, "Could not open " + inQuotes(location) + ": " + reason);
}

// The scheme of a URL ("file", "http", "pipe" …), lower-cased, or none for text that is not one.
std::optional<std::string> schemeOf(std::string_view text) {
    if (text.empty() || !Text::isAsciiLetter(text[0])) return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return Text::lowercasedAscii(std::string(text.substr(0, i)));
        if (!Text::isAsciiLetterOrDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return std::nullopt;
}

[[noreturn]] void failNotLocal(std::string_view location) {
    throw AudioFileReader::Failure(ReaderCase::notLocal, std::string(location),
                                   "Only local files can be read, not " + inQuotes(location));
}

// The path of a file: URL: "file:///p", "file://localhost/p" or "file:/p", percent-decoded,
// without query or fragment.
std::string pathOfFileURL(std::string_view url) {
    std::string_view rest = url.substr(5);  // after "file:"
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string host = Text::lowercasedAscii(std::string(rest.substr(0, slash)));
        if (slash == std::string_view::npos || (!host.empty() && host != "localhost")) failNotLocal(url);
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) failNotLocal(url);
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && Text::hexDigitValue(rest[i + 1]) >= 0 && Text::hexDigitValue(rest[i + 2]) >= 0) {
            const char decoded = char(Text::hexDigitValue(rest[i + 1]) * 16 + Text::hexDigitValue(rest[i + 2]));
            if (decoded == '\0') failNotLocal(url);
            path += decoded;
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

// The absolute file-system path that `location` names. A path is taken as it stands (relative
// ones against the working folder); text that starts like a URL must be a local file: URL, which
// also keeps the library's protocol prefixes ("pipe:", "concat:", "subfile,…") from being read
// as anything but file names.
std::filesystem::path localPath(std::string_view location) {
    if (location.starts_with('/')) return std::filesystem::path(location).lexically_normal();
    if (const std::optional<std::string> scheme = schemeOf(location)) {
        if (*scheme != "file") failNotLocal(location);
        return std::filesystem::path(pathOfFileURL(location)).lexically_normal();
    }
    if (location.empty()) failOpen(std::string(location), "No such file or directory");
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(location, error);
    if (error) failOpen(std::string(location), error.message());
    return absolute.lexically_normal();
}

template <typename Sample, typename ToFloat>
void copySamples(const std::uint8_t* data, std::size_t first, std::size_t stride, int count, float* out,
                 ToFloat toFloat) {
    const Sample* samples = reinterpret_cast<const Sample*>(data);
    for (int i = 0; i < count; ++i) out[i] = toFloat(samples[first + std::size_t(i) * stride]);
}

// Samples offset … offset + count − 1 of one channel of a decoded frame, in any of the
// library's sample formats, as floats in −1 … 1.
void copyChannel(const AVFrame& frame, int channel, int offset, int count, float* out) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format);
    const std::size_t stride = planar ? 1 : std::size_t(frame.ch_layout.nb_channels);
    const std::size_t first = std::size_t(offset) * stride + (planar ? 0 : std::size_t(channel));
    const std::uint8_t* data = frame.extended_data[planar ? channel : 0];
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        copySamples<std::uint8_t>(data, first, stride, count, out, [](std::uint8_t v) { return (float(v) - 128.0f) / 128.0f; });
        break;
    case AV_SAMPLE_FMT_S16:
        copySamples<std::int16_t>(data, first, stride, count, out, [](std::int16_t v) { return float(v) / 32768.0f; });
        break;
    case AV_SAMPLE_FMT_S32:
        copySamples<std::int32_t>(data, first, stride, count, out,
                                  [](std::int32_t v) { return float(double(v) / 2147483648.0); });
        break;
    case AV_SAMPLE_FMT_S64:
        copySamples<std::int64_t>(data, first, stride, count, out,
                                  [](std::int64_t v) { return float(double(v) / 9223372036854775808.0); });
        break;
    case AV_SAMPLE_FMT_FLT: copySamples<float>(data, first, stride, count, out, [](float v) { return v; }); break;
    case AV_SAMPLE_FMT_DBL: copySamples<double>(data, first, stride, count, out, [](double v) { return float(v); }); break;
    default: std::fill(out, out + count, 0.0f); break;
    }
}

bool knownSampleFormat(int format) {
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format))) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL: return true;
    default: return false;
    }
}

}  // namespace

struct AudioFileReader::State {
    std::string location;
    std::string path;
    std::uint64_t fileBytes = 0;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int sampleRate = 0;
    int channels = 0;
    std::uint64_t channelMask = 0;
    std::int64_t lengthFrames = 0;
    bool lengthDeclared = false;  // the container states the stream's length (not an estimate)
    std::int64_t paddingFrames = 0;  // codec delay and padding a declared length may include
    std::int64_t position = 0;
    double startSeconds = 0;  // the stream's first time stamp
    double packetsEnd = 0;    // seconds from the start to the end of the last packet read
    std::optional<Failure> pendingFailure;  // met while frames of the same read were delivered
    int frameOffset = 0;      // samples of `frame` already delivered
    bool frameHeld = false;   // `frame` holds samples not yet delivered
    bool inputDone = false;   // the demuxer is exhausted and the decoder has been drained
    bool draining = false;    // the decoder has been told that no more packets come
    bool failed = false;

    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    [[noreturn]] void failRead(const std::string& reason) {
        failed = true;
        throw Failure(ReaderCase::read, location, "Could not read " + inQuotes(path) + ": " + reason);
    }

    // A file whose stated length runs past its data was cut short (or its header lies); the
    // caller decides how much loss at the end it accepts.
    void checkCompleteAtEnd() {
        if (!lengthDeclared || position + paddingFrames >= lengthFrames) return;
        const std::string seconds = Decimal::fixed(double(lengthFrames - position) / double(sampleRate), 1);
        failRead("the audio ends " + seconds + " s before the length its header gives");
    }

    // Follows where the stream's packets reach; false for a packet that tells neither its time
    // nor its length.
    bool notePacket(const AVPacket& read) {
        const double timeBase = av_q2d(format->streams[stream]->time_base);
        const double length = read.duration > 0 ? double(read.duration) * timeBase : 0;
        if (read.pts != AV_NOPTS_VALUE) packetsEnd = std::max(packetsEnd, double(read.pts) * timeBase - startSeconds + length);
        else if (length > 0) packetsEnd += length;
        else return false;
        return true;
    }

    // Gets the next decoded frame into `frame`; false at the end of the stream.
    bool nextFrame() {
        while (true) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) return true;
            if (received == AVERROR_EOF) return false;
            if (received != AVERROR(EAGAIN)) failRead(ffmpegErrorText(received));
            if (draining) return false;

            const int read = av_read_frame(format, packet);
            if (read == AVERROR_EOF) {
                draining = true;
                const int sent = avcodec_send_packet(codec, nullptr);
                if (sent < 0 && sent != AVERROR_EOF) failRead(ffmpegErrorText(sent));
                continue;
            }
            if (read < 0) failRead(ffmpegErrorText(read));
            if (packet->stream_index != stream) {
                av_packet_unref(packet);
                continue;
            }
            notePacket(*packet);
            const int sent = avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) failRead(ffmpegErrorText(sent));
        }
    }
};

AudioFileReader::AudioFileReader(std::string_view location) : state_(std::make_unique<State>()) {
    quietFfmpegLog();
    State& s = *state_;
    s.location = std::string(location);
    const std::filesystem::path path = localPath(location);
    s.path = path.string();

    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) failOpen(s.path, "No such file or directory");
    if (!std::filesystem::is_regular_file(status)) failOpen(s.path, "Not a regular file");
    s.fileBytes = std::filesystem::file_size(path, error);
    if (error) failOpen(s.path, error.message());

    // Through the file protocol only, also for anything the container refers to; the "file:"
    // prefix keeps a colon in the name from selecting another protocol.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + s.path;
    int result = avformat_open_input(&s.format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result == AVERROR_INVALIDDATA || result == AVERROR(EINVAL) || result == AVERROR_DEMUXER_NOT_FOUND)
        failOpen(s.path, "not an audio file that can be read (" + ffmpegErrorText(result) + ")");
    if (result < 0) failOpen(s.path, ffmpegErrorText(result));
    result = avformat_find_stream_info(s.format, nullptr);
    if (result < 0) failOpen(s.path, ffmpegErrorText(result));

    const AVCodec* decoder = nullptr;
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (s.stream == AVERROR_DECODER_NOT_FOUND) failOpen(s.path, "No decoder for its audio");
    if (s.stream < 0 || !decoder) failOpen(s.path, "No audio in the file");
    const AVStream* stream = s.format->streams[s.stream];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0)
        failOpen(s.path, "No audio in the file");
    // FFmpeg before 6.0 opens FLAC of 32 bits a sample but finds none of its frames: the file
    // would read as audio that ends at once.
    if (parameters->codec_id == AV_CODEC_ID_FLAC && parameters->bits_per_raw_sample > 24 &&
        avcodec_version() < AV_VERSION_INT(60, 0, 0))
        failOpen(s.path, "No decoder for its audio (FLAC of " + std::to_string(parameters->bits_per_raw_sample) +
                             " bits a sample)");

    s.codec = avcodec_alloc_context3(decoder);
    if (!s.codec) failOpen(s.path, ffmpegErrorText(AVERROR(ENOMEM)));
    result = avcodec_parameters_to_context(s.codec, parameters);
    if (result < 0) failOpen(s.path, ffmpegErrorText(result));
    s.codec->pkt_timebase = stream->time_base;
    result = avcodec_open2(s.codec, decoder, nullptr);
    if (result < 0) failOpen(s.path, ffmpegErrorText(result));

    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.packet || !s.frame) failOpen(s.path, ffmpegErrorText(AVERROR(ENOMEM)));

    s.sampleRate = parameters->sample_rate;
    if (stream->start_time != AV_NOPTS_VALUE) s.startSeconds = double(stream->start_time) * av_q2d(stream->time_base);
    s.channels = parameters->ch_layout.nb_channels;
    if (parameters->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) s.channelMask = parameters->ch_layout.u.mask;

    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        s.lengthFrames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, s.sampleRate});
        s.lengthDeclared = s.format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM;
        // Some containers (MP3 with a gapless header) count the encoder's delay and end padding
        // in their length although the decoder drops them: at most the skipped start and two
        // codec frames.
        std::int64_t skipped = 0;
        if (stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0)
            skipped = av_rescale_q(stream->start_time, stream->time_base, AVRational{1, s.sampleRate});
        s.paddingFrames = skipped + 2 * std::int64_t(std::max(parameters->frame_size, 0));
    } else if (s.format->duration != AV_NOPTS_VALUE && s.format->duration > 0)
        s.lengthFrames = av_rescale_q(s.format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, s.sampleRate});
}

AudioFileReader::~AudioFileReader() = default;

double AudioFileReader::sampleRate() const { return state_->sampleRate; }
int AudioFileReader::channelCount() const { return state_->channels; }
std::uint64_t AudioFileReader::channelMask() const { return state_->channelMask; }
std::int64_t AudioFileReader::lengthFrames() const { return state_->lengthFrames; }
std::int64_t AudioFileReader::positionFrames() const { return state_->position; }
std::uint64_t AudioFileReader::fileBytes() const { return state_->fileBytes; }
const std::string& AudioFileReader::path() const { return state_->path; }

double AudioFileReader::secondsLeft() {
    State& s = *state_;
    s.failed = true;
    const double delivered = double(s.position) / double(s.sampleRate);
    if (s.lengthDeclared) return double(s.lengthFrames - s.position) / double(s.sampleRate);
    // No stated length: the packets that follow tell where the audio ends. They are read, not
    // decoded, so this costs a fraction of decoding them.
    constexpr double unknown = std::numeric_limits<double>::infinity();
    while (true) {
        const int read = av_read_frame(s.format, s.packet);
        if (read == AVERROR_EOF) break;
        if (read < 0) return unknown;  // the rest cannot be read
        const bool timed = s.packet->stream_index != s.stream || s.notePacket(*s.packet);
        av_packet_unref(s.packet);
        if (!timed) return unknown;
    }
    return std::max(0.0, s.packetsEnd - delivered);
}

std::int64_t AudioFileReader::read(float* const* channels, std::int64_t maxFrames) {
    State& s = *state_;
    if (s.pendingFailure) {
        const Failure failure = *s.pendingFailure;
        s.pendingFailure.reset();
        throw failure;
    }
    std::int64_t written = 0;
    try {
        while (written < maxFrames && !s.failed && !s.inputDone) {
            // Decoders emit whole codec frames; what lies past a declared length is the
            // encoder's end padding.
            if (s.lengthDeclared && s.position >= s.lengthFrames) {
                s.inputDone = true;
                break;
            }
            if (!s.frameHeld) {
                if (!s.nextFrame()) {
                    s.inputDone = true;
                    s.checkCompleteAtEnd();
                    break;
                }
                s.frameHeld = true;
                s.frameOffset = 0;
                if (s.frame->sample_rate != s.sampleRate) s.failRead("the sample rate changes within the file");
                if (!knownSampleFormat(s.frame->format) || s.frame->ch_layout.nb_channels <= 0)
                    s.failRead("unexpected sample format");
            }
            std::int64_t count = std::min<std::int64_t>(s.frame->nb_samples - s.frameOffset, maxFrames - written);
            if (s.lengthDeclared) count = std::min(count, s.lengthFrames - s.position);
            // A frame with fewer channels than the stream (a rare change mid-stream) repeats its last one.
            const int frameChannels = s.frame->ch_layout.nb_channels;
            for (int c = 0; c < s.channels; ++c)
                copyChannel(*s.frame, std::min(c, frameChannels - 1), s.frameOffset, int(count), channels[c] + written);
            written += count;
            s.position += count;
            s.frameOffset += int(count);
            if (s.frameOffset >= s.frame->nb_samples) {
                s.frameHeld = false;
                av_frame_unref(s.frame);
            }
        }
    } catch (const Failure& failure) {
        // Frames already delivered in this call are kept; the failure comes with the next one.
        if (written == 0) throw;
        s.pendingFailure = failure;
    }
    return written;
}
