/*
 * Builds Orvex clients for tests on a temp folder, a manual clock and a scripted transport. The
 * clock and the transport are shared with the client, so a test can advance time or hold and
 * answer posts while the client runs. Results come back in two ways: envelopes are parsed as JSON,
 * and inner state is read through `core`.
 */
#pragma once

#include "ScriptedTransport.h"
#include "telemetry/orvex/TempFolder.h"
#include "telemetry/orvex/TestSupport.h"

#include "orvex/JSON.h"
#include "orvex/OrvexClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// A platform provider whose default retained file lies in a test folder and which has no
// life-cycle observer.
class TestPlatform final : public Orvex::PlatformProvider {
public:
    explicit TestPlatform(std::string folder) : folder_(std::move(folder)) {}
    // Project `proj` and role `app` give `<folder>/orvex-retained-proj-app.json`.
    std::string defaultRetainedPath(const std::string& project, const std::string& role) const override {
        return folder_ + "/orvex-retained-" + project + "-" + role + ".json";
    }

private:
    std::string folder_;
};

struct ClientFixture : ::testing::Test {
    TempFolder folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 5000);
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();

    static Orvex::OrvexOptions options() {
        return Orvex::OrvexOptions::with(true, "https://telemetry.test/", "key", "proj", "app", "1.2.3", "test", "salt");
    }

    Orvex::OrvexEnvironment environment() {
        Orvex::OrvexEnvironment env;
        env.clock = clock;
        // Each call makes a new generator from the same seed, while the clock is the fixture's one
        // shared object.
        env.random = std::make_shared<SeededRandom>(7);
        env.platform = std::make_shared<TestPlatform>(folder.path());
        return env;
    }

    std::shared_ptr<Orvex::OrvexClient> scripted(Orvex::OrvexOptions o = options()) {
        return Orvex::OrvexClient::create(o, transport, environment());
    }

    // Waits for a task, failing the test instead of hanging.
    static void finish(const Orvex::Task& task) { ASSERT_TRUE(task.waitFor(std::chrono::seconds(10))); }

    static Orvex::JSONValue parsed(const std::string& text) { return Orvex::JSON::parse(text).value_or(Orvex::JSONValue()); }

    // Gives 0 for an empty `frames` array and also for a missing or non-array member.
    static std::size_t frameCount(const std::string& envelope) {
        const Orvex::JSONValue value = parsed(envelope);
        const auto* frames = value.member("frames");
        return frames && frames->asArray() ? frames->asArray()->size() : 0;
    }

    // `T` must be default-constructible, as `T{}` is handed over as the fallback. Callers name it,
    // as in `core<double>(...)`, because a lambda does not deduce to a `std::function`.
    template <typename T>
    static T core(const std::shared_ptr<Orvex::OrvexClient>& client, const std::function<T(Orvex::OrvexCore&)>& read) {
        return client->withCore<T>(read, T{});
    }
};
