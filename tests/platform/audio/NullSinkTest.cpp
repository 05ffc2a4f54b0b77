// Runs under scripts/with-audio: checks that the private sound server offers the test sinks,
// and that what is played into a sink comes back out of its monitor source.
#include "fixtures/Audio.h"

#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

// Filled by position in askServer's aggregate initialisation, so the order of the fields matters.
struct SinkInfo {
    pa_sample_spec spec{};
    pa_channel_map map{};
    std::string description;
};

// Holds its own copies of everything, because libpulse's info structs are valid only while the
// callback runs.
struct ServerView {
    std::string defaultSink;
    std::map<std::string, SinkInfo> sinks;
};

// Asks the server for its default sink and its sinks through the asynchronous API.
ServerView askServer() {
    // Both server callbacks write into this object through their data pointer. They run only
    // inside pa_mainloop_iterate on this thread, so no lock is needed.
    ServerView view;
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "ravelmint-sink-test");
    // One deadline covers connecting and querying together: if connecting takes 4 s, the two
    // queries have 6 s left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto runUntil = [&](auto done) {
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // Iterates without blocking so that the deadline is checked even when the server stays
            // silent. The short sleep, taken only when nothing was dispatched, keeps the wait from
            // spinning.
            if (pa_mainloop_iterate(loop, 0, nullptr) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // With no autospawn, libpulse does not start a server of its own when none is running, so the
    // result speaks only for the server under test.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        ADD_FAILURE() << "cannot connect: " << pa_strerror(pa_context_errno(context));
    } else {
        runUntil([&] {
            const auto state = pa_context_get_state(context);
            // Stops on a failed or terminated context too, rather than waiting out the deadline.
            // The state is therefore read again below to tell success from failure.
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (pa_context_get_state(context) != PA_CONTEXT_READY) {
            ADD_FAILURE() << "the sound server did not answer";
        } else {
            pa_operation* server = pa_context_get_server_info(
                context,
                [](pa_context*, const pa_server_info* info, void* data) {
                    // A lambda without captures converts to the C callback type, which is why the
                    // view travels through the data pointer.
                    static_cast<ServerView*>(data)->defaultSink = info->default_sink_name ? info->default_sink_name : "";
                },
                &view);
            pa_operation* sinks = pa_context_get_sink_info_list(
                context,
                [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                    // The list callback runs once per sink and then once more with eol set and no
                    // info to read.
                    if (eol || !info) return;
                    static_cast<ServerView*>(data)->sinks[info->name] =
                        SinkInfo{info->sample_spec, info->channel_map, info->description ? info->description : ""};
                },
                &view);
            // Both requests are already under way, so their replies may arrive in either order.
            runUntil([&] {
                return pa_operation_get_state(server) != PA_OPERATION_RUNNING &&
                       pa_operation_get_state(sinks) != PA_OPERATION_RUNNING;
            });
            pa_operation_unref(server);
            pa_operation_unref(sinks);
        }
        pa_context_disconnect(context);
    }
    // The context uses the loop's API, so it is released before the loop is freed.
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return view;
}

TEST(NullSinks, TheServerOffersTheTestSinks) {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run this suite under scripts/with-audio";
    const ServerView view = askServer();
    EXPECT_EQ(view.defaultSink, "ravelmint_main");
    struct Expected {
        const char* name;
        std::uint32_t rate;
        std::uint8_t channels;
        const char* description;
    } expected[] = {
        {"ravelmint_main", 44100, 2, "Ravelmint Main"},
        {"ravelmint_quad", 44100, 4, "Ravelmint Quad"},
        {"ravelmint_octo", 44100, 8, "Ravelmint Octo"},
        {"ravelmint_48k", 48000, 2, "Ravelmint 48k"},
    };
    // The equal count, together with finding each distinct name below, proves that the server has
    // these four sinks and no others.
    EXPECT_EQ(view.sinks.size(), std::size(expected));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto it = view.sinks.find(e.name);
        // Has to be an ASSERT, since the lines after it dereference the iterator.
        ASSERT_NE(it, view.sinks.end());
        EXPECT_EQ(it->second.spec.rate, e.rate);
        EXPECT_EQ(it->second.spec.channels, e.channels);
        EXPECT_EQ(it->second.map.channels, e.channels);
        EXPECT_EQ(it->second.description, e.description);
    }
}

// Power of `frequency` in x (Goertzel), normalised so that a sine of amplitude A gives A² / 4.
double power(const std::vector<float>& x, double rate, double frequency) {
    // Goertzel's recurrence needs just this one coefficient and the last two states, so a single
    // frequency is measured without a full transform.
    const double k = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = static_cast<double>(x.size());
    // The numerator is the squared magnitude of the Fourier sum, (A·n/2)² for a sine, so dividing
    // by n² removes the length. An amplitude of 0.5 gives 0.0625. The input must not be empty.
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

double rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// A playback stream that starts only once it holds all `bufferBytes` (so a busy machine
// cannot starve it mid-tone), or a recording stream with short fragments.
pa_simple* openStream(pa_stream_direction_t direction, const std::string& device, const pa_sample_spec& spec,
                      const pa_channel_map& map, std::size_t bufferBytes = 0) {
    // The value -1 in a buffer attribute leaves the choice to the server.
    const auto unset = static_cast<std::uint32_t>(-1);
    pa_buffer_attr attr{unset, unset, unset, unset, unset};
    if (direction == PA_STREAM_PLAYBACK) {
        // With prebuf equal to tlength, playback waits for the whole tone: 0.4 s of stereo float
        // at 44100 Hz is 141120 bytes.
        attr.tlength = attr.prebuf = static_cast<std::uint32_t>(bufferBytes);
    } else {
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20'000, &spec));
    }
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "ravelmint-sink-test", direction, device.c_str(),
                                      direction == PA_STREAM_PLAYBACK ? "tone" : "monitor", &spec, &map, &attr, &error);
    // Returns null after recording the failure, so callers must check. A stream that did open is
    // theirs to free.
    if (!stream) ADD_FAILURE() << "cannot open a stream on " << device << ": " << pa_strerror(error);
    return stream;
}

// Interleaves a tone on one channel with silence on the others.
std::vector<float> interleavedTone(const Fixtures::Audio& tone, int channels, int toneChannel) {
    // The vector starts as zeros, which is the silence on the other channels. With 4 channels and
    // the tone on channel 2, frame 3 lands at index 14.
    std::vector<float> out(static_cast<std::size_t>(tone.frames() * channels));
    for (std::int64_t i = 0; i < tone.frames(); ++i)
        out[static_cast<std::size_t>(i * channels + toneChannel)] = tone.channels[0][static_cast<std::size_t>(i)];
    return out;
}

TEST(NullSinks, APlayedToneComesBackFromTheMonitor) {
    const ServerView view = askServer();
    struct Case {
        const char* sink;
        int toneChannel;
    } cases[] = {{"ravelmint_main", 1}, {"ravelmint_48k", 0}, {"ravelmint_quad", 2}, {"ravelmint_octo", 7}};
    const double toneSeconds = 0.4, maxRecordSeconds = 5, frequency = 1000;
    const float amplitude = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sink);
        const auto it = view.sinks.find(c.sink);
        ASSERT_NE(it, view.sinks.end());
        // Streams in the sink's own float format and channel map, so nothing is remixed.
        pa_sample_spec spec = it->second.spec;
        spec.format = PA_SAMPLE_FLOAT32LE;
        const int channels = spec.channels;
        const double rate = spec.rate;

        // Records from before the tone starts until a little after it has played out.
        pa_simple* recorder = openStream(PA_STREAM_RECORD, std::string(c.sink) + ".monitor", spec, it->second.map);
        ASSERT_NE(recorder, nullptr);
        std::vector<float> recorded;
        // The only state both threads touch while recording runs. The samples and recordError
        // belong to the recording thread until it is joined.
        std::atomic<bool> played{false};
        int recordError = 0;
        std::thread recording([&] {
            const std::size_t block = 1024 * static_cast<std::size_t>(channels);
            const auto limit = static_cast<std::size_t>(maxRecordSeconds * rate) * static_cast<std::size_t>(channels);
            // Counted in samples, not frames. It starts as the 5 s cap and is lowered once, when
            // the tone has played, to leave a 0.15 s tail for monitor latency.
            std::size_t stopAt = limit;
            while (recorded.size() < stopAt) {
                const std::size_t at = recorded.size();
                recorded.resize(at + block);
                if (pa_simple_read(recorder, recorded.data() + at, block * sizeof(float), &recordError) < 0) break;
                if (played && stopAt == limit)
                    stopAt = std::min(limit, recorded.size() + static_cast<std::size_t>(0.15 * rate) * static_cast<std::size_t>(channels));
            }
        });

        const auto tone = Fixtures::sine(frequency, toneSeconds, rate, 1, amplitude);
        const auto samples = interleavedTone(tone, channels, c.toneChannel);
        pa_simple* player = openStream(PA_STREAM_PLAYBACK, c.sink, spec, it->second.map, samples.size() * sizeof(float));
        int playError = 0;
        if (player) {
            // EXPECT rather than ASSERT until the join: returning early would destroy a joinable
            // std::thread, which terminates the process.
            EXPECT_EQ(pa_simple_write(player, samples.data(), samples.size() * sizeof(float), &playError), 0)
                << pa_strerror(playError);
            EXPECT_EQ(pa_simple_drain(player, &playError), 0) << pa_strerror(playError);
            pa_simple_free(player);
        }
        // Set even when the player did not open, so the recording thread still winds down before
        // the cap.
        played = true;
        recording.join();
        pa_simple_free(recorder);
        ASSERT_EQ(recordError, 0) << pa_strerror(recordError);

        std::vector<std::vector<float>> channel(static_cast<std::size_t>(channels));
        // Reads are whole blocks of 1024 frames, so the index modulo the channel count gives the
        // channel.
        for (std::size_t i = 0; i < recorded.size(); ++i) channel[i % static_cast<std::size_t>(channels)].push_back(recorded[i]);
        const auto& heard = channel[static_cast<std::size_t>(c.toneChannel)];
        std::size_t onset = 0;
        while (onset < heard.size() && std::abs(heard[onset]) < 0.05f) ++onset;
        // Guarantees 0.3 s after the onset, more than the 0.25 s that the window below reaches.
        ASSERT_LT(onset + static_cast<std::size_t>(0.3 * rate), heard.size()) << "the tone was not recorded";

        // A stretch well inside the tone.
        const auto from = static_cast<std::ptrdiff_t>(onset + static_cast<std::size_t>(0.05 * rate));
        // In 0.2 s each frequency tested below completes whole cycles (200 at 1000 Hz, 250 at 1250
        // Hz), so the tone does not leak into the others.
        const std::vector<float> window(heard.begin() + from, heard.begin() + from + static_cast<std::ptrdiff_t>(0.2 * rate));
        EXPECT_NEAR(rms(window), amplitude / std::sqrt(2.0), 0.03);
        const double tonePower = power(window, rate, frequency);
        EXPECT_NEAR(tonePower, amplitude * amplitude / 4, 0.01);
        for (double other : {500.0, 1250.0, 2000.0, 3000.0}) EXPECT_LT(power(window, rate, other), tonePower / 1000) << other;
        for (int k = 0; k < channels; ++k) {
            if (k != c.toneChannel) {
                // Checked over the whole recording, so a tone that reached a wrong or additional
                // channel fails here.
                EXPECT_LT(rms(channel[static_cast<std::size_t>(k)]), 1e-3) << "channel " << k;
            }
        }
    }
}

}  // namespace
