#include "platform/PulseAudioStream.h"

#include "platform/RealtimeScheduling.h"

#include <pulse/pulseaudio.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

double secondsOf(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double monotonicSeconds() { return secondsOf(CLOCK_MONOTONIC); }

// How often the server is asked where the stream plays: a stall that leaves the stream
// without an underrun (a JACK sink whose server went on) shows only in these readings.
constexpr double readingInterval = 0.1;

void signalLoop(void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

bool await(pa_threaded_mainloop* loop, pa_operation* op) {
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

struct LoopLock {
    explicit LoopLock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
};

}  // namespace

PulseAudioStream::PulseAudioStream(Render render)
    : render_(std::move(render)), leftBuffer_(maxFrames), rightBuffer_(maxFrames) {}

PulseAudioStream::~PulseAudioStream() {
    if (!loop_) return;
    {
        LoopLock lock(loop_);
        closeLocked();
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

bool PulseAudioStream::connect() {
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Ravelmint output");
    if (!context_) return false;
    pa_context_set_state_callback(
        context_, [](pa_context*, void* loop) { signalLoop(loop); }, loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    while (true) {
        const auto state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) return true;
        if (!PA_CONTEXT_IS_GOOD(state)) return false;
        pa_threaded_mainloop_wait(loop_);
    }
}

int PulseAudioStream::open(std::uint32_t sinkIndex, double rate, int leftChannel, int rightChannel) {
    if (!(rate >= 1 && rate <= PA_RATE_MAX)) return PA_ERR_INVALID;
    if (!loop_) {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return PA_ERR_INTERNAL;
        pa_threaded_mainloop_set_name(loop_, "Ravelmint out");
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
            return PA_ERR_INTERNAL;
        }
        // The event thread runs the render function: raise it before the first request.
        LoopLock lock(loop_);
        pa_mainloop_api_once(
            pa_threaded_mainloop_get_api(loop_),
            [](pa_mainloop_api*, void*) { RealtimeScheduling::promoteCurrentThread(RealtimeScheduling::renderPriority); },
            nullptr);
    }
    LoopLock lock(loop_);
    closeLocked();
    if (!connect()) return context_ ? std::max(1, pa_context_errno(context_)) : static_cast<int>(PA_ERR_CONNECTIONREFUSED);

    struct Query {
        pa_threaded_mainloop* loop;
        bool found = false;
        pa_channel_map map{};
        std::string name;
    } q{loop_, false, {}, {}};
    const bool asked = await(loop_, pa_context_get_sink_info_by_index(
                                        context_, sinkIndex,
                                        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                                            auto* q = static_cast<Query*>(data);
                                            if (eol == 0 && info) {
                                                q->found = true;
                                                q->map = info->channel_map;
                                                q->name = info->name;
                                            }
                                            if (eol != 0) signalLoop(q->loop);
                                        },
                                        &q));
    if (!asked || !q.found) return PA_ERR_NOENTITY;

    rate_ = rate;
    channels_ = q.map.channels;
    left_ = leftChannel < channels_ ? leftChannel : -1;
    right_ = rightChannel < channels_ ? rightChannel : -1;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(std::lround(rate)), static_cast<std::uint8_t>(channels_)};
    stream_ = pa_stream_new(context_, "Ravelmint", &spec, &q.map);
    if (!stream_) return std::max(1, pa_context_errno(context_));
    failed_ = false;
    paused_ = false;
    heard_.emplace(rate);
    written_ = 0;
    serverAhead_.reset();
    sinkLatency_ = 0;
    lastRequest_ = 0;
    pa_stream_set_state_callback(
        stream_,
        [](pa_stream* s, void* self) {
            auto* me = static_cast<PulseAudioStream*>(self);
            const auto state = pa_stream_get_state(s);
            if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) me->failed_ = true;
            signalLoop(me->loop_);
        },
        this);
    pa_stream_set_write_callback(stream_, onWrite, this);
    pa_stream_set_latency_update_callback(
        stream_, [](pa_stream*, void* self) { static_cast<PulseAudioStream*>(self)->takeReading(); }, this);
    pa_stream_set_underflow_callback(
        stream_, [](pa_stream*, void* self) { static_cast<PulseAudioStream*>(self)->ranDry(); }, this);

    // A short buffer, so what is rendered is soon heard, with room for a machine whose
    // processors are all busy: a virtual machine over its share of the host is stopped whole,
    // sound server included, for up to a scheduling period (100 ms), and the server then plays
    // the missed time at once from what it holds of the stream.
    const auto unset = static_cast<std::uint32_t>(-1);
    pa_buffer_attr attr{unset, static_cast<std::uint32_t>(pa_usec_to_bytes(200'000, &spec)), unset,
                        static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec)), unset};
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_NO_REMAP_CHANNELS | PA_STREAM_NO_REMIX_CHANNELS);
    if (pa_stream_connect_playback(stream_, q.name.c_str(), &attr, flags, nullptr, nullptr) < 0) {
        const int error = std::max(1, pa_context_errno(context_));
        closeLocked();
        return error;
    }
    while (true) {
        const auto state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) return 0;
        if (!PA_STREAM_IS_GOOD(state)) {
            const int error = std::max(1, pa_context_errno(context_));
            closeLocked();
            return error;
        }
        pa_threaded_mainloop_wait(loop_);
    }
}

void PulseAudioStream::close() {
    if (!loop_) return;
    LoopLock lock(loop_);
    closeLocked();
}

void PulseAudioStream::closeLocked() {
    if (!stream_) return;
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    failed_ = false;
}

int PulseAudioStream::cork(bool corked) {
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return PA_ERR_BADSTATE;
    if (!await(loop_, pa_stream_cork(
                          stream_, corked ? 1 : 0, [](pa_stream*, int, void* loop) { signalLoop(loop); }, loop_)))
        return std::max(1, pa_context_errno(context_));
    return 0;
}

int PulseAudioStream::pause() {
    if (!loop_) return PA_ERR_BADSTATE;
    LoopLock lock(loop_);
    paused_ = true;
    // The flush drops what the server holds: the stream starts afresh when it resumes.
    if (heard_) heard_->reset();
    serverAhead_.reset();
    const int error = cork(true);
    if (error == 0 && stream_)
        await(loop_, pa_stream_flush(
                         stream_, [](pa_stream*, int, void* loop) { signalLoop(loop); }, loop_));
    return error;
}

int PulseAudioStream::resume() {
    if (!loop_) return PA_ERR_BADSTATE;
    LoopLock lock(loop_);
    const int error = cork(false);
    if (error != 0) return error;
    paused_ = false;
    // Requests that came while paused were left unanswered; answer them on the event thread.
    pa_mainloop_api_once(
        pa_threaded_mainloop_get_api(loop_),
        [](pa_mainloop_api*, void* self) {
            auto* me = static_cast<PulseAudioStream*>(self);
            if (me->stream_ && !me->paused_) me->fill(pa_stream_writable_size(me->stream_));
        },
        this);
    return 0;
}

bool PulseAudioStream::failed() const { return failed_.load(); }

void PulseAudioStream::onWrite(pa_stream*, std::size_t bytes, void* self) { static_cast<PulseAudioStream*>(self)->fill(bytes); }

void PulseAudioStream::takeReading() {
    const pa_timing_info* info = stream_ ? pa_stream_get_timing_info(stream_) : nullptr;
    if (!info || info->read_index_corrupt || info->write_index_corrupt || !heard_) return;
    const double frameBytes = sizeof(float) * static_cast<double>(channels_);
    // The write index counts every frame written (this callback runs where the writes do, so
    // none is under way); what a flush dropped makes it differ from `written_`.
    serverAhead_ = static_cast<double>(info->write_index) / frameBytes - static_cast<double>(written_);
    // Stopped (before its first frame plays, or run dry until it holds enough again), the
    // stream says nothing about when its frames are heard.
    if (!info->playing) return;
    sinkLatency_ = static_cast<double>(info->sink_usec) / 1e6;
    // The server stamps the reading with the wall clock; host time is the monotonic one.
    const double wallAhead = secondsOf(CLOCK_REALTIME) - monotonicSeconds();
    const double at = static_cast<double>(info->timestamp.tv_sec) + static_cast<double>(info->timestamp.tv_usec) / 1e6 - wallAhead;
    // The server has taken up to the read index; the sink plays the last of it sinkLatency_
    // from now, so the frame heard at `at` lies that far before the read index.
    const double played = static_cast<double>(info->read_index) / frameBytes - sinkLatency_ * rate_ - *serverAhead_;
    heard_->read(played, at);
}

void PulseAudioStream::ranDry() {
    if (!stream_ || !heard_) return;
    // Where the server ran out, in frames written; without a reading yet, all of them.
    double frame = static_cast<double>(written_);
    const std::int64_t index = pa_stream_get_underflow_index(stream_);
    if (index >= 0 && serverAhead_)
        frame = static_cast<double>(index) / (sizeof(float) * static_cast<double>(channels_)) - *serverAhead_;
    heard_->ranDry(frame, monotonicSeconds(), sinkLatency_);
}

void PulseAudioStream::fill(std::size_t bytes) {
    if (paused_ || !stream_ || bytes == static_cast<std::size_t>(-1)) return;
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels_);
    const double now = monotonicSeconds();
    if (heard_ && !heard_->heardAt(static_cast<double>(written_))) {
        // Starting or resuming, before any reading: the server's interpolated latency says
        // when what is written now is heard, near enough until the first reading comes.
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream_, &latency, &negative) == 0)
            heard_->guess(static_cast<double>(written_), now + (negative ? -1.0 : 1.0) * static_cast<double>(latency) / 1e6);
    }
    if (now - lastRequest_ >= readingInterval) {
        if (pa_operation* request = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(request);
        lastRequest_ = now;
    }
    std::size_t frames = bytes / frameBytes;
    while (frames > 0) {
        std::size_t chunk = std::min<std::size_t>(frames, maxFrames);
        void* data = nullptr;
        std::size_t size = chunk * frameBytes;
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data) return;
        chunk = std::min(chunk, size / frameBytes);
        if (chunk == 0) {
            pa_stream_cancel_write(stream_);
            return;
        }
        // Host ticks (nanoseconds) at which this chunk's first frame is heard; 0: unknown.
        const std::optional<double> heard = heard_ ? heard_->heardAt(static_cast<double>(written_)) : std::nullopt;
        const std::uint64_t at = heard && *heard > 0 ? static_cast<std::uint64_t>(std::llround(*heard * 1e9)) : 0;
        render_(leftBuffer_.data(), rightBuffer_.data(), static_cast<std::int64_t>(chunk), at);
        auto* out = static_cast<float*>(data);
        std::fill(out, out + chunk * static_cast<std::size_t>(channels_), 0.0f);
        const auto stride = static_cast<std::size_t>(channels_);
        if (left_ >= 0)
            for (std::size_t i = 0; i < chunk; ++i) out[i * stride + static_cast<std::size_t>(left_)] = leftBuffer_[i];
        if (right_ >= 0)
            for (std::size_t i = 0; i < chunk; ++i) out[i * stride + static_cast<std::size_t>(right_)] = rightBuffer_[i];
        pa_stream_write(stream_, data, chunk * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        frames -= chunk;
        written_ += static_cast<std::int64_t>(chunk);
    }
}
