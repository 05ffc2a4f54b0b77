#pragma once

#include "app/document/UserDefaults.h"
#include "app/support/AppTestSupport.h"
#include "app/telemetry/LifecycleHub.h"
#include "app/telemetry/Telemetry.h"
#include "app/telemetry/TelemetryPlatform.h"
#include "fixtures/TempHome.h"
#include "telemetry/client/HttpTestServer.h"
#include "telemetry/orvex/TestSupport.h"

#include "orvex/JSON.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include <memory>
#include <string>
#include <vector>

// 2026-03-07 23:59:58 UTC in milliseconds.
inline constexpr std::int64_t beforeMidnightMs = 1'772'927'998'000;

// A telemetry hook on a private home, talking to the local test server, with a clock the test
// moves and a life-cycle hub that hears nothing from the system.
struct TelemetryFixture : ::testing::Test {
    Fixtures::TempHome home;
    HttpTestServer server;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(beforeMidnightMs);
    LifecycleHub hub{QDBusConnection(QStringLiteral("none"))};
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(QStringLiteral("app.test.Telemetry"));

    TelemetryFixture() {
        server.setHandler([this](const HttpTestServer::Request&, std::size_t) {
            return HttpTestServer::Response{200, R"({"ok":true,"serverTime":)" + std::to_string(clock->wallMs()) + "}"};
        });
    }

    static Deployment deployed() {
        return Deployment({{"OrvexProjectKey", "test-key"}, {"OrvexPrivacySalt", "test-salt"}});
    }

    Telemetry::Setup setup(Deployment deployment = deployed()) {
        Telemetry::Setup s;
        s.defaults = defaults.get();
        s.deployment = std::move(deployment);
        s.appVersion = "0.1.0";
        s.config = AppConfig::current().telemetry;
        s.config.endpoint = server.url() + "/";
        s.environment.clock = clock;
        s.environment.platform = std::make_shared<TelemetryPlatform>(hub);
        return s;
    }

    // Flushes `telemetry`'s current client and waits until the server answered it.
    static void flush(Telemetry& telemetry) {
        ASSERT_TRUE(telemetry.client()->flush().waitFor(std::chrono::seconds(10)));
    }

    // Every frame's rows of `kind` ("events" or a metric kind under "metrics") in what the
    // server received.
    std::vector<Orvex::JSONValue> rows(const std::string& kind) {
        std::vector<Orvex::JSONValue> found;
        for (const HttpTestServer::Request& request : server.requests()) {
            const auto envelope = Orvex::JSON::parse(request.text);
            if (!envelope) continue;
            const Orvex::JSONValue* frames = envelope->member("frames");
            if (!frames || !frames->asArray()) continue;
            for (const Orvex::JSONValue& frame : *frames->asArray()) {
                const Orvex::JSONValue* list = kind == "events" ? frame.member("events")
                                                                : (frame.member("metrics") ? frame.member("metrics")->member(kind) : nullptr);
                if (!list || !list->asArray()) continue;
                for (const Orvex::JSONValue& row : *list->asArray()) found.push_back(row);
            }
        }
        return found;
    }

    // How many events named `name` the server received.
    std::size_t events(const std::string& name) {
        std::size_t count = 0;
        for (const Orvex::JSONValue& row : rows("events"))
            if (row.asArray() && row.asArray()->size() > 1 && (*row.asArray())[1] == Orvex::JSONValue(name)) ++count;
        return count;
    }

    // The summed value of counter `name` without dimensions (sent as null in their place).
    double total(const std::string& name) {
        double sum = 0;
        for (const Orvex::JSONValue& row : rows("counters"))
            if (const auto* cells = row.asArray(); cells && cells->size() == 3 && (*cells)[0] == Orvex::JSONValue(name))
                if (const double* value = (*cells)[2].asNumber()) sum += *value;
        return sum;
    }

    // The summed value of counter `name` with exactly `dims`.
    double counter(const std::string& name, const Orvex::JSONValue::Object& dims) {
        double sum = 0;
        for (const Orvex::JSONValue& row : rows("counters")) {
            const auto* cells = row.asArray();
            if (!cells || cells->size() != 3) continue;
            if ((*cells)[0] == Orvex::JSONValue(name) && (*cells)[1] == Orvex::JSONValue(dims) && (*cells)[2].asNumber())
                sum += *(*cells)[2].asNumber();
        }
        return sum;
    }
};
