// The set library's file operations: each runs inside `perform`, which turns a failure into
// the model's `error` and lists the sets folder again; open documents follow every move.
#include "app/library/SetLibraryModel.h"

#include "app/library/ModelHelpers.h"
#include "platform/Files.h"
#include "platform/GuardedFile.h"
#include "set/SetFile.h"
#include "set/SetName.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace {

using LibraryModelHelpers::text;

bool fileExists(const FileUrl& url) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(url.path(), error));
}

// A set's file name without its extension.
std::string baseName(const FileUrl& url) {
    const std::string name = url.lastPathComponent();
    const std::string extension = url.pathExtension();
    return extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
}

}  // namespace

QString SetLibraryModel::describe(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const SetLibrary::Failure*>(&error)) {
        switch (failure->failureCase) {
            case SetLibrary::Failure::Case::invalidName:
                return text("“%1” can't be used as a name.").arg(QString::fromStdString(failure->name));
            case SetLibrary::Failure::Case::groupIntoItself:
                return text("A group can't go inside itself.");
        }
    }
    if (const auto* written = dynamic_cast<const GuardedFile::BeingWritten*>(&error))
        return text("“%1” is still being written by another program. Try again in a moment.")
            .arg(QString::fromStdString(written->path.stem().string()));
    return QString::fromStdString(error.what());
}

QString SetLibraryModel::describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return describe(failure);
    } catch (...) {
        return text("An unknown error occurred.");
    }
}

void SetLibraryModel::perform(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::exception& failure) {
        setError(describe(failure));
    }
    relist();
}

void SetLibraryModel::follow(const FileUrl& from, const FileUrl& to) {
    const auto moved = pathComponents(from.standardizedPath());
    for (SetDocument* document : openDocuments()) {
        const auto components = pathComponents(document->fileURL().standardizedPath());
        if (components.size() < moved.size() || !std::equal(moved.begin(), moved.end(), components.begin())) continue;
        FileUrl url = to;
        for (auto it = components.begin() + std::ptrdiff_t(moved.size()); it != components.end(); ++it)
            url = url.appending(*it);
        document->setFileURL(url);
    }
    remember();
}

std::optional<FileUrl> SetLibraryModel::createSetFile(const FileUrl& folder) {
    std::optional<FileUrl> made;
    perform([&] { made = SetLibrary::createSet(SetName::random(), SetFile{}.encoded(), folder); });
    return made;
}

void SetLibraryModel::createSet(const FileUrl& folder) {
    if (const std::optional<FileUrl> made = createSetFile(folder)) browse(*made);
}

std::optional<SetLibrary::Item> SetLibraryModel::createGroup(const FileUrl& folder) {
    std::optional<SetLibrary::Item> made;
    perform([&] {
        const FileUrl url = SetLibrary::createGroup(text("New Group").toStdString(), folder);
        made = SetLibrary::Item{url, std::vector<SetLibrary::Item>{}, std::nullopt};
    });
    return made;
}

void SetLibraryModel::rename(const FileUrl& item, const QString& name) {
    perform([&] {
        const FileUrl renamed = SetLibrary::rename(item, name.toStdString());
        follow(item, renamed);
    });
}

bool SetLibraryModel::move(const std::vector<FileUrl>& items, const FileUrl& group, bool withLoadedSet) {
    std::vector<FileUrl> inside;
    std::copy_if(items.begin(), items.end(), std::back_inserter(inside), [&](const FileUrl& url) { return contains(url); });
    std::optional<FileUrl> copy;
    perform([&] {
        for (const FileUrl& item : inside) follow(item, SetLibrary::move(item, group));
        if (withLoadedSet && loaded_) copy = SetLibrary::newSetURL(baseName(loaded_->fileURL()), group);
    });
    if (copy) {
        // The file outside the library stays; the loaded document goes on with a new set inside
        // that holds what it holds now, written where nothing is.
        QPointer<SetLibraryModel> self(this);
        loaded_->saveNow();
        loaded_->saveAs(*copy, false, [self](const std::optional<QString>& failure) {
            if (!self) return;
            self->perform([&] {
                if (failure) throw std::runtime_error(failure->toStdString());
            });
        });
    }
    return !inside.empty() || withLoadedSet;
}

void SetLibraryModel::ungroup(const std::vector<FileUrl>& groups) {
    std::vector<FileUrl> inside;
    std::copy_if(groups.begin(), groups.end(), std::back_inserter(inside), [&](const FileUrl& url) { return contains(url); });
    // Inner groups first, so a group inside another is dissolved before the one around it.
    std::stable_sort(inside.begin(), inside.end(), [](const FileUrl& a, const FileUrl& b) {
        return pathComponents(a.standardizedPath()).size() > pathComponents(b.standardizedPath()).size();
    });
    perform([&] {
        for (const FileUrl& group : inside)
            for (const auto& [from, to] : SetLibrary::ungroup(group)) follow(from, to);
    });
}

void SetLibraryModel::trash(const std::vector<FileUrl>& sets) {
    std::vector<FileUrl> inside;
    std::copy_if(sets.begin(), sets.end(), std::back_inserter(inside), [&](const FileUrl& url) { return contains(url); });
    // Every open document writes its latest state first (a failed write shows on that document
    // and the trashing goes on), so that no save of it lands on a set in the Trash.
    const std::vector<SetDocument*> open = openDocuments();
    auto waiting = std::make_shared<std::size_t>(open.size() + 1);
    QPointer<SetLibraryModel> self(this);
    const auto saved = [self, waiting, inside] {
        if (--*waiting == 0 && self) self->trashSaved(inside);
    };
    for (SetDocument* document : open) document->saveNow(saved);
    saved();
}

void SetLibraryModel::trashSaved(const std::vector<FileUrl>& inside) {
    perform([&] {
        for (const FileUrl& set : inside) Files::moveToTrash(set.path());
    });
    // A document whose file is gone holds what could not be written; closing it must not
    // bring the trashed file back.
    for (SetDocument* document : openDocuments())
        if (!fileExists(document->fileURL())) trashed_.insert(document);
    if (loaded_ && !fileExists(loaded_->fileURL())) loadAnySet();
    then([this] {
        if (browsed_ && loaded_ && !fileExists(browsed_->fileURL())) replaceBrowsed(loaded_);
    });
}

