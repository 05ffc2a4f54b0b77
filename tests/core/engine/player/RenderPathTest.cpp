// The render callback of a set player, driven by hand against a ring filled by the test.
#include "PlayerFixtures.h"

#include "engine/OutputTap.h"
#include "engine/PhaseAlignment.h"
#include "engine/Producer.h"
#include "engine/SharedState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <numeric>
#include <vector>

using namespace PlayerFixtures;

namespace {

// Ring frames, ramps and fades must come out unchanged apart from the compressor's and the
// limiter's delay.
constexpr std::int64_t latency = 130;
// The level is applied between the two, so its ramp shows only the limiter's delay.
constexpr std::int64_t limiterDelay = 65;

struct Render {
    std::shared_ptr<PlayheadClock> clock = std::make_shared<PlayheadClock>(rate);
    std::shared_ptr<HeardAudio> heard = std::make_shared<HeardAudio>(rate, 1024);
    std::unique_ptr<SharedState> shared;

    explicit Render(std::optional<SharedState::Reference> reference = std::nullopt, std::shared_ptr<OutputTap> tap = nullptr)
        : shared(std::make_unique<SharedState>(playback(), clock, heard, std::move(reference), std::move(tap))) {
        clock->setFramesPerBeat(22050);  // 120 BPM
    }

    // Appends `frames` ring frames whose value is `value(ring position)`.
    void write(std::int64_t frames, const std::function<float(std::int64_t)>& value) {
        std::vector<float> block(static_cast<size_t>(frames));
        const std::int64_t at = shared->written.load();
        for (std::int64_t i = 0; i < frames; ++i) block[static_cast<size_t>(i)] = value(at + i);
        shared->write(block.data(), block.data(), frames);
    }
    void writeConstant(std::int64_t frames, float value) {
        write(frames, [value](std::int64_t) { return value; });
    }

    std::vector<float> consume(std::int64_t frames, const AudioTimeStamp& ts, std::vector<float>* right = nullptr) {
        std::vector<float> l(static_cast<size_t>(frames), 9.0f), r(static_cast<size_t>(frames), 9.0f);
        shared->consume(l.data(), r.data(), frames, ts);
        if (right) *right = r;
        return l;
    }
};

// Host seconds of buffer `k` of `frames` frames from `start`.
double bufferTime(double start, std::int64_t k, std::int64_t frames) { return start + double(k * frames) / rate; }

}  // namespace

TEST(SetPlayerRenderPath, RingHoldsOneBlockAndTheBufferSeconds) {
    Render r;
    // 44100 x 0.35 is 15434.999..., truncated.
    EXPECT_EQ(r.shared->capacity, 1024 + 15434);
    EXPECT_EQ(r.shared->capacity, 16458);
}

TEST(SetPlayerRenderPath, MainPlayerStartsOnceTwoBuffersAreBuffered) {
    Render r;
    r.shared->transport = 2;
    r.write(512, [](std::int64_t p) { return 1e-4f * float(p + 1); });
    const double t0 = 1000;
    std::vector<float> out = r.consume(512, stamp(t0));
    EXPECT_EQ(r.shared->transport.load(), 2);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0; }));
    EXPECT_FALSE(r.clock->position());
    EXPECT_EQ(r.shared->read.load(), 0);

    r.write(512, [](std::int64_t p) { return 1e-4f * float(p + 1); });
    out = r.consume(512, stamp(bufferTime(t0, 1, 512)));
    EXPECT_EQ(r.shared->transport.load(), 3);
    EXPECT_EQ(r.shared->read.load(), 512);
    EXPECT_EQ(r.shared->position(), 512);
    // Ring frame 0 is the first one played, at offset 0 (behind the dynamics' delay).
    for (std::int64_t i = 0; i < latency; ++i) ASSERT_EQ(out[size_t(i)], 0.0f) << i;
    for (std::int64_t i = latency; i < 512; ++i) ASSERT_NEAR(out[size_t(i)], 1e-4f * float(i - latency + 1), 1e-6f) << i;
    const auto position = r.clock->position();
    ASSERT_TRUE(position);
    EXPECT_EQ(position->beat, 0.0);
    EXPECT_NEAR(position->hostTime, bufferTime(t0, 1, 512), 1e-6);
    // The heard audio of the first ring frame is heard at the buffer's heard time.
    EXPECT_EQ(r.heard->anchor().frame, 0);
}

TEST(SetPlayerRenderPath, StoppedOrStartAskedStaysSilentWithoutPosition) {
    for (std::int64_t transport : {0, 1}) {
        Render r;
        r.writeConstant(4096, 0.25f);
        r.shared->transport = transport;
        const std::vector<float> out = r.consume(512, stamp(50));
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0; })) << transport;
        EXPECT_EQ(r.shared->read.load(), 0) << transport;
        EXPECT_FALSE(r.clock->position()) << transport;
        EXPECT_EQ(r.shared->transport.load(), transport);
    }
}

// A followed player at 120 BPM whose beat 0 is heard at host time 100 s.
struct Followed {
    std::shared_ptr<PlayheadClock> clock = std::make_shared<PlayheadClock>(rate);
    std::shared_ptr<HeardAudio> heard = std::make_shared<HeardAudio>(rate, 1024);
    Followed() {
        clock->setFramesPerBeat(22050);
        clock->publish(0, stamp(100));
    }
    SharedState::Reference reference() const { return {clock, heard}; }
};

TEST(SetPlayerRenderPath, FollowerStartsOnTheFollowedBarLines) {
    struct Case {
        const char* name;
        double ownBeatsAhead;         // the follower's beat phase minus the followed one's
        std::int64_t silentBuffers;   // whole buffers of waiting before the first audio
        std::int64_t readAfterStart;  // ring frames taken by the first audible buffer, skipped ones included
    } cases[] = {
        // 2.5 beats = 55125 frames: 107 silent buffers, then 341 frames of silence in the next.
        {"2.5 beats ahead", 2.5, 107, 512 - 341},
        {"in phase", 0, 0, 512},
        {"100 frames late", -100.0 / 22050, 0, 100 + 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Followed followed;
        Render r(followed.reference());
        // The followed player is at beat 1 at the first buffer; the follower ten bars and the
        // phase difference further.
        const auto ownFrame = static_cast<std::int64_t>(std::llround((41 + c.ownBeatsAhead) * 22050));
        r.shared->baseFrame = ownFrame;
        r.writeConstant(16000, 0.25f);
        r.shared->transport = 2;
        const double t0 = 100.5;
        std::int64_t k = 0;
        for (; k < 400 && r.shared->transport.load() != 3; ++k) {
            r.consume(512, stamp(bufferTime(t0, k, 512)));
            r.writeConstant(512, 0.25f);
        }
        ASSERT_EQ(r.shared->transport.load(), 3);
        EXPECT_EQ(k - 1, c.silentBuffers);
        EXPECT_EQ(r.shared->read.load(), c.readAfterStart);
        EXPECT_EQ(r.shared->position(), ownFrame + c.readAfterStart);
        // The follower's published bar phase equals the followed one's within a frame.
        const auto own = r.clock->position();
        ASSERT_TRUE(own);
        const double followedBeat = followed.clock->position()->beatAt(own->hostTime);
        const double framesApart = PhaseAlignment::phase(own->beat - followedBeat) * 22050;
        EXPECT_LE(std::min(framesApart, 4 * 22050 - framesApart), 1.0) << own->beat << " vs " << followedBeat;
    }
}

TEST(SetPlayerRenderPath, FollowerWithoutFollowedPositionStartsAtOnce) {
    auto clock = std::make_shared<PlayheadClock>(rate);  // no position: the followed player is stopped
    Render r(SharedState::Reference{clock, std::make_shared<HeardAudio>(rate, 1024)});
    r.writeConstant(2048, 0.25f);
    r.shared->transport = 2;
    r.consume(512, stamp(10));
    EXPECT_EQ(r.shared->transport.load(), 3);
    EXPECT_EQ(r.shared->read.load(), 512);
}

TEST(SetPlayerRenderPath, OwnLevelRampsOverExactlyOneBuffer) {
    for (std::int64_t n : {256, 512}) {
        SCOPED_TRACE(n);
        Render r;
        r.writeConstant(8192, 0.25f);
        r.shared->transport = 3;
        for (int k = 0; k < 4; ++k) r.consume(n, stamp(bufferTime(5, k, n)));
        r.shared->ownGain = 0.5f;
        const std::vector<float> ramp = r.consume(n, stamp(bufferTime(5, 4, n)));
        const std::vector<float> next = r.consume(n, stamp(bufferTime(5, 5, n)));
        const std::vector<float> after = r.consume(n, stamp(bufferTime(5, 6, n)));
        // Frame i of the ramping buffer is scaled by 1 - 0.5 i / n; the limiter's delay moves
        // the ramp by its 65 frames into the next buffer.
        auto expected = [n](std::int64_t i) { return 0.25f * (1.0f - 0.5f * float(i) / float(n)); };
        for (std::int64_t i = 0; i < limiterDelay; ++i) ASSERT_NEAR(ramp[size_t(i)], 0.25f, 1e-6f) << i;
        for (std::int64_t i = limiterDelay; i < n; ++i) ASSERT_NEAR(ramp[size_t(i)], expected(i - limiterDelay), 1e-6f) << i;
        for (std::int64_t i = 0; i < limiterDelay; ++i) ASSERT_NEAR(next[size_t(i)], expected(n - limiterDelay + i), 1e-6f) << i;
        EXPECT_NEAR(next[size_t(limiterDelay - 1)], 0.25f * (1.0f - 0.5f * float(n - 1) / float(n)), 1e-6f);
        for (std::int64_t i = limiterDelay; i < n; ++i) ASSERT_NEAR(next[size_t(i)], 0.125f, 1e-6f) << i;
        for (float x : after) ASSERT_NEAR(x, 0.125f, 1e-6f);
    }
}

TEST(SetPlayerRenderPath, TapReaderMutesTheDeviceButHearsEverything) {
    for (std::int64_t n : {64, 512}) {
        SCOPED_TRACE(n);
        const std::int64_t m = std::min<std::int64_t>(n, 128);
        auto tap = std::make_shared<OutputTap>(22050);
        Render r(std::nullopt, tap);
        r.writeConstant(12000, 0.25f);
        r.shared->transport = 3;
        for (int k = 0; k < 8; ++k) r.consume(n, stamp(bufferTime(5, k, n)));
        EXPECT_EQ(tap->written(), 0);  // no reader: nothing is copied

        tap->setMode(OutputTap::Mode::listenAndMute);
        std::vector<float> right;
        const std::vector<float> fading = r.consume(n, stamp(bufferTime(5, 8, n)), &right);
        for (std::int64_t i = 0; i < m; ++i) ASSERT_NEAR(fading[size_t(i)], 0.25f * (1 - float(i + 1) / float(m)), 1e-6f) << i;
        for (std::int64_t i = m; i < n; ++i) ASSERT_EQ(fading[size_t(i)], 0.0f) << i;
        EXPECT_EQ(right, fading);
        const std::vector<float> muted = r.consume(n, stamp(bufferTime(5, 9, n)));
        EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](float x) { return x == 0; }));
        // The tap got both buffers unmuted.
        ASSERT_EQ(tap->written(), 2 * n);
        std::vector<float> taken(size_t(4 * n));
        ASSERT_EQ(tap->take(taken), 2 * n);
        for (float x : taken) ASSERT_NEAR(x, 0.25f, 1e-6f);

        tap->setMode(OutputTap::Mode::none);
        const std::vector<float> back = r.consume(n, stamp(bufferTime(5, 10, n)));
        for (std::int64_t i = 0; i < m; ++i) ASSERT_NEAR(back[size_t(i)], 0.25f * float(i + 1) / float(m), 1e-6f) << i;
        for (std::int64_t i = m; i < n; ++i) ASSERT_NEAR(back[size_t(i)], 0.25f, 1e-6f) << i;
        EXPECT_EQ(tap->written(), 2 * n);
    }
}

TEST(SetPlayerRenderPath, ListeningReaderLeavesTheDeviceAlone) {
    auto tap = std::make_shared<OutputTap>(22050);
    Render r(std::nullopt, tap);
    r.writeConstant(8000, 0.25f);
    r.shared->transport = 3;
    for (int k = 0; k < 2; ++k) r.consume(512, stamp(bufferTime(5, k, 512)));
    tap->setMode(OutputTap::Mode::listen);
    const std::vector<float> out = r.consume(512, stamp(bufferTime(5, 2, 512)));
    for (float x : out) ASSERT_NEAR(x, 0.25f, 1e-6f);
    EXPECT_EQ(tap->written(), 512);
}

TEST(SetPlayerRenderPath, JumpEntryChangesPositionAndTempoFromTheNextBuffer) {
    Render r;
    r.writeConstant(700, 0.25f);
    r.shared->requestedJump = 500000;
    r.shared->jump(500000, 20000);  // takes effect at ring position 700
    r.writeConstant(4000, 0.25f);
    r.shared->transport = 3;
    r.consume(512, stamp(1));
    EXPECT_EQ(r.clock->position()->beat, 0.0);
    EXPECT_EQ(r.shared->requestedJump.load(), 500000);
    r.consume(512, stamp(bufferTime(1, 1, 512)));
    EXPECT_EQ(r.shared->requestedJump.load(), -1);  // the move is heard
    EXPECT_EQ(r.shared->jumpsRead.load(), 1);
    EXPECT_EQ(r.clock->framesPerBeat(), 20000);
    // The second buffer's first frame is ring position 512, still before the jump.
    EXPECT_NEAR(r.clock->position()->beat, 512.0 / 22050, 1e-9);
    r.consume(512, stamp(bufferTime(1, 2, 512)));
    EXPECT_EQ(r.shared->position(), 500000 + 1536 - 700);
    EXPECT_NEAR(r.clock->position()->beat, double(500000 + 1024 - 700) / 20000, 1e-9);
}

TEST(SetPlayerRenderPath, DryRingPlaysSilenceAndAdvancesOnlyByWhatItPlayed) {
    Render r;
    r.writeConstant(1200, 0.25f);
    r.shared->transport = 3;
    r.consume(512, stamp(1));
    r.consume(512, stamp(bufferTime(1, 1, 512)));
    r.consume(512, stamp(bufferTime(1, 2, 512)));
    EXPECT_EQ(r.shared->read.load(), 1200);
    EXPECT_EQ(r.shared->position(), 1200);
    r.consume(512, stamp(bufferTime(1, 3, 512)));
    EXPECT_EQ(r.shared->position(), 1200);
    r.writeConstant(512, 0.25f);
    r.consume(512, stamp(bufferTime(1, 4, 512)));
    EXPECT_EQ(r.shared->position(), 1712);
    EXPECT_EQ(r.shared->transport.load(), 3);  // no new start-offset wait
}

TEST(SetPlayerRenderPath, FlushWaitsForTheRenderPassUnderWay) {
    // A render pass that began before the flush was asked may still be copying from the ring:
    // the producer must not reset the cursors under it, whatever the output's running flag says.
    auto shared = std::make_shared<SharedState>(playback(), std::make_shared<PlayheadClock>(rate),
                                                std::make_shared<HeardAudio>(rate, 1024), std::nullopt, nullptr);
    Producer producer(shared, playback(), cacheOf({}));
    shared->commands.push_back({SharedState::Command::Layout{SetLayout{120, {}}}});
    producer.step();
    producer.step();
    const std::int64_t written = shared->written.load();
    ASSERT_GT(written, 0);
    shared->read = 100;
    shared->consumed = 100;

    shared->renderPasses = 1;  // a pass under way
    shared->commands.push_back({SharedState::Command::Seek{2}});
    auto flushing = std::async(std::launch::async, [&] { producer.step(); });
    EXPECT_EQ(flushing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(shared->read.load(), 100);
    EXPECT_EQ(shared->written.load(), written);
    shared->renderPasses = 2;  // the pass ended
    flushing.get();
    EXPECT_EQ(shared->baseFrame.load(), 88200);
    EXPECT_EQ(shared->read.load(), 0);
    EXPECT_EQ(shared->consumed.load(), 0);
    EXPECT_FALSE(shared->flushing.load());

    // A pass that starts during a flush sees it and plays silence without touching the ring.
    shared->flushing = true;
    std::vector<float> l(512, 1), r(512, 1);
    shared->transport = 3;
    shared->consume(l.data(), r.data(), 512, stamp(3));
    EXPECT_EQ(shared->read.load(), 0);
    EXPECT_EQ(shared->renderPasses.load() % 2, 0u);
}

TEST(SetPlayerRenderPath, FollowerMixesTheFollowedAudioHeardAtTheSameMoment) {
    Followed followed;
    // The followed player's heard audio: its frame p is 1e-5 (p + 1), frame 0 heard at 100 s.
    std::vector<float> audio(20000);
    for (size_t p = 0; p < audio.size(); ++p) audio[p] = 1e-5f * float(p + 1);
    followed.heard->write(audio.data(), audio.data(), std::int64_t(audio.size()));
    followed.heard->setAnchor({0, 100.0});

    Render r(followed.reference());
    r.writeConstant(16000, 0.0f);
    r.shared->transport = 3;
    const double t0 = 100 + r.shared->compressorLatency + 0.05;  // the cue of frame 2205 is heard then
    r.consume(512, stamp(t0));  // no cue level yet
    r.shared->referenceGain = 1.0f;
    r.consume(512, stamp(bufferTime(t0, 1, 512)));  // ramps in
    const std::vector<float> out = r.consume(512, stamp(bufferTime(t0, 2, 512)));
    // Behind the limiter's delay, each frame carries the followed frame heard at its moment.
    for (std::int64_t i = limiterDelay; i < 512; ++i)
        ASSERT_NEAR(out[size_t(i)], 1e-5f * float(2205 + 2 * 512 + i - limiterDelay + 1), 2e-5f) << i;

    // A followed ring that has not reached the moment is not mixed.
    followed.heard->setAnchor({0, 90.0});
    const std::vector<float> ahead = r.consume(512, stamp(bufferTime(t0, 3, 512)));
    for (std::int64_t i = limiterDelay; i < 512; ++i) ASSERT_EQ(ahead[size_t(i)], 0.0f) << i;
}
