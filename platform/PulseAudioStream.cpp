#include "platform/PulseAudioStream.h"

#include "platform/RealtimeScheduling.h"

#include <pulse/pulseaudio.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

std::uint64_t monotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(ts.tv_nsec);
}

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
    nextHeard_ = 0;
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
    pa_stream_set_underflow_callback(
        stream_, [](pa_stream*, void* self) { static_cast<PulseAudioStream*>(self)->nextHeard_ = 0; }, this);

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
    nextHeard_ = 0;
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

void PulseAudioStream::fill(std::size_t bytes) {
    if (paused_ || !stream_ || bytes == static_cast<std::size_t>(-1)) return;
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels_);
    // When this request's first frame is heard. Frames play back to back, so once known the
    // time advances exactly with the frames written. The server's latency reading sets it
    // first and after an underrun; afterwards the reading wanders by several milliseconds,
    // so it only pulls the time back slowly when they disagree by more than 15 ms (a device
    // clock that runs apart from the host clock) and sets it afresh beyond 50 ms.
    std::uint64_t heard = 0;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) == 0) {
        const std::uint64_t now = monotonicNanoseconds();
        const std::uint64_t delay = latency * 1000U;
        const double measured = static_cast<double>(negative ? (now > delay ? now - delay : 1) : now + delay);
        const double apart = measured - nextHeard_;
        if (nextHeard_ <= 0 || std::abs(apart) > 50e6)
            nextHeard_ = measured;
        else if (std::abs(apart) > 15e6)
            nextHeard_ += 0.002 * apart;
        heard = static_cast<std::uint64_t>(nextHeard_);
    } else {
        nextHeard_ = 0;
    }
    std::size_t frames = bytes / frameBytes;
    std::int64_t done = 0;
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
        const std::uint64_t at = heard == 0 ? 0 : heard + static_cast<std::uint64_t>(static_cast<double>(done) * 1e9 / rate_);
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
        done += static_cast<std::int64_t>(chunk);
    }
    if (nextHeard_ > 0) nextHeard_ += static_cast<double>(done) * 1e9 / rate_;
}
