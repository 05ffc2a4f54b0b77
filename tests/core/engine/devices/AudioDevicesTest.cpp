// Runs under scripts/with-audio: device lists, volume controls and their observers against
// the private sound server's sinks.
#include "SoundServer.h"

#include "engine/AudioDevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

using SoundServer::TemporarySink;
using SoundServer::waitFor;

// Test names are resolved to ids at run time. A missing device records a failure but doesn't stop
// the test, since EXPECT lets a function with a return value carry on; the caller then gets id 0
// instead of reading an empty optional.
std::uint32_t device(const std::string& uid) {
    const auto id = AudioDevices::output(uid);
    EXPECT_TRUE(id) << uid;
    return id.value_or(0);
}

// Only whole pairs count on larger devices: 5 channels give 0 and 2, and the fifth is left out. A
// mono device still offers channel 0, and a device without channels offers nothing.
TEST(AudioOutputDevice, FirstChannels) {
    struct Case {
        std::int64_t channels;
        std::vector<std::int64_t> expected;
    } cases[] = {{1, {0}}, {2, {0}}, {3, {0}}, {4, {0, 2}}, {5, {0, 2}}, {6, {0, 2, 4}}, {8, {0, 2, 4, 6}}, {0, {}}};
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    for (const auto& c : cases) EXPECT_EQ((AudioOutputDevice{1, "u", "n", c.channels}.firstChannels()), c.expected) << c.channels;
}

TEST(AudioDevices, ListsEverySinkWithItsChannels) {
    const auto outputs = AudioDevices::outputs();
    struct Expected {
        const char* uid;
        const char* name;
        std::int64_t channels;
    } expected[] = {{"ravelmint_main", "Ravelmint Main", 2},
                    {"ravelmint_quad", "Ravelmint Quad", 4},
                    {"ravelmint_octo", "Ravelmint Octo", 8},
                    {"ravelmint_48k", "Ravelmint 48k", 2}};
    // Each expected sink is searched for by uid, so neither the order of the list nor further
    // devices in it matter.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.uid);
        const auto it = std::find_if(outputs.begin(), outputs.end(), [&](const auto& d) { return d.uid == e.uid; });
        // Must be an ASSERT: the lines below dereference the iterator.
        ASSERT_NE(it, outputs.end());
        EXPECT_EQ(it->name, e.name);
        EXPECT_EQ(it->channels, e.channels);
        EXPECT_EQ(AudioDevices::output(e.uid), it->id);
        EXPECT_EQ(AudioDevices::outputChannels(it->id), e.channels);
    }
    EXPECT_EQ(AudioDevices::defaultOutput(), AudioDevices::output("ravelmint_main"));
    EXPECT_EQ(AudioDevices::nominalSampleRate(device("ravelmint_48k")), 48000);
    EXPECT_GE(AudioDevices::presentationLatency(device("ravelmint_main")), 0);
}

TEST(AudioDevices, UnknownAndRemovedDevices) {
    EXPECT_EQ(AudioDevices::output("no_such_sink"), std::nullopt);
    EXPECT_EQ(AudioDevices::output(""), std::nullopt);
    EXPECT_EQ(AudioDevices::output("@DEFAULT_SINK@"), std::nullopt) << "a server alias is no device uid";
    // An id that belongs to no device yields 0 here instead of an error.
    EXPECT_EQ(AudioDevices::outputChannels(0xfffffff0U), 0);
    EXPECT_EQ(AudioDevices::presentationLatency(0xfffffff0U), 0);

    // The id is fetched while the sink exists and used again after the unload, to show how a stale
    // id behaves.
    TemporarySink sink("ravelmint_unplugged", 2);
    const auto id = AudioDevices::output(sink.name);
    ASSERT_TRUE(id);
    EXPECT_TRUE(AudioDevices::isAlive(*id));
    sink.unload();
    // No waitFor stands between the unload and these checks, so the lookups have to reflect the
    // removal as soon as unload returns.
    EXPECT_EQ(AudioDevices::output(sink.name), std::nullopt);
    EXPECT_FALSE(AudioDevices::isAlive(*id));
    EXPECT_EQ(AudioDevices::volumeControl(*id, 0), std::nullopt);
    EXPECT_EQ(AudioDevices::ownVolumeControl(*id, 0), std::nullopt);
}

TEST(AudioDevices, ListChangesCallBackOnTheMainThread) {
    const auto mainThread = std::this_thread::get_id();
    int calls = 0;
    bool elsewhere = false;
    // Declared after the variables its callback captures by reference, so it is destroyed before
    // them. They can be plain variables because the callback is expected on the thread that reads
    // them.
    auto observer = AudioDevices::observeChanges([&] {
        ++calls;
        elsewhere |= std::this_thread::get_id() != mainThread;
    });
    {
        TemporarySink sink("ravelmint_plugged", 2);
        EXPECT_TRUE(waitFor([&] { return calls > 0; })) << "adding a device";
        // One change may call back more than once, so the count is remembered and only compared
        // for growth.
        const int afterAdding = calls;
        sink.unload();
        EXPECT_TRUE(waitFor([&] { return calls > afterAdding; })) << "removing it";
    }
    EXPECT_FALSE(elsewhere);

    // Once released, no callback comes, not even one already on its way.
    {
        TemporarySink sink("ravelmint_plugged_again", 2);
        // Assigning an empty observer releases the old one. It follows the sink's creation
        // directly, while that change may still be on its way.
        observer = AudioDevices::PropertyObserver();
        const int before = calls;
        // The predicate never holds, so the wait runs to its timeout and gives a stray callback
        // the chance to show up in the count.
        waitFor([] { return false; }, 0.3);
        EXPECT_EQ(calls, before);
    }
}

TEST(AudioDevices, ControlElements) {
    const std::uint32_t stereo = device("ravelmint_main"), octo = device("ravelmint_octo"), quad = device("ravelmint_quad");
    using Elements = std::vector<std::uint32_t>;
    struct Case {
        std::uint32_t device;
        std::int64_t first;
        // Element 0 is the whole device and channel n is element n + 1, so the pair starting at
        // channel 2 is elements 3 and 4. The user control is element 0 whatever the first channel,
        // even one out of range; the own control is empty for those.
        std::optional<Elements> user, own;
    } cases[] = {
        {stereo, 0, Elements{0}, Elements{1, 2, 0}},    // a stereo device's own pair includes the whole device
        {octo, 2, Elements{0}, Elements{3, 4}},         // never the whole device of a larger one
        {octo, 7, Elements{0}, Elements{8}},            // a pair cut off at the last channel
        {quad, 4, Elements{0}, std::nullopt},           // beyond the channels
        {quad, -1, Elements{0}, std::nullopt},          // a negative channel is no index
        {stereo, -2, Elements{0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " from " << c.first);
        const auto user = AudioDevices::volumeControl(c.device, c.first);
        const auto own = AudioDevices::ownVolumeControl(c.device, c.first);
        EXPECT_EQ(user ? std::optional(user->elements) : std::nullopt, c.user);
        EXPECT_EQ(own ? std::optional(own->elements) : std::nullopt, c.own);
    }
}

TEST(AudioDevices, ControlsOverlap) {
    using C = AudioDevices::VolumeControl;
    // Controls overlap when they are on the same device and share at least one element: {1, 2} and
    // {2, 3} share 2, while equal elements on devices 1 and 2 share nothing.
    struct Case {
        C a, b;
        bool expected;
    } cases[] = {{C{1, {1, 2}}, C{1, {2, 3}}, true},
                 {C{1, {1, 2}}, C{1, {3, 4}}, false},
                 {C{1, {1, 2}}, C{2, {1, 2}}, false},
                 {C{1, {0}}, C{1, {3, 0}}, true}};
    for (const auto& c : cases) {
        // Checked both ways round, as the answer must not depend on which control is asked.
        EXPECT_EQ(c.a.overlaps(c.b), c.expected);
        EXPECT_EQ(c.b.overlaps(c.a), c.expected);
    }
}

TEST(AudioDevices, SettingTheVolumeUnmutesOnlyAboveZero) {
    TemporarySink sink("ravelmint_volume", 2);
    const auto control = AudioDevices::volumeControl(device(sink.name), 0);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->muteElements(), std::vector<std::uint32_t>{0});

    control->setMuted(true);
    control->setVolume(0.5f);
    // The fallback of -1 lies outside the range of levels, so a missing volume fails the
    // comparison.
    EXPECT_NEAR(control->volume().value_or(-1), 0.5f, 1e-4);
    EXPECT_EQ(control->isMuted(), false);

    control->setMuted(true);
    // Level 0 is set once while muted and once while unmuted, and the mute state has to survive
    // both.
    control->setVolume(0);
    EXPECT_EQ(control->volume(), 0.0f);
    EXPECT_EQ(control->isMuted(), true);
    control->setMuted(false);
    control->setVolume(0);
    EXPECT_EQ(control->isMuted(), false);
}

TEST(AudioDevices, ChannelElementsOfAnEightChannelDevice) {
    TemporarySink sink("ravelmint_volume_octo", 8);
    const std::uint32_t id = device(sink.name);
    const auto whole = AudioDevices::volumeControl(id, 0);
    const auto pair = AudioDevices::ownVolumeControl(id, 2);
    ASSERT_TRUE(whole && pair);
    EXPECT_TRUE(pair->muteElements().empty()) << "channels have no mute of their own";

    // Muted first, so that the later check can tell whether setting the pair's level touched the
    // device's mute.
    whole->setMuted(true);
    pair->setVolume(0.25f);
    EXPECT_FLOAT_EQ(pair->volume().value_or(-1), 0.25f);
    EXPECT_EQ(pair->isMuted(), false) << "a control without mute elements is never muted";
    EXPECT_EQ(whole->isMuted(), true) << "a channel level leaves the device's mute alone";
    EXPECT_FLOAT_EQ(whole->volume().value_or(-1), 1.0f) << "the other channels stay at full";
    // These are the elements outside the pair, which starts at channel 2 and so holds elements 3
    // and 4.
    for (std::uint32_t element : {1U, 2U, 5U, 6U, 7U, 8U})
        EXPECT_FLOAT_EQ(AudioDevices::VolumeControl({id, {element}}).volume().value_or(-1), 1.0f) << element;

    // The whole device keeps its balance: the loudest channel goes to the level.
    whole->setVolume(0.5f);
    EXPECT_FLOAT_EQ(whole->volume().value_or(-1), 0.5f);
    // The loudest channel went from 1.0 to 0.5, so all are halved and the pair drops from 0.25 to
    // 0.125.
    EXPECT_NEAR(pair->volume().value_or(-1), 0.125f, 1e-4);
    EXPECT_EQ(whole->isMuted(), false);
}

TEST(AudioDevices, VolumeChangedByDecibels) {
    TemporarySink sink("ravelmint_decibels", 2);
    const auto control = AudioDevices::volumeControl(device(sink.name), 0);
    ASSERT_TRUE(control);
    control->setVolume(0.5f);
    EXPECT_EQ(control->volume(0.0), 0.5f);
    // The cube root of the amplitude factor 10^(6/20) is 10^0.1, about 1.259, so 0.5 becomes about
    // 0.629, and about 0.397 for -6 dB.
    const float louder = control->volume(6.0).value_or(-1);
    const float softer = control->volume(-6.0).value_or(-1);
    // Relative to the level, the server's mapping is cubic: 6 dB is a factor of 10^(6/60).
    EXPECT_NEAR(louder, 0.5 * std::pow(10.0, 0.1), 1e-4);
    EXPECT_NEAR(softer, 0.5 / std::pow(10.0, 0.1), 1e-4);
    EXPECT_FLOAT_EQ(control->volume().value_or(-1), 0.5f) << "the result is not applied";
    control->setVolume(0);
    EXPECT_LT(control->volume(6.0).value_or(-1), 1e-3) << "silence stays silent";
}

TEST(AudioDevices, VolumeAndMuteObservers) {
    TemporarySink sink("ravelmint_observed", 8);
    const std::uint32_t id = device(sink.name);
    const auto whole = *AudioDevices::volumeControl(id, 0);
    const auto pair = *AudioDevices::ownVolumeControl(id, 4);
    int wholeLevel = 0, wholeMute = 0, pairLevel = 0, otherPairLevel = 0;
    // The returned observers are kept in variables because releasing one ends its callbacks.
    auto a = whole.observe([&] { ++wholeLevel; });
    auto b = whole.observeMute([&] { ++wholeMute; });
    auto c = pair.observe([&] { ++pairLevel; });
    // The control is a temporary, so the observer has to go on working after the control is gone.
    auto d = AudioDevices::ownVolumeControl(id, 0)->observe([&] { ++otherPairLevel; });
    auto none = pair.observeMute([] { ADD_FAILURE() << "a control without mute elements has no mute to follow"; });

    pair.setVolume(0.5f);
    // Two channels change, yet exactly one callback is expected.
    EXPECT_TRUE(waitFor([&] { return pairLevel == 1; }));
    whole.setMuted(true);
    EXPECT_TRUE(waitFor([&] { return wholeMute == 1; }));
    // Runs out its timeout so that surplus callbacks arrive before the exact counts are checked.
    waitFor([] { return false; }, 0.2);
    EXPECT_EQ(pairLevel, 1);
    EXPECT_EQ(otherPairLevel, 0) << "channels 0 and 1 did not change";
    EXPECT_EQ(wholeLevel, 0) << "the loudest channel did not change";

    c = AudioDevices::PropertyObserver();
    pair.setVolume(0.75f);
    // The pair's 0.75 leaves the loudest channel at 1.0, so the whole device's single callback
    // comes from this line. It also scales channels 0 and 1, which the other pair's observer
    // reports, and the released pair a second time.
    whole.setVolume(0.3f);
    EXPECT_TRUE(waitFor([&] { return wholeLevel == 1 && otherPairLevel == 1; }));
    waitFor([] { return false; }, 0.2);
    EXPECT_EQ(pairLevel, 1) << "a released observer stays silent";
}

}  // namespace
