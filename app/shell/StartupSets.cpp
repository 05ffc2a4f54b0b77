/*
 * Owns the one loaded set document and swaps it for another. Start-up and later loads both go
 * through `replace`, which opens the new document, closes the old one, stores the path and then
 * signals. `load` puts the question before that step, while `restore` works through the start-up
 * choices until one opens.
 */
#include "app/shell/StartupSets.h"

#include "app/document/SetDocument.h"
#include "app/document/UserDefaults.h"
#include "app/shell/StopConfirmation.h"
#include "set/SetFile.h"
#include "set/SetLibrary.h"
#include "set/SetName.h"

#include <filesystem>

namespace {

const QString lastSetKey = QStringLiteral("lastSet");

}  // namespace

StartupSets::Setup StartupSets::Setup::standard() {
    Setup setup;
    setup.defaults = &UserDefaults::standard();
    setup.setsFolder = SetLibrary::setsFolder();
    setup.open = [](const FileUrl& url) {
        auto document = std::make_unique<SetDocument>(url);
        document->start();
        return document;
    };
    setup.confirm = StopConfirmation::confirmed;
    return setup;
}

StartupSets::StartupSets(Setup setup, QObject* parent) : SetLibraryInterface(parent), setup_(std::move(setup)) {}

// After an earlier `closeAll` this returns at once, without a second signal.
StartupSets::~StartupSets() { closeAll(); }

void StartupSets::restore(const std::optional<FileUrl>& commandLine) {
    if (commandLine && replace(*commandLine)) return;
    // The named set's failure is the one to report, whatever loads instead.
    const QString named = error_;
    // A new set is made when the stored path is missing, empty, no longer on disk or fails to
    // open. A successful `replace` clears `error_`, which is why the named set's message is put
    // back afterwards.
    if (const std::optional<QString> last = setup_.defaults->string(lastSetKey);
        !(last && !last->isEmpty() && std::filesystem::exists(last->toStdString()) &&
          replace(FileUrl::fromPath(last->toStdString())))) {
        if (const std::optional<FileUrl> created = createNewSet()) replace(*created);
    }
    if (!named.isEmpty()) error_ = named;
}

void StartupSets::load(const FileUrl& url, bool asking) {
    // The question comes last in the chain, so it appears only when a different file would
    // interrupt playback; reloading the playing file does not ask.
    if (asking && loaded_ && loaded_->isPlaying() && !loaded_->fileURL().isSameFile(url) &&
        !setup_.confirm(tr("Loading another set stops the music."), tr("Load")))
        return;
    replace(url);
}

void StartupSets::closeAll() {
    if (!loaded_) return;
    loaded_->close();
    loaded_.reset();
    emit loadedChanged();
}

bool StartupSets::replace(const FileUrl& url) {
    std::unique_ptr<SetDocument> document;
    try {
        // Opened before the old document is touched, so a failure leaves the loaded set in place
        // and sends no signal.
        document = setup_.open(url.standardized());
    } catch (...) {
        error_ = SetDocument::describe(std::current_exception());
        return false;
    }
    error_.clear();
    if (loaded_) loaded_->close();
    loaded_ = std::move(document);
    setup_.defaults->set(lastSetKey, QString::fromStdString(loaded_->fileURL().path()));
    emit loadedChanged();
    return true;
}

std::optional<FileUrl> StartupSets::createNewSet() {
    try {
        // An existing folder is fine here; a failure to create it throws and is reported like a
        // failed `createSet`.
        std::filesystem::create_directories(setup_.setsFolder.path());
        return SetLibrary::createSet(SetName::random(), SetFile{}.encoded(), setup_.setsFolder);
    } catch (...) {
        error_ = SetDocument::describe(std::current_exception());
        return std::nullopt;
    }
}
