#pragma once

#include "app/shortcuts/Shortcut.h"

#include <QByteArray>
#include <QList>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <unordered_set>
#include <vector>

class QAction;
class UserDefaults;

// The user's key bindings in display order, stored as compact JSON data under "shortcuts" in
// the user defaults: the main window's key monitors, the menus and the Shortcuts settings all
// read them. Every change writes the whole list at once. Main thread only.
//
// Reading happens once, at construction: no stored value, or one that does not decode (an
// element without "keyCode", say), gives the built-in defaults and leaves the stored bytes
// alone until the next change; an unknown action name reads as a binding without action.
class ShortcutSettings : public QObject {
    Q_OBJECT
public:
    // The application's bindings over the standard user defaults, made on first use.
    static ShortcutSettings& shared();
    explicit ShortcutSettings(UserDefaults& defaults, QObject* parent = nullptr);

    // The built-in list, in stored order (Space plays, the arrows move, M, P, H, F).
    static const std::vector<ShortcutBinding>& defaults();

    const std::vector<ShortcutBinding>& bindings() const { return bindings_; }
    // Replaces the list and saves it ("Restore Defaults" assigns `defaults()`).
    void setBindings(std::vector<ShortcutBinding> bindings);

    // The shortcut of the first binding of `action`, in list order; none when no binding runs it.
    std::optional<Shortcut> shortcut(ShortcutAction action) const;
    // Records `shortcut` as a new binding without action at the front of the list; nothing
    // when a binding already has an equal shortcut.
    void add(const Shortcut& shortcut);
    // Sets or clears the action of the first binding of `shortcut`; nothing when none has it.
    void setAction(std::optional<ShortcutAction> action, const Shortcut& shortcut);
    // Removes every binding of these shortcuts (saved even when none matched).
    void remove(const std::unordered_set<Shortcut>& shortcuts);

    // What already answers `shortcut`: "the window" for the keys the main window handles
    // itself, none for a key the user has bound, else the title of the menu item of the main
    // menu that answers it, or none.
    std::optional<QString> owner(const Shortcut& shortcut) const;
    // The menu bar `owner` searches; the menus set it when they are built.
    void setMainMenu(QMenuBar* menuBar) { mainMenu_ = menuBar; }
    // The first action, depth first in menu order, whose shortcut is `shortcut`.
    static QAction* item(const QList<QAction*>& actions, const Shortcut& shortcut);
    // Whether the main window handles `shortcut` itself (Escape, Ctrl+Backspace, Ctrl+Alt+D,
    // Ctrl+Meta+S, Ctrl+Meta+V, Ctrl+=), modifiers compared as whole values.
    static bool isWindowKey(const Shortcut& shortcut);

    // The stored form and back; `decode` gives none for data that does not decode.
    static QByteArray encode(const std::vector<ShortcutBinding>& bindings);
    static std::optional<std::vector<ShortcutBinding>> decode(const QByteArray& data);

signals:
    void bindingsChanged();
    // The follow-playhead action ran outside a window (a MIDI mapping): the main windows flip
    // their follow setting.
    void followPlayheadRequested();

private:
    void save();

    UserDefaults& defaults_;
    std::vector<ShortcutBinding> bindings_;
    QPointer<QMenuBar> mainMenu_;
};
