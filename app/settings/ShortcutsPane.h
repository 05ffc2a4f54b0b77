#pragma once

#include "app/shortcuts/Shortcut.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <unordered_set>

class QKeyEvent;
class QLabel;
class QPushButton;
class QTableWidget;
class ShortcutSettings;

// Captures the key presses of one window while its view is shown and offers each to `record`:
// an accepted key is consumed, a refused one goes on as usual. Automatic repeats, modifier-only
// keys and keys that cannot be bound pass unseen, and so do the keys that move the keyboard
// focus or change the window's tab (`movesFocus`), so a keyboard user can always leave. It is
// an application event filter, installed while the view is shown, so it sees a key before the
// focused control does. Main thread.
class ShortcutRecorder : public QObject {
public:
    // Records for `view`'s window.
    ShortcutRecorder(QWidget* view, std::function<bool(const Shortcut&)> record);
    ~ShortcutRecorder() override;

    // Tab and Shift+Tab (the focus), Ctrl+Tab and Ctrl+Shift+Tab (the window's tab).
    static bool movesFocus(const QKeyEvent& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(bool shown);

    QPointer<QWidget> view_;
    std::function<bool(const Shortcut&)> record_;
    bool installed_ = false;
};

// The settings window's Shortcuts tab: the user's key bindings with an action picker per row,
// "Remove" for the selected rows and "Restore Defaults". A key pressed while the tab shows is
// recorded: a new key is added at the top without action and selected, a bound key selects
// its row, and a key something else answers shows whose it is and goes on as usual. Main thread.
class ShortcutsPane : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsPane(ShortcutSettings& settings, QWidget* parent = nullptr);

    // Offers a captured key; whether it was taken in.
    bool record(const Shortcut& shortcut);

    const std::unordered_set<Shortcut>& selection() const { return selection_; }
    // The last refusal, or empty.
    QString taken() const;

    QTableWidget* table() const { return table_; }
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* restoreButton() const { return restore_; }

private:
    void rebuild();
    void selectionFromTable();
    void setTaken(const std::optional<QString>& message);

    ShortcutSettings& settings_;
    std::unordered_set<Shortcut> selection_;
    QTableWidget* table_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* taken_ = nullptr;
    QPushButton* restore_ = nullptr;
    ShortcutRecorder* recorder_ = nullptr;
    bool rebuilding_ = false;
};
