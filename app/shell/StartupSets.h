#pragma once

#include "app/shell/SetLibraryInterface.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SetDocument;
class UserDefaults;

// A small model of the loaded set for the shell while the full library model of the sets
// folder is not part of the application: at start it loads the set named on the command line,
// else the last loaded set ("lastSet", a path) when that file exists, else a new set with a
// random name in the sets folder. Loading stores the path under "lastSet". Main thread only.
class StartupSets final : public SetLibraryInterface {
    Q_OBJECT
public:
    struct Setup {
        UserDefaults* defaults = nullptr;
        // The folder new sets are created in.
        FileUrl setsFolder;
        // Opens and starts the document of a set file; throws when it cannot be read.
        std::function<std::unique_ptr<SetDocument>(const FileUrl&)> open;
        // The stop confirmation (message, action) → confirmed.
        std::function<bool(const QString&, const QString&)> confirm;

        // The standard user defaults, the user's sets folder, documents with the standard
        // setup, `StopConfirmation::confirmed`.
        static Setup standard();
    };

    explicit StartupSets(Setup setup, QObject* parent = nullptr);
    ~StartupSets() override;

    // Loads the start-up set: `commandLine` when given, else "lastSet", else a new set. A set
    // that cannot be opened leaves its message in `error()` and the next choice is tried.
    void restore(const std::optional<FileUrl>& commandLine);

    SetDocument* loaded() const override { return loaded_.get(); }
    void load(const FileUrl& url, bool asking) override;
    void closeAll() override;

    // The message of the last set that could not be opened or created; empty when none.
    const QString& error() const { return error_; }

private:
    bool replace(const FileUrl& url);
    std::optional<FileUrl> createNewSet();

    Setup setup_;
    std::unique_ptr<SetDocument> loaded_;
    QString error_;
};
