#pragma once

#include "app/document/UsageRecorder.h"
#include "app/document/UserDefaults.h"
#include "app/support/AppTestSupport.h"
#include "app/visuals/VisualsCameras.h"
#include "app/visuals/VisualsController.h"
#include "app/visuals/VisualsScreens.h"
#include "config/AppConfig.h"
#include "fixtures/TempHome.h"
#include "service/FeedServer.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <memory>
#include <mutex>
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

// Cameras the test plugs in and out, with a capture whose frames the test sends. Access is
// granted at once unless the test holds the answer back (`answer` none) or refuses it.
class FakeCameras : public VisualsCameras {
public:
    std::vector<VisualsCamera> cameras;  // set through `plug` once a controller uses them
    std::optional<bool> answer = true;
    std::vector<std::function<void(bool)>> waiting;  // access requests not answered yet
    int asked = 0;
    bool refuseOpening = false;  // the system refuses every camera opened from now on

    std::vector<VisualsCamera> list() override {
        std::lock_guard lock(lock_);
        return cameras;
    }

    void requestAccess(std::function<void(bool)> reply) override {
        ++asked;
        if (answer) reply(*answer);
        else waiting.push_back(std::move(reply));
    }

    std::unique_ptr<CameraStream> open(const QString& id, FrameSink sink, std::function<void()> refused) override {
        std::lock_guard lock(lock_);
        ++opened_;
        if (refuseOpening) {
            refused();
            return nullptr;
        }
        if (std::none_of(cameras.begin(), cameras.end(), [&](const VisualsCamera& c) { return c.id == id; })) return nullptr;
        auto stream = std::make_unique<Stream>(*this, id, std::move(sink));
        open_ = stream.get();
        return stream;
    }

    // Plugs in or out: the cameras are `now` from here on.
    void plug(std::vector<VisualsCamera> now) {
        {
            std::lock_guard lock(lock_);
            cameras = std::move(now);
        }
        Q_EMIT changed();
    }

    // The camera capturing now; none while the capture is stopped.
    std::optional<QString> capturing() {
        std::lock_guard lock(lock_);
        if (!open_) return std::nullopt;
        return open_->id;
    }
    // Cameras opened so far.
    int opened() {
        std::lock_guard lock(lock_);
        return opened_;
    }
    // Sends `frame` from the capturing camera, as its streaming thread would; false when none
    // captures.
    bool send(const QVideoFrame& frame) {
        FrameSink sink;
        {
            std::lock_guard lock(lock_);
            if (!open_) return false;
            sink = open_->sink;
        }
        sink(frame);
        return true;
    }

private:
    struct Stream : CameraStream {
        Stream(FakeCameras& owner, QString id, FrameSink sink) : owner(owner), id(std::move(id)), sink(std::move(sink)) {}
        ~Stream() override {
            std::lock_guard lock(owner.lock_);
            if (owner.open_ == this) owner.open_ = nullptr;
        }
        FakeCameras& owner;
        QString id;
        FrameSink sink;
    };

    std::mutex lock_;
    Stream* open_ = nullptr;
    int opened_ = 0;
};

// Chooses entry `index` of `picker` as the user does (also the entry shown already).
inline void choose(QComboBox* picker, int index) {
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
}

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
    std::shared_ptr<FakeCameras> cameras = std::make_shared<FakeCameras>();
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
        setup.cameras = cameras;
        setup.hostTime = [clock = clock] { return clock->now; };
        setup.output = output;
        return setup;
    }

    // The stored JSON object of `key`, read from the defaults file itself once every change
    // made so far is written; empty when absent.
    QJsonObject storedRecord(const QString& key) const {
        defaults->flush();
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
        server_.publish(FeedShow{show ? std::make_shared<const ShowTimeline>(*show) : nullptr, ++revision_, {}}, state);
        return AppTest::processUntil([&] {
            const auto client = controller.feed().client();
            if (!client || client->state() != state) return false;
            const std::shared_ptr<const ShowTimeline> held = client->show();
            return show ? held && *held == *show : !held;
        });
    }

private:
    FeedServer server_;
    std::int64_t revision_ = 0;
};

}  // namespace VisualsTest
