#pragma once

#include "OffscreenApplication.h"

#include "app/document/DeviceSettings.h"
#include "app/document/EngineLink.h"
#include "app/document/MainThreadPoster.h"
#include "app/document/UserDefaults.h"
#include "app/library/SetLibraryModel.h"
#include "app/remote/RemoteControl.h"
#include "app/remote/SecretStore.h"
#include "app/support/AppTestSupport.h"
#include "fixtures/TempHome.h"


#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

// What the phone remote's benchmarks run the remote control over, in a private home: user
// defaults, an engine link, device settings, and the set library of the home's sets folder
// (made by `startLibrary`, once the benchmark has written its sets). Secrets go to a file of
// the home.
struct RemoteBenchHost {
    Fixtures::TempHome home;
    UserDefaults defaults;
    std::shared_ptr<EngineLink> link;
    std::unique_ptr<DeviceSettings> devices;
    std::unique_ptr<SetLibraryModel> library;
    const FileUrl folder = FileUrl::fromPath((home.path() / "Music" / "Ravelmint").string(), true);

    // The engine link launches `engineExecutable` (empty: the standard one) when it has to.
    explicit RemoteBenchHost(const QString& defaultsName, const std::string& engineExecutable = {}) : defaults(defaultsName) {
        application();
        installMainThreadPoster();  // the control's tasks wake on the main thread
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the secrets go to a file of the private home
        EngineLink::Setup linkSetup = EngineLink::Setup::standard();
        if (!engineExecutable.empty()) linkSetup.executable = engineExecutable;
        link = EngineLink::make(linkSetup);
        DeviceSettings::Setup deviceSetup;
        deviceSetup.defaults = &defaults;
        deviceSetup.link = link;
        deviceSetup.applyForwarding = [] {};
        devices = std::make_unique<DeviceSettings>(deviceSetup);
    }

    void startLibrary() {
        SetLibraryModel::Setup librarySetup;
        librarySetup.folder = folder;
        librarySetup.defaults = &defaults;
        librarySetup.link = link;
        librarySetup.documentSetup = [this] {
            SetDocument::Setup setup = SetDocument::Setup::standard();
            setup.mixSettings = nullptr;
            setup.engineLink = [this] { return link; };
            setup.deviceSettings = [this]() -> DeviceSettings& { return *devices; };
            return setup;
        };
        librarySetup.confirmStop = [](const QString&, const QString&) { return true; };
        librarySetup.chooseSet = [](const FileUrl&) { return std::optional<FileUrl>(); };
        librarySetup.showOpenFailure = [](const QString&) {};
        library = std::make_unique<SetLibraryModel>(librarySetup);
        // The restore reads its set beside the main thread.
        AppTest::processUntil([&] { return !library->isRestoring() && !library->isOpening(); }, 30);
    }

    // `base` (its peer and streamer makers) over this host, with `serviceUrl` as the web
    // service and an account key kept, without which no request is made.
    RemoteControl::Setup controlSetup(RemoteControl::Setup base, const std::string& serviceUrl) {
        base.config = AppConfig::current();
        base.config.service.server = serviceUrl + "/";
        base.defaults = &defaults;
        base.secrets = std::make_shared<SecretStore>(home.path() / "secrets.json");
        base.secrets->write(RemoteControl::credentialSecret, "bench-account-key");
        base.library = [this]() -> SetLibraryModel& { return *library; };
        base.deviceSettings = [this]() -> DeviceSettings& { return *devices; };
        base.engineLink = [this] { return link; };
        return base;
    }
};
