#pragma once

#include "app/document/UsageRecorder.h"
#include "app/document/UserDefaults.h"
#include "app/support/AppTestSupport.h"
#include "app/visuals/VisualsController.h"
#include "app/visuals/VisualsScreens.h"
#include "config/AppConfig.h"
#include "fixtures/TempHome.h"
#include "service/FeedServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <memory>
#include <string>

namespace VisualsTest {

// Screens the test lays out, told to the controller as Qt would.
class FakeScreens : public VisualsScreens {
public:
    std::vector<VisualsScreen> screens;
    std::optional<std::uint32_t> main;

    std::vector<VisualsScreen> list() const override { return screens; }
    std::optional<std::uint32_t> mainDisplay() const override { return main; }

    void set(std::vector<VisualsScreen> now, std::optional<std::uint32_t> mainNow) {
        screens = std::move(now);
        main = mainNow;
        emit changed();
    }
};

inline VisualsScreen screenNamed(const QString& name, QRect geometry) {
    return {VisualsScreen::displayIDOf(name), name, geometry};
}

// Counts the features used while it is installed.
class CountedUses : public UsageRecorder {
public:
    std::map<std::string, int> uses;

    void use(std::string_view feature) override { ++uses[std::string(feature)]; }
    void analyzed(const std::exception_ptr&) override {}
    void reach(std::string_view) override {}
    int count(const std::string& feature) const {
        const auto found = uses.find(feature);
        return found == uses.end() ? 0 : found->second;
    }
};

// A clock the test moves.
struct ManualClock {
    double now = 1000;
};

// A private home with the controller's pieces: its own user defaults file, screens, host
// clock and usage counter, and sockets in the home's runtime folder.
class VisualsFixture : public ::testing::Test {
protected:
    Fixtures::TempHome home;
    std::shared_ptr<CountedUses> uses = std::make_shared<CountedUses>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(QStringLiteral("test.visuals"));

    VisualsFixture() { UsageRecorder::install(uses); }
    ~VisualsFixture() override { UsageRecorder::install(nullptr); }

    std::string runtimePath(const char* name) const { return (home.path() / "runtime" / name).string(); }

    // A controller over this fixture's pieces; `output` false makes no output at all.
    VisualsController::Setup setup(bool output) const {
        VisualsController::Setup setup;
        setup.feedSocketPath = runtimePath("feed.sock");
        setup.sharingSocketPath = runtimePath("frames.sock");
        setup.defaults = defaults.get();
        setup.screens = screens;
        setup.hostTime = [clock = clock] { return clock->now; };
        setup.output = output;
        return setup;
    }

    // The stored JSON object of `key`, read from the defaults file itself; empty when absent.
    QJsonObject storedRecord(const QString& key) const {
        QFile file(defaults->fileName());
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonObject data = all.value(key).toObject();
        if (!data.contains(QStringLiteral("@data"))) return {};
        return QJsonDocument::fromJson(QByteArray::fromBase64(data.value(QStringLiteral("@data")).toString().toLatin1())).object();
    }
};

// The engine's feed server at the controller's feed socket, whose show and state the test sets.
class ServedFeed {
public:
    explicit ServedFeed(const std::string& path) : server_(path, AppConfig::current().engine) { server_.start(); }

    // Publishes `show` and `state` and waits until `controller`'s feed client holds them.
    bool publish(VisualsController& controller, const std::optional<ShowTimeline>& show, const std::optional<FeedState>& state) {
        server_.publish(show, state);
        return AppTest::processUntil([&] {
            const auto client = controller.feed().client();
            return client && client->show() == show && client->state() == state;
        });
    }

private:
    FeedServer server_;
};

}  // namespace VisualsTest
