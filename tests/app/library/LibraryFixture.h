#pragma once

// A private home with its Music folder, the set library model made on private user defaults
// and a link to private engine sockets, documents on a clock the test moves, and the model's
// questions answered by the test.

#include "app/document/DeviceSettings.h"
#include "app/document/EngineLink.h"
#include "app/document/MixSettings.h"
#include "app/document/ScriptedEngine.h"
#include "app/document/SetDocument.h"
#include "app/document/UserDefaults.h"
#include "app/document/set/DocumentFixture.h"
#include "app/library/SetLibraryModel.h"
#include "app/support/AppTestSupport.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A main player that plays (or not) as the test says and records what it is sent.
class ScriptedPlayer final : public DocumentPlayer {
public:
    bool playing = false;
    double bar = 0;
    std::vector<PlayerCommand> commands;
    void send(const PlayerCommand& command) override { commands.push_back(command); }
    void setShow(const std::shared_ptr<const ShowTimeline>&) override {}
    bool isPlaying() const override { return playing; }
    double currentBar() override { return bar; }
    template <typename T>
    std::size_t count() const {
        return std::size_t(std::count_if(commands.begin(), commands.end(),
                                          [](const PlayerCommand& c) { return std::holds_alternative<T>(c.value); }));
    }
};

struct LibraryFixture : ::testing::Test {
    Fixtures::TempHome home;
    ManualSleepClock clock;
    UserDefaults defaults{QStringLiteral("test.ravelmint.library")};
    MixSettings mix{defaults};
    const std::string stub = RAVELMINT_ENGINE_STUB_PATH;
    std::shared_ptr<EngineLink> link;
    std::optional<DeviceSettings> devices;
    const FileUrl folder = FileUrl::fromPath((home.path() / "Music" / "Ravelmint").string(), true);

    // The questions the model asked, and the answer the test gives.
    std::vector<std::pair<QString, QString>> asked;
    bool confirms = false;
    std::optional<FileUrl> chosen;
    std::vector<FileUrl> panelsIn;
    std::vector<QString> shown;
    // How the documents' reads wait for a file another program is writing (unset: standard).
    std::optional<GuardedFile::Timing> fileTiming;

    LibraryFixture() {
        ::setenv("RAVELMINT_STUB_RECORD", record().c_str(), 1);
        EngineLink::Setup linkSetup = EngineLink::Setup::standard();
        linkSetup.executable = stub;
        link = EngineLink::make(linkSetup);
    }
    ~LibraryFixture() override {
        ::unsetenv("RAVELMINT_STUB_RECORD");
        // The last saves of documents closed by the case land before its home goes.
        SetDocument::finishFileWork(30);
    }

    // Saves `document`'s present state now and runs the event loop until that save has ended.
    static bool savedNow(SetDocument& document) {
        bool done = false;
        document.saveNow([&done] { done = true; });
        return AppTest::processUntil([&] { return done; }, 30);
    }

    // Where the stub engine program writes its argv when it is launched.
    std::filesystem::path record() const { return home.path() / "stub-argv.txt"; }

    SetDocument::Setup documentSetup() {
        SetDocument::Setup made = SetDocument::Setup::standard();
        made.monotonicNow = [this] { return clock.now; };
        made.sleep = [this](double seconds) { return clock.sleep(seconds); };
        made.mixSettings = &mix;
        if (fileTiming) made.fileTiming = *fileTiming;
        made.engineLink = [this] { return link; };
        made.deviceSettings = [this]() -> DeviceSettings& {
            if (!devices) {
                DeviceSettings::Setup setup;
                setup.defaults = &defaults;
                setup.link = link;
                setup.applyForwarding = [] {};
                devices.emplace(setup);
            }
            return *devices;
        };
        return made;
    }

    SetLibraryModel::Setup setup() {
        SetLibraryModel::Setup made;
        made.folder = folder;
        made.defaults = &defaults;
        made.link = link;
        made.replyTimeout = 2.0;
        made.watchLatency = 0.05;
        made.documentSetup = [this] { return documentSetup(); };
        made.confirmStop = [this](const QString& message, const QString& action) {
            asked.emplace_back(message, action);
            return confirms;
        };
        made.chooseSet = [this](const FileUrl& in) {
            panelsIn.push_back(in);
            return chosen;
        };
        made.showOpenFailure = [this](const QString& reason) { shown.push_back(reason); };
        return made;
    }

    // The model as its constructor leaves it: its restore may still run.
    std::unique_ptr<SetLibraryModel> constructed() { return std::make_unique<SetLibraryModel>(setup()); }
    // The model once its restore has ended and the sets it opened are shown.
    std::unique_ptr<SetLibraryModel> start() {
        auto model = constructed();
        EXPECT_TRUE(settled(*model)) << "the restore ends";
        return model;
    }
    // Runs the event loop until the restore has ended and no set is being opened (sets are
    // read beside the main thread).
    static bool settled(const SetLibraryModel& model) {
        return AppTest::processUntil([&] { return !model.isRestoring() && !model.isOpening(); }, 30);
    }

    // `relative` inside the sets folder (or an absolute path) as a path and as a URL.
    std::filesystem::path path(const std::string& relative) const {
        return relative.starts_with('/') ? std::filesystem::path(relative)
                                         : std::filesystem::path(folder.path()) / relative;
    }
    FileUrl url(const std::string& relative, bool isDirectory = false) const {
        return FileUrl::fromPath(path(relative).string(), isDirectory);
    }

    // Writes a set file (making its folders) and returns its URL.
    FileUrl writeSet(const std::string& relative, const SetFile& file = {}) const {
        std::filesystem::create_directories(path(relative).parent_path());
        Files::writeAtomically(path(relative), file.encoded());
        return url(relative);
    }
    FileUrl makeGroup(const std::string& relative) const {
        std::filesystem::create_directories(path(relative));
        return url(relative, true);
    }

    std::optional<QString> lastSet() const { return defaults.string(QStringLiteral("lastSet")); }
    void setLastSet(const std::string& value) { defaults.set(QStringLiteral("lastSet"), QString::fromStdString(value)); }

    // Makes `document` play through a scripted main player.
    static std::shared_ptr<ScriptedPlayer> play(SetDocument& document, bool playing = true) {
        auto player = std::make_shared<ScriptedPlayer>();
        player->playing = playing;
        document.setPlayer(player);
        document.refreshTransport();
        return player;
    }

    // The names of the entries of a folder, sorted.
    static std::vector<std::string> names(const std::filesystem::path& folder) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    // The names in the freedesktop.org Trash of the private home.
    std::vector<std::string> trashed() const {
        const auto files = home.path() / ".local/share/Trash/files";
        return std::filesystem::exists(files) ? names(files) : std::vector<std::string>{};
    }
};
