// Runs under scripts/with-audio: a set player moving between the private sound server's sinks.
#include "core/engine/devices/SoundServer.h"
#include "core/engine/player/PlayerFixtures.h"

#include "engine/AudioDevices.h"
#include "engine/PulseAudioDeviceOutput.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace PlayerFixtures;
using SoundServer::TemporarySink;

namespace {

// Holds device starts while closed, and can make the next start fail.
struct Gate {
    // Guards every field below. The device starts and the test body may run on different threads,
    // so a test that sets failNext directly must hold it too.
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    int waiting = 0;
    // One-shot: the next start that gets through the gate takes it and resets it.
    bool failNext = false;
    std::vector<std::uint32_t> starts;  // every device a start was asked for

    void close() {
        std::lock_guard lock(mutex);
        closed = true;
    }
    void open() {
        std::lock_guard lock(mutex);
        closed = false;
        changed.notify_all();
    }
    // Called by the output: waits while closed; true when this start is to fail.
    bool pass(std::uint32_t device) {
        // The wait releases this lock while a start is held, which is what lets open(),
        // isHolding() and started() get in meanwhile.
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return !closed; });
        --waiting;
        // Recorded only after the gate lets the start through, so a held start is not in started()
        // yet. One that is about to fail is recorded as well.
        starts.push_back(device);
        return std::exchange(failNext, false);
    }
    bool isHolding() {
        std::lock_guard lock(mutex);
        return waiting > 0;
    }
    std::vector<std::uint32_t> started() {
        std::lock_guard lock(mutex);
        return starts;
    }
};

// The sound server's output with a gate in front of its starts.
class GatedOutput final : public DeviceOutput {
public:
    // The base gets no render callback because the inner output does the rendering. The gate is
    // kept by reference and must outlive this output.
    GatedOutput(Render render, Gate& gate)
        : DeviceOutput(nullptr), inner_(std::make_unique<PulseAudioDeviceOutput>(std::move(render))), gate_(gate) {}

    void start(std::uint32_t device, std::int64_t firstChannel, double sampleRate) override {
        // Blocks before the inner output is touched, so a held switch leaves the previous device
        // as it was.
        const bool fails = gate_.pass(device);
        try {
            // Thrown inside the try, so a forced failure takes the same clean-up path as a real
            // one from the inner start.
            if (fails) throw AudioDevices::Failure(-1);
            inner_->start(device, firstChannel, sampleRate);
        } catch (...) {
            inner_->stop();
            placed_ = 0;
            running_ = false;
            throw;
        }
        mirror();
    }
    void start() override {
        inner_->start();
        mirror();
    }
    void stop() override {
        inner_->stop();
        mirror();
    }
    // Asked of the inner output each time: the mirrored fields are refreshed only by start and
    // stop, and a device can vanish between those calls.
    bool wasLost() const override { return inner_->wasLost(); }

private:
    // The inner output is a separate object with its own state, so the inherited fields must be
    // copied from it after each start that succeeds and each stop.
    void mirror() {
        placed_ = inner_->placed();
        channel_ = inner_->channel();
        presentationLatency_ = inner_->presentationLatency();
        running_ = inner_->running();
    }
    std::unique_ptr<DeviceOutput> inner_;
    Gate& gate_;
};

// Device lookups go to the real sound server; only the outputs it makes differ, and they all share
// one gate.
class GatedDevices final : public SetPlayer::Devices {
public:
    std::optional<std::uint32_t> defaultOutput() const override { return AudioDevices::defaultOutput(); }
    std::optional<std::uint32_t> output(const std::string& uid) const override { return AudioDevices::output(uid); }
    std::unique_ptr<DeviceOutput> makeOutput(DeviceOutput::Render render) const override {
        return std::make_unique<GatedOutput>(std::move(render), gate);
    }
    // Mutable because makeOutput is const while the outputs need to change the gate.
    mutable Gate gate;
};

SetLayout layout() { return SetLayout{120, {entry("a.wav", 0, 8, 120)}}; }

std::unique_ptr<SetPlayer> makePlayer(std::shared_ptr<const SetPlayer::Devices> devices = SetPlayer::Devices::soundServer(),
                                      const SetPlayer* following = nullptr) {
    auto player = std::make_unique<SetPlayer>(playback(), cacheOf({{"a.wav", constant(20, 0.2f)}}), false, following,
                                              nullptr, std::move(devices));
    player->load(layout());
    return player;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; a missing sink is
// reported and yields 0.
std::uint32_t sink(const std::string& uid) {
    const auto id = AudioDevices::output(uid);
    EXPECT_TRUE(id) << uid;
    return id.value_or(0);
}

// Looks the id up on each call, so a sink that was removed and made again is matched by its
// present id, and a missing one gives false.
bool placedOn(const SetPlayer& player, const std::string& uid) {
    const auto id = AudioDevices::output(uid);
    return id && player.output().placed() == *id && player.output().running();
}

}  // namespace

TEST(SetPlayerOutputs, StartsOnTheDefaultOutputAndSounds) {
    auto player = makePlayer();
    EXPECT_TRUE(placedOn(*player, "ravelmint_main"));
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->isSounding() && player->clock()->position().has_value(); }));
    const double t = player->currentTime();
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > t + 0.2; }));
    // The clock counts the output's latency: the beat heard now is near the position taken.
    const auto position = player->clock()->position();
    ASSERT_TRUE(position);
    // At 120 BPM a beat lasts half a second, so beat 3 is 1.5 s into the set.
    EXPECT_NEAR(position->beatAt(HostTime::now()) / 2, player->currentTime(), 0.3);
}

TEST(SetPlayerOutputs, OnlyTheLastOfTwoQueuedSwitchesIsCarriedOut) {
    auto devices = std::make_shared<GatedDevices>();
    auto player = makePlayer(devices);
    Gate& gate = devices->gate;
    gate.close();
    player->setOutput("ravelmint_quad", 0);
    // Without this wait the later requests could replace the first switch before it began, and the
    // quad sink would be missing from the list below.
    ASSERT_TRUE(waitFor([&] { return gate.isHolding(); }));
    // Both asked while the first switch still runs: only the second one is carried out.
    player->setOutput("ravelmint_octo", 2);
    player->setOutput("ravelmint_48k", 0);
    gate.open();
    ASSERT_TRUE(waitFor([&] { return placedOn(*player, "ravelmint_48k"); }));
    player->play();  // waits for nothing: the main player does not keep to its output
    // That a start did not happen cannot be waited for, so a stray one gets a moment to show up in
    // the list.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(gate.started(), (std::vector<std::uint32_t>{sink("ravelmint_main"), sink("ravelmint_quad"), sink("ravelmint_48k")}));
    EXPECT_FALSE(player->takeOutputFailure());
}

TEST(SetPlayerOutputs, FailedSwitchReturnsToThePreviousDeviceAndReportsOnce) {
    auto devices = std::make_shared<GatedDevices>();
    auto player = makePlayer(devices);
    player->setOutput("ravelmint_quad", 2);
    ASSERT_TRUE(waitFor([&] { return placedOn(*player, "ravelmint_quad"); }));
    {
        std::lock_guard lock(devices->gate.mutex);
        devices->gate.failNext = true;
    }
    player->setOutput("ravelmint_48k", 0);
    // The four are the default at creation, the quad sink, the failing 48k start and the return to
    // quad. The count is needed because the player is already on quad before the switch begins, so
    // the next check alone could pass at once.
    ASSERT_TRUE(waitFor([&] { return devices->gate.started().size() == 4; }));
    // The fourth start is counted at the gate, before the inner output has started, so the
    // placement needs its own wait.
    ASSERT_TRUE(waitFor([&] { return placedOn(*player, "ravelmint_quad"); }));
    EXPECT_EQ(player->output().channel(), 2);
    std::exception_ptr failure;
    // Taking the failure also clears it, so the predicate keeps it in a variable for the check
    // after the wait.
    ASSERT_TRUE(waitFor([&] { return (failure = player->takeOutputFailure()) != nullptr; }));
    EXPECT_THROW(std::rethrow_exception(failure), AudioDevices::Failure);
    EXPECT_FALSE(player->takeOutputFailure());
}

TEST(SetPlayerOutputs, MonitorRefusesToPlayUntilItsDeviceComesBack) {
    auto main = makePlayer();
    // The monitor is given a plain pointer to the main player, so main is declared first and
    // destroyed last.
    auto monitor = makePlayer(SetPlayer::Devices::soundServer(), main.get());
    monitor->keepToItsOutput();
    monitor->setOutput("ravelmint_later", 0);
    EXPECT_TRUE(isOutputUnavailable([&] { monitor->play(); }));
    EXPECT_FALSE(monitor->isPlaying());

    TemporarySink later("ravelmint_later", 2);
    monitor->switchToPendingOutput();
    ASSERT_TRUE(waitFor([&] { return placedOn(*monitor, "ravelmint_later"); }));
    EXPECT_NO_THROW(monitor->play());
    EXPECT_TRUE(monitor->isPlaying());
    // The main player was never started, so there is no followed position to line up with.
    ASSERT_TRUE(waitFor([&] { return monitor->isSounding(); }));
}

TEST(SetPlayerOutputs, LostMainDeviceFallsBackToTheDefaultAndReturns) {
    auto player = makePlayer();
    // Held by pointer so the sink can be removed in the middle of the test.
    auto gone = std::make_unique<TemporarySink>("ravelmint_gone", 2);
    player->setOutput("ravelmint_gone", 0);
    ASSERT_TRUE(waitFor([&] { return placedOn(*player, "ravelmint_gone"); }));
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->isSounding(); }));

    gone.reset();
    ASSERT_TRUE(waitFor([&] { return player->output().wasLost(); }));
    player->switchToPendingOutput();
    ASSERT_TRUE(waitFor([&] { return placedOn(*player, "ravelmint_main"); }));
    EXPECT_TRUE(player->isSounding());
    ASSERT_TRUE(waitFor([&] { return player->clock()->position().has_value(); }));

    TemporarySink back("ravelmint_gone", 2);
    // Asks again on every round until the recreated sink has been found and the player runs on it.
    ASSERT_TRUE(waitFor([&] {
        player->switchToPendingOutput();
        return placedOn(*player, "ravelmint_gone");
    }));
    EXPECT_FALSE(player->takeOutputFailure());
}

TEST(SetPlayerOutputs, LostMonitorDeviceStopsTheMonitor) {
    auto main = makePlayer();
    auto monitor = makePlayer(SetPlayer::Devices::soundServer(), main.get());
    monitor->keepToItsOutput();
    auto phones = std::make_unique<TemporarySink>("ravelmint_phones", 2);
    monitor->setOutput("ravelmint_phones", 0);
    ASSERT_TRUE(waitFor([&] { return placedOn(*monitor, "ravelmint_phones"); }));
    monitor->play();
    ASSERT_TRUE(monitor->isPlaying());

    phones.reset();
    ASSERT_TRUE(waitFor([&] { return monitor->output().wasLost(); }));
    monitor->switchToPendingOutput();
    // A player kept to its output does not fall back to the default as the main player does: both
    // playback and the device stop.
    ASSERT_TRUE(waitFor([&] { return !monitor->isPlaying() && !monitor->output().running(); }));
    EXPECT_TRUE(isOutputUnavailable([&] { monitor->play(); }));
}
