#include "app/remote/RemoteStreamer.h"

#include "app/remote/TapFeeder.h"
#include "app/support/AppTestSupport.h"
#include "app/support/FakeLogin.h"
#include "feed/SocketListener.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A peer that keeps what the streamer hands it.
class RecordingSink : public RemoteAudioSink {
public:
    struct Sent {
        std::uint32_t number;
        std::uint32_t timestamp;
        std::size_t bytes;
        std::int64_t asked;  // frames weighed up to this one, itself included
    };

    std::atomic<bool> byChannel{false};

    // The streamer asks for every frame it weighs against the phone's last report, sent or
    // withheld: the count tells a test how far it has got while nothing leaves.
    bool audioByChannel() const override {
        ++asked_;
        return byChannel;
    }
    std::int64_t asked() const { return asked_; }
    bool waitForAsked(std::int64_t n) const {
        return Fixtures::waitFor([&] { return asked() >= n; }, 10);
    }
    void sendAudio(std::span<const std::uint8_t> packet, std::uint32_t number, std::uint32_t timestamp) override {
        std::lock_guard guard(lock_);
        sent_.push_back({number, timestamp, packet.size(), asked_.load()});
    }

    std::vector<Sent> sent() {
        std::lock_guard guard(lock_);
        return sent_;
    }
    std::size_t count() {
        std::lock_guard guard(lock_);
        return sent_.size();
    }
    bool waitForCount(std::size_t n) {
        return Fixtures::waitFor([&] { return count() >= n; }, 10);
    }

private:
    std::mutex lock_;
    std::vector<Sent> sent_;
    mutable std::atomic<std::int64_t> asked_{0};
};

AppConfig::Remote remoteConfig() { return AppConfig::Remote{}; }

std::shared_ptr<RecordingSink> channelSink() {
    auto sink = std::make_shared<RecordingSink>();
    sink->byChannel = true;
    return sink;
}

// A streamer whose peer takes its audio on the channel, once it has sent the packets of 115
// blocks (2.3 s): enough for a report of packet 0 to put the phone over 2 s behind.
struct ChannelStreaming {
    TapFeeder feeder;
    std::shared_ptr<RecordingSink> sink = channelSink();
    RemoteStreamer streamer{feeder.path(), TapFeeder::rate, remoteConfig(), sink};

    bool start() {
        if (!feeder.waitForMutingReader()) return false;
        feeder.writeTone(115 * 882);
        return sink->waitForCount(112) && feeder.waitUntilDrained();
    }
};

// Every packet numbered one after the other from `first`, each RTP time stamp 960 after the last.
void expectConsecutive(const std::vector<RecordingSink::Sent>& sent, std::uint32_t first) {
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].number, first + i) << i;
        EXPECT_GT(sent[i].bytes, 0u);
        EXPECT_LE(sent[i].bytes, 4000u);
        if (i > 0) {
            EXPECT_EQ(sent[i].timestamp - sent[i - 1].timestamp, 960u) << i;
        }
    }
}

}  // namespace

TEST(RemoteStreamer, ReadsTheTapMutedAndSendsAPacketPerBlockOfAudio) {
    TapFeeder feeder;
    auto sink = std::make_shared<RecordingSink>();
    RemoteStreamer streamer(feeder.path(), TapFeeder::rate, remoteConfig(), sink);
    ASSERT_TRUE(feeder.waitForMutingReader());

    // 50 blocks of 882 frames at 44.1 kHz are 50 frames of 960 at 48 kHz; the converter holds
    // some back (its delay, and its output comes in uneven pieces).
    feeder.writeTone(50 * 882);
    ASSERT_TRUE(feeder.waitUntilDrained());
    ASSERT_TRUE(sink->waitForCount(47));
    std::this_thread::sleep_for(100ms);
    const auto sent = sink->sent();
    EXPECT_LE(sent.size(), 51u);  // and perhaps the block of silence before
    expectConsecutive(sent, 0);

    streamer.stop();
    EXPECT_TRUE(Fixtures::waitFor([&] { return feeder.tap().mode() == OutputTap::Mode::none; }, 5));
    EXPECT_TRUE(streamer.waitUntilEnded(5s));
}

TEST(RemoteStreamer, WithholdsPacketsWhileThePhoneLagsAndKeepsTheTimestampRunning) {
    ChannelStreaming run;
    ASSERT_TRUE(run.start());
    auto& [feeder, sink, streamer] = run;

    // The phone has played packet 0 only: over 2 s behind, so nothing more leaves, neither what
    // the streamer has not sent yet of the first tone nor the next 20 blocks (20 frames once
    // converted). Waiting until the streamer has weighed those 20 (not for a time) makes sure
    // they were all withheld, however slow the machine; by then the count of sent packets stays.
    streamer.heard(0);
    feeder.writeTone(20 * 882);
    ASSERT_TRUE(feeder.waitUntilDrained());
    ASSERT_TRUE(sink->waitForAsked(20));
    const std::size_t before = sink->count();
    ASSERT_GE(before, 112u);

    // Caught up: sending goes on with the next number; the time stamp counted exactly the
    // withheld frames, which are every frame weighed before the first one sent again.
    streamer.heard(static_cast<std::int64_t>(before) - 1);
    feeder.writeTone(10 * 882);
    ASSERT_TRUE(sink->waitForCount(before + 6));
    const auto sent = sink->sent();
    expectConsecutive(std::vector(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before)), 0);
    EXPECT_EQ(sent[before].number, before);
    const std::int64_t withheld = sent[before].asked - 1;
    EXPECT_GE(withheld, 20);
    // The silence block, the first tone and the 20 blocks are 136 blocks: no more frames.
    EXPECT_LE(withheld, 136 - static_cast<std::int64_t>(before));
    const std::uint32_t skipped = sent[before].timestamp - sent[before - 1].timestamp;
    EXPECT_EQ(skipped % 960, 0u);
    EXPECT_EQ(skipped / 960, static_cast<std::uint32_t>(withheld) + 1);
}

TEST(RemoteStreamer, CarryingANewPeerStartsItsNumbersAfreshAndForgetsTheReport) {
    ChannelStreaming run;
    ASSERT_TRUE(run.start());
    auto& [feeder, first, streamer] = run;
    streamer.heard(0);  // far behind: the first peer gets nothing more

    auto second = channelSink();
    streamer.carry(second);
    feeder.writeTone(10 * 882);
    ASSERT_TRUE(second->waitForCount(9));
    ASSERT_TRUE(feeder.waitUntilDrained());
    std::this_thread::sleep_for(100ms);
    const auto sent = second->sent();
    expectConsecutive(sent, 0);
    const auto earlier = first->sent();
    EXPECT_EQ((sent.front().timestamp - earlier.back().timestamp) % 960, 0u);

    // No peer: frames are encoded and go nowhere.
    streamer.carry(nullptr);
    const std::size_t kept = sent.size();
    feeder.writeTone(10 * 882);
    ASSERT_TRUE(feeder.waitUntilDrained());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(second->count(), kept);
}

TEST(RemoteStreamer, StopEndsABlockedReadAndNoReaderConnectsAfter) {
    Fixtures::TempDir folder;
    SocketListener listener((folder.path() / "tap.sock").string());
    std::atomic<int> connections{0};
    std::atomic<bool> done{false};
    std::vector<std::shared_ptr<MessageSocket>> accepted;
    std::thread acceptor([&] {
        while (auto connection = listener.acceptUntil([&] { return done.load(); }, 0.01)) {
            ++connections;
            accepted.push_back(connection);  // held open and silent: the streamer's read blocks
        }
    });

    RemoteStreamer streamer(listener.path(), TapFeeder::rate, remoteConfig(), std::make_shared<RecordingSink>());
    ASSERT_TRUE(Fixtures::waitFor([&] { return connections == 1; }, 5));
    std::this_thread::sleep_for(50ms);
    const auto stopped = std::chrono::steady_clock::now();
    streamer.stop();
    ASSERT_TRUE(streamer.waitUntilEnded(2s));
    const double took = Fixtures::secondsSince(stopped);
    EXPECT_GE(took, 0.2);  // the pause after a reader ends
    EXPECT_LT(took, remoteConfig().tapRetryDelay + Fixtures::busyMachineSeconds);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(connections, 1);

    done = true;
    ::shutdown(listener.descriptor(), SHUT_RDWR);
    acceptor.join();
}

TEST(RemoteStreamer, StopWhileTheTapIsUnreachable) {
    Fixtures::TempDir folder;
    RemoteStreamer streamer((folder.path() / "absent.sock").string(), TapFeeder::rate, remoteConfig(), nullptr);
    std::this_thread::sleep_for(100ms);
    streamer.stop();
    EXPECT_TRUE(streamer.waitUntilEnded(2s)) << "within a retry's pause and a busy machine's delays";
}

TEST(RemoteStreamer, TheComputerStaysAwakeWhileItStreams) {
    AppTest::FakeLogin login;
    ASSERT_TRUE(login.ready()) << "dbus-daemon did not start";
    TapFeeder feeder;
    auto sink = channelSink();
    RemoteStreamer streamer(feeder.path(), TapFeeder::rate, remoteConfig(), sink);
    ASSERT_TRUE(AppTest::processUntil([&] { return login.held() == 1; }));
    const AppTest::FakeLogin::Lock lock = login.locks().front();
    EXPECT_EQ(lock.why, QStringLiteral("Streams a set to the remote control"));
    EXPECT_EQ(lock.what, QStringLiteral("sleep:idle"));
    EXPECT_EQ(lock.who, QStringLiteral("Ravelmint"));
    EXPECT_EQ(lock.mode, QStringLiteral("block"));

    // While no phone is carried (the rejoin time) it streams on, awake.
    streamer.carry(nullptr);
    ASSERT_TRUE(feeder.waitForMutingReader());
    EXPECT_EQ(login.held(), 1u);
    streamer.stop();
    ASSERT_TRUE(streamer.waitUntilEnded(2s));
    EXPECT_TRUE(AppTest::processUntil([&] { return login.released(0); }));
    EXPECT_EQ(login.locks().size(), 1u);
}

TEST(RemoteStreamer, RatesItCannotConvert) {
    for (double rate : {0.0, 22050.5, -44100.0}) {
        try {
            RemoteStreamer streamer("/nonexistent.sock", rate, remoteConfig(), nullptr);
            ADD_FAILURE() << rate;
        } catch (const RemoteStreamer::Failure& failure) {
            EXPECT_EQ(failure.failureCase, RemoteStreamer::Failure::Case::format) << rate;
        }
    }
}

TEST(RemoteAudioEncoder, BlocksOfThePlaybackRateFramesOf48kHz) {
    const AppConfig::Remote config;
    RemoteAudioEncoder audio(44100, config, 256000);
    EXPECT_EQ(audio.block().size(), 2u * 882);
    EXPECT_EQ(audio.frameSize(), 960);
    std::size_t frames = 0;
    for (int block = 0; block < 100; ++block) {
        std::fill(audio.block().begin(), audio.block().end(), 0.25f * float(block % 2));
        ASSERT_TRUE(audio.convert());
        for (; audio.hasFrame(); ++frames) {
            const auto packet = audio.encode();
            EXPECT_FALSE(packet.empty());
            EXPECT_LE(packet.size(), RemoteAudioEncoder::maxPacketBytes);
        }
    }
    // 100 blocks are 2 s: 100 frames, less what the converter still holds.
    EXPECT_GE(frames, 98u);
    EXPECT_LE(frames, 100u);
    EXPECT_TRUE(audio.setBitRate(96000));
    EXPECT_FALSE(audio.setBitRate(-5));
}
