#pragma once

#include "app/document/DocumentPlayer.h"
#include "app/document/MixSettings.h"
#include "app/document/SetDocument.h"
#include "app/document/UsageRecorder.h"
#include "app/document/UserDefaults.h"
#include "app/support/AppTestSupport.h"
#include "fixtures/Fixtures.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QUndoGroup>
#include <QUndoStack>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <coroutine>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <sys/stat.h>
#include <vector>

// A monotonic clock that only the test moves; sleeps on it end when it has been moved past
// their end, so delays are checked to the instant without waiting.
class ManualSleepClock {
public:
    double now = 0;

    // The clock runs out: every sleep still waiting ends, so that no task is left suspended
    // (and its memory lost) when the test is over.
    ~ManualSleepClock() {
        for (const auto& sleeper : std::exchange(sleepers_, {})) sleeper.second.resume();
    }

    void advance(double seconds) {
        now += seconds;
        std::vector<std::coroutine_handle<>> due;
        for (auto it = sleepers_.begin(); it != sleepers_.end();) {
            if (it->first <= now + 1e-9) {
                due.push_back(it->second);
                it = sleepers_.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto handle : due) handle.resume();
        QCoreApplication::processEvents();
    }

    QCoro::Task<> sleep(double seconds) { co_await Wake{this, now + seconds}; }

private:
    struct Wake {
        ManualSleepClock* clock;
        double until;
        bool await_ready() const noexcept { return clock->now >= until - 1e-9; }
        void await_suspend(std::coroutine_handle<> handle) { clock->sleepers_.emplace_back(until, handle); }
        void await_resume() const noexcept {}
    };
    std::vector<std::pair<double, std::coroutine_handle<>>> sleepers_;
};

// A player that records what the document sends it.
class RecordingPlayer final : public DocumentPlayer {
public:
    std::vector<PlayerCommand> commands;
    std::vector<std::optional<ShowTimeline>> shows;
    void send(const PlayerCommand& command) override { commands.push_back(command); }
    void setShow(const std::shared_ptr<const ShowTimeline>& show) override {
        shows.push_back(show ? std::optional<ShowTimeline>(*show) : std::nullopt);
    }
    std::vector<SetLayout> loads() const {
        std::vector<SetLayout> layouts;
        for (const auto& command : commands)
            if (const auto* load = std::get_if<PlayerCommand::Load>(&command.value)) layouts.push_back(load->layout);
        return layouts;
    }
};

// The features, analyses and goals the documents record.
class RecordingUsage final : public UsageRecorder {
public:
    std::vector<std::string> features;
    int analyses = 0;
    std::vector<std::string> goals;
    void use(std::string_view feature) override { features.emplace_back(feature); }
    void analyzed(const std::exception_ptr&) override { ++analyses; }
    void reach(std::string_view goal) override { goals.emplace_back(goal); }
    int count(const std::string& feature) const { return int(std::count(features.begin(), features.end(), feature)); }
};

// Holds every analysis of a document back until `open()`: a test acts while the analysis
// queue is busy. `asked()` turns true once the first analysis waits at the gate.
class AnalysisGate {
public:
    AnalysisGate() { gate_.lock(); }
    ~AnalysisGate() { open(); }
    SetDocument::Setup gated(SetDocument::Setup setup) {
        setup.analyze = [this, analyze = setup.analyze](const FileUrl& file, bool needsKey) {
            asked_ = true;
            std::lock_guard<std::mutex> wait(gate_);
            return analyze(file, needsKey);
        };
        return setup;
    }
    bool asked() const { return asked_.load(); }
    void open() {
        if (!opened_) gate_.unlock();
        opened_ = true;
    }

private:
    std::mutex gate_;
    std::atomic<bool> asked_ = false;
    bool opened_ = false;
};

// A private home, the documents' clock, the real analysis (without a cache), mix settings on
// private user defaults, and a recorder of usage.
struct DocumentFixture : ::testing::Test {
    Fixtures::TempHome home;
    ManualSleepClock clock;
    UserDefaults defaults{QStringLiteral("test.ravelmint.documents")};
    MixSettings mix{defaults};
    std::shared_ptr<RecordingUsage> usage = std::make_shared<RecordingUsage>();
    AnalysisPipeline pipeline{AppConfig::current().analysis, std::nullopt};

    DocumentFixture() { UsageRecorder::install(usage); }
    ~DocumentFixture() override {
        UsageRecorder::install(nullptr);
        // The last saves of documents closed by the case land before its home goes.
        SetDocument::finishFileWork(30);
    }

    SetDocument::Setup setup() {
        SetDocument::Setup made = SetDocument::Setup::standard();
        made.monotonicNow = [this] { return clock.now; };
        made.sleep = [this](double seconds) { return clock.sleep(seconds); };
        made.analyze = [pipeline = pipeline](const FileUrl& url, bool needsKey) {
            return pipeline.analyze(url, needsKey).get();
        };
        made.mixSettings = &mix;
        return made;
    }

    std::filesystem::path path(const std::string& name) const { return home.path() / name; }

    // Writes `file` as a set file and returns its URL. The file work of documents made before
    // (the last save of one closed by an earlier case in a loop) lands first: a save still on
    // its way would otherwise race this write, and while it puts the file back a new document
    // could read the earlier case's set.
    FileUrl writeSet(const SetFile& file, const std::string& name = "set.rvm") const {
        SetDocument::finishFileWork(30);
        Files::writeAtomically(path(name), file.encoded());
        return FileUrl::fromPath(path(name).string());
    }

    // Four bars of kicks at `bpm` (plus a second of silence) as a WAV file.
    FileUrl kicks(double bpm, const std::string& name) const {
        auto audio = Fixtures::concat(Fixtures::kickPattern(bpm, 5, 44100, 2, 0.2), Fixtures::silence(1, 44100, 2));
        return FileUrl::fromPath(Fixtures::write(audio, Fixtures::Format::wav, home.path(), name).string());
    }

    static SetEntry entry(const FileUrl& file) {
        SetEntry made;
        made.id = Uuid::random();
        made.file = file;
        return made;
    }

    // Runs the event loop until every queued pass of `document` has ended.
    static bool settle(SetDocument& document, double seconds = 60) {
        bool done = false;
        auto waiting = [&]() -> QCoro::Task<> {
            co_await document.idle();
            done = true;
        };
        auto task = waiting();
        return AppTest::processUntil([&] { return done; }, seconds);
    }

    // Runs the event loop until the file work `document` asked for so far has come back: what
    // its saves wrote is on disk, and what it looked at is taken in.
    static bool fileSettled(const SetDocument& document, double seconds = 30) {
        return AppTest::processUntil([&] { return !document.isBusyWithFile(); }, seconds);
    }

    // The inode and modification time of a file: every atomic write changes the inode.
    static std::pair<ino_t, std::int64_t> identity(const std::filesystem::path& file) {
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) return {0, 0};
        return {info.st_ino, std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    }
};
