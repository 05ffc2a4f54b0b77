#pragma once

#include <QKeySequence>
#include <QString>

#include <Qt>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QKeyEvent;
class SetDocument;

// One of the twelve transport actions a key can run. The raw value is the case name, which
// is how bindings and MIDI mappings store an action. Main thread.
class ShortcutAction {
public:
    enum Value : int {
        playPause,
        backToStart,
        forwardPhrase,
        backPhrase,
        forwardBar,
        backBar,
        nextTrack,
        previousTrack,
        monitorMode,
        previewTrack,
        previewTransition,
        followPlayhead,
    };

    constexpr ShortcutAction(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Every action, in case order (the order of the settings' action picker).
    static const std::array<ShortcutAction, 12>& allCases();
    // The action whose case name is `rawValue`; any other text gives none.
    static std::optional<ShortcutAction> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    // The user-facing title ("Play / Pause"), translated.
    QString title() const;
    // Whether a held key runs the action again on every automatic repeat (the moves).
    bool repeats() const;

    // Runs the action on `document`, the set the caller acts on. `followPlayhead` asks the
    // main windows to flip their follow setting (ShortcutSettings::followPlayheadRequested).
    // `monitorMode` and the previews run nothing until the document has monitor mode and a
    // timeline focus names the transition they act on.
    void perform(SetDocument& document) const;

private:
    Value value_;
};

// A key with its exact modifiers, in the stored form of bindings: the key code of the key's
// place on the keyboard, the character it types without modifiers and the modifier bits.
// Equal (and hashed alike) by key code and modifiers; `key` is for display and menus only.
//
// Qt keys map to codes through one fixed table (`code(Qt::Key)`); a key outside it cannot
// be bound. Ctrl is stored as the command bit, Alt as option, Meta as control.
struct Shortcut {
    std::uint16_t keyCode = 0;
    QString key;
    std::uint64_t modifierFlags = 0;

    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t control = 0x40000;  // the Meta key
    static constexpr std::uint64_t option = 0x80000;   // the Alt key
    static constexpr std::uint64_t command = 0x100000; // the Ctrl key
    static constexpr std::uint64_t modifierMask = shift | control | option | command;

    // Key codes and characters the window and the defaults name.
    static constexpr std::uint16_t spaceCode = 49;
    static constexpr std::uint16_t escapeCode = 53;
    static constexpr std::uint16_t deleteCode = 51;
    static constexpr std::uint16_t equalsCode = 24;
    static constexpr std::uint16_t leftArrowCode = 123;
    static constexpr std::uint16_t rightArrowCode = 124;

    bool operator==(const Shortcut& other) const {
        return keyCode == other.keyCode && modifierFlags == other.modifierFlags;
    }

    // The display text: "Ctrl+", "Alt+", "Shift+", "Meta+" (each only when set, in that
    // order), then `keyName()`: "Ctrl+Alt+→", "Space", "Meta+A".
    QString symbol() const;
    // The key part of `symbol()`: names and arrows for special keys, else `key` upper-cased.
    QString keyName() const;
    // The menu shortcut showing this key: the modifiers with the key of `key`'s character;
    // empty when `key` is empty, longer than one character or not a key of the table.
    QKeySequence keyboardShortcut() const;

    // The key of a key event (its Qt key, not its text) with the event's modifiers; none for
    // a key outside the table.
    static std::optional<Shortcut> from(const QKeyEvent& event);
    static std::optional<Shortcut> from(int qtKey, Qt::KeyboardModifiers modifiers);
    // The stored key code of a Qt key; none outside the table. Shifted symbols of a US
    // keyboard ("+", "!") give the code of their key.
    static std::optional<std::uint16_t> code(int qtKey);
    // The Qt key and the unmodified character of a stored key code; none for a code the
    // table does not hold.
    static std::optional<int> qtKey(std::uint16_t keyCode);
    static std::optional<QString> character(std::uint16_t keyCode);
    // Every Qt key of the table with its code (the primary key of each code only).
    static std::vector<std::pair<int, std::uint16_t>> table();
    // The stored bits of Qt modifiers (Keypad and group-switch ignored), and back.
    static std::uint64_t flags(Qt::KeyboardModifiers modifiers);
    static Qt::KeyboardModifiers modifiers(std::uint64_t flags);
};

template <>
struct std::hash<Shortcut> {
    std::size_t operator()(const Shortcut& shortcut) const noexcept {
        return std::hash<std::uint64_t>{}(shortcut.modifierFlags * 65536 + shortcut.keyCode);
    }
};

// A recorded key and the action it runs; without an action the key is recorded but runs
// nothing. Identified by its shortcut.
struct ShortcutBinding {
    Shortcut shortcut;
    std::optional<ShortcutAction> action;

    bool operator==(const ShortcutBinding& other) const {
        return shortcut == other.shortcut && shortcut.key == other.shortcut.key && action == other.action;
    }
};
