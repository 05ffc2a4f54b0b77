#pragma once

#include "app/shell/LibraryPendingAdd.h"
#include "app/shell/SetLibraryInterface.h"

class MainWindow;
class SetLibraryModel;

// The shell's view of the application's set library model: the loaded set, loading and
// closing go straight to the model, and `attach` keeps a main window on the model's loaded
// and browsed sets, with the window's undo group holding every open set's steps. Main thread.
class ModelLibrary final : public SetLibraryInterface {
    Q_OBJECT
public:
    explicit ModelLibrary(SetLibraryModel& model, QObject* parent = nullptr);

    SetDocument* loaded() const override;
    SetDocument* browsed() const override;
    void load(const FileUrl& url, bool asking) override;
    void closeAll() override;

    // Shows the model's loaded set in `window`'s timeline and its browsed set in the track
    // list, now and on every change, hands the model the window's undo group and the window
    // the model's duplicates question and a sets sidebar over the model, routes the track
    // list's double-click, "Load" button and focus to the model, and says in the window's
    // notice where the last change of a set the model closed went.
    void attach(MainWindow& window);

    // The model's tracks held for a set that is not open, as the window's alerts ask about them.
    class PendingAdd final : public LibraryPendingAdd {
    public:
        PendingAdd(SetLibraryModel& model, QObject* parent);
        std::optional<PendingImport> pendingAdd() const override;
        void resolveAdd(bool skippingDuplicates) override;
        void dropPendingAdd() override;

    private:
        SetLibraryModel& model_;
    };
    PendingAdd& pendingAdd() { return *pendingAdd_; }

private:
    SetLibraryModel& model_;
    PendingAdd* pendingAdd_;
};
