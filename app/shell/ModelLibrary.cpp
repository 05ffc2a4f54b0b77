/*
 * Forwards the shell's set-library calls to a SetLibraryModel and relays its signals, keeping no
 * set state of its own. `attach` ties a window to the model in both directions: callbacks on the
 * track list send the user's actions to the model, and the model's change signals push the loaded
 * and browsed sets back into the window. The nested adapter passes the question about held tracks
 * through in the same way.
 */
#include "app/shell/ModelLibrary.h"

#include "app/library/SetLibraryModel.h"
#include "app/shell/ImportNotice.h"
#include "app/shell/MainWindow.h"
#include "app/shell/WindowNotice.h"
#include "app/sidebar/SetsSidebar.h"
#include "app/tracklist/TrackListView.h"

#include <QPointer>

ModelLibrary::ModelLibrary(SetLibraryModel& model, QObject* parent)
    : SetLibraryInterface(parent), model_(model), pendingAdd_(new PendingAdd(model, this)) {
    connect(&model_, &SetLibraryModel::loadedChanged, this, &SetLibraryInterface::loadedChanged);
}

SetDocument* ModelLibrary::loaded() const { return model_.loaded(); }

// Null stands for "the loaded set is the browsed one", the same convention the main window's
// constructor and `setBrowsed` use.
SetDocument* ModelLibrary::browsed() const { return model_.browsed() == model_.loaded() ? nullptr : model_.browsed(); }

void ModelLibrary::load(const FileUrl& url, bool asking) { model_.load(url, asking); }

void ModelLibrary::closeAll() { model_.closeAll(); }

void ModelLibrary::attach(MainWindow& window) {
    // The list callbacks below are plain functions that no connection cuts off when the window
    // goes, so they test this guarded pointer before using the window.
    QPointer<MainWindow> target(&window);
    model_.setUndoGroup(&window.undoGroup());
    // Passes both sets whichever one changed; `setDocument` ignores an unchanged document, so
    // browsing another set does not refit the timeline.
    const auto show = [this, target] {
        if (!target) return;
        target->setDocument(model_.loaded());
        target->setBrowsed(model_.browsed());
    };
    TrackListView& list = *window.trackListView();
    list.playOrPreview = [this, target](const Track& track, const PlacedEntry& placed) {
        if (target) model_.playOrPreview(track, placed, target->browsed());
    };
    list.load = [this, target] {
        // The window's `browsed` falls back to its loaded set, so this is null only when the
        // window has neither.
        if (target && target->browsed()) model_.load(target->browsed()->fileURL(), true);
    };
    list.focus = [this](SetLibraryModel::BrowsePane pane) { model_.setBrowsePane(pane); };
    connect(&model_, &SetLibraryModel::loadedChanged, &window, show);
    connect(&model_, &SetLibraryModel::browsedChanged, &window, show);
    connect(&model_, &SetLibraryModel::importReported, &window, [target](const ImportReport& report) {
        if (target) target->importNotice().say(report.title(), report.message());
    });
    // Where a closed set's last change went is said with the open sets' notices.
    connect(&model_, &SetLibraryModel::closedSetNoticed, &window, [target](const QString& title, const QString& message) {
        if (target) WindowNotice::of(target).say(title, message);
    });
    // The signals report only later changes, so this call fills the window with the current sets.
    show();
    window.setLibrary(pendingAdd_);
    window.setSetsSidebar(new SetsSidebar(model_));
}

ModelLibrary::PendingAdd::PendingAdd(SetLibraryModel& model, QObject* parent) : LibraryPendingAdd(parent), model_(model) {
    connect(&model_, &SetLibraryModel::pendingAddChanged, this, &LibraryPendingAdd::pendingAddChanged);
}

std::optional<PendingImport> ModelLibrary::PendingAdd::pendingAdd() const {
    if (!model_.pendingAdd()) return std::nullopt;
    return model_.pendingAdd()->pending;
}

void ModelLibrary::PendingAdd::resolveAdd(bool skippingDuplicates) { model_.resolveAdd(skippingDuplicates); }

void ModelLibrary::PendingAdd::dropPendingAdd() { model_.setPendingAdd(std::nullopt); }
