/*
 * Names and runs the transport actions, and translates keys between Qt's codes and the form
 * bindings are stored in. Two fixed tables carry this: `actionInfo`, indexed by an action's
 * enumerator, and `keyTable`, searched in order by Qt key, by stored code or by character. A
 * pressed key goes through `Shortcut::from` to a code, a character and modifier bits; `symbol` and
 * `keyboardShortcut` turn these back into display text and a menu key. `ShortcutAction::perform`
 * then maps an action to calls on the document.
 */
#include "app/shortcuts/Shortcut.h"

#include "app/document/MIDIMappings.h"
#include "app/document/SetDocument.h"
#include "app/shortcuts/ShortcutSettings.h"
#include "app/timeline/TimelineFocus.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

// The stored name of an action and its untranslated title. The title is only marked for
// translation here and looked up when `title()` is called.
struct ActionInfo {
    const char* rawValue;
    const char* title;
};

// Entries are found by the enumerator's number, so their order must be that of
// `ShortcutAction::Value`: `followPlayhead` is 11 and reads the last of the twelve. A new action
// needs its place in the enum, here and in `allCases`, and the array sizes raised. The first
// string is what stored bindings hold; with a changed one, an old binding would load without its
// action.
constexpr std::array<ActionInfo, 12> actionInfo{{
    {"playPause", QT_TRANSLATE_NOOP("ShortcutAction", "Play / Pause")},
    {"backToStart", QT_TRANSLATE_NOOP("ShortcutAction", "Back to Start")},
    {"forwardPhrase", QT_TRANSLATE_NOOP("ShortcutAction", "Forward a Phrase")},
    {"backPhrase", QT_TRANSLATE_NOOP("ShortcutAction", "Back a Phrase")},
    {"forwardBar", QT_TRANSLATE_NOOP("ShortcutAction", "Forward a Bar")},
    {"backBar", QT_TRANSLATE_NOOP("ShortcutAction", "Back a Bar")},
    {"nextTrack", QT_TRANSLATE_NOOP("ShortcutAction", "Next Track")},
    {"previousTrack", QT_TRANSLATE_NOOP("ShortcutAction", "Previous Track")},
    {"monitorMode", QT_TRANSLATE_NOOP("ShortcutAction", "Monitor Mode")},
    {"previewTrack", QT_TRANSLATE_NOOP("ShortcutAction", "Preview Track")},
    {"previewTransition", QT_TRANSLATE_NOOP("ShortcutAction", "Preview Transition")},
    {"followPlayhead", QT_TRANSLATE_NOOP("ShortcutAction", "Follow Playhead")},
}};

// One key of the table: the Qt key, the stored key code and the character the key types
// without modifiers (private-use characters for arrows and function keys, as stored
// bindings hold them).
struct KeyEntry {
    // Unique within the table, so a Qt key leads to one entry at most.
    int qtKey;
    // Shared by a primary entry and its shifted symbol: `Key_1` and `Key_Exclam` both hold 18.
    std::uint16_t code;
    char32_t character;
};

// The keys that can be bound. The first entry of a code is its primary key; later entries of
// the same code are the shifted symbols a US keyboard reports for that key.
constexpr KeyEntry keyTable[] = {
    {Qt::Key_A, 0, U'a'},   {Qt::Key_S, 1, U's'},   {Qt::Key_D, 2, U'd'},   {Qt::Key_F, 3, U'f'},
    {Qt::Key_H, 4, U'h'},   {Qt::Key_G, 5, U'g'},   {Qt::Key_Z, 6, U'z'},   {Qt::Key_X, 7, U'x'},
    {Qt::Key_C, 8, U'c'},   {Qt::Key_V, 9, U'v'},   {Qt::Key_B, 11, U'b'},  {Qt::Key_Q, 12, U'q'},
    {Qt::Key_W, 13, U'w'},  {Qt::Key_E, 14, U'e'},  {Qt::Key_R, 15, U'r'},  {Qt::Key_Y, 16, U'y'},
    {Qt::Key_T, 17, U't'},  {Qt::Key_1, 18, U'1'},  {Qt::Key_2, 19, U'2'},  {Qt::Key_3, 20, U'3'},
    {Qt::Key_4, 21, U'4'},  {Qt::Key_6, 22, U'6'},  {Qt::Key_5, 23, U'5'},  {Qt::Key_Equal, 24, U'='},
    {Qt::Key_9, 25, U'9'},  {Qt::Key_7, 26, U'7'},  {Qt::Key_Minus, 27, U'-'}, {Qt::Key_8, 28, U'8'},
    {Qt::Key_0, 29, U'0'},  {Qt::Key_BracketRight, 30, U']'}, {Qt::Key_O, 31, U'o'}, {Qt::Key_U, 32, U'u'},
    {Qt::Key_BracketLeft, 33, U'['}, {Qt::Key_I, 34, U'i'}, {Qt::Key_P, 35, U'p'}, {Qt::Key_Return, 36, U'\r'},
    {Qt::Key_L, 37, U'l'},  {Qt::Key_J, 38, U'j'},  {Qt::Key_Apostrophe, 39, U'\''}, {Qt::Key_K, 40, U'k'},
    {Qt::Key_Semicolon, 41, U';'}, {Qt::Key_Backslash, 42, U'\\'}, {Qt::Key_Comma, 43, U','},
    {Qt::Key_Slash, 44, U'/'}, {Qt::Key_N, 45, U'n'}, {Qt::Key_M, 46, U'm'}, {Qt::Key_Period, 47, U'.'},
    {Qt::Key_Tab, 48, U'\t'}, {Qt::Key_Space, 49, U' '}, {Qt::Key_QuoteLeft, 50, U'`'},
    {Qt::Key_Backspace, 51, U'\x7f'}, {Qt::Key_Escape, 53, U'\x1b'}, {Qt::Key_Enter, 76, U'\x03'},
    {Qt::Key_F17, 64, 0xF714},  {Qt::Key_F18, 79, 0xF715}, {Qt::Key_F19, 80, 0xF716}, {Qt::Key_F20, 90, 0xF717},
    {Qt::Key_F5, 96, 0xF708},   {Qt::Key_F6, 97, 0xF709},  {Qt::Key_F7, 98, 0xF70A},  {Qt::Key_F3, 99, 0xF706},
    {Qt::Key_F8, 100, 0xF70B},  {Qt::Key_F9, 101, 0xF70C}, {Qt::Key_F11, 103, 0xF70E}, {Qt::Key_F13, 105, 0xF710},
    {Qt::Key_F16, 106, 0xF713}, {Qt::Key_F14, 107, 0xF711}, {Qt::Key_F10, 109, 0xF70D}, {Qt::Key_F12, 111, 0xF70F},
    {Qt::Key_F15, 113, 0xF712}, {Qt::Key_Home, 115, 0xF729}, {Qt::Key_PageUp, 116, 0xF72C},
    {Qt::Key_Delete, 117, 0xF728}, {Qt::Key_F4, 118, 0xF707}, {Qt::Key_End, 119, 0xF72B}, {Qt::Key_F2, 120, 0xF705},
    {Qt::Key_PageDown, 121, 0xF72D}, {Qt::Key_F1, 122, 0xF704}, {Qt::Key_Left, 123, 0xF702},
    {Qt::Key_Right, 124, 0xF703}, {Qt::Key_Down, 125, 0xF701}, {Qt::Key_Up, 126, 0xF700},
    // Shifted symbols of a US keyboard: the key, not its text, is bound.
    {Qt::Key_Exclam, 18, U'1'}, {Qt::Key_At, 19, U'2'}, {Qt::Key_NumberSign, 20, U'3'}, {Qt::Key_Dollar, 21, U'4'},
    {Qt::Key_AsciiCircum, 22, U'6'}, {Qt::Key_Percent, 23, U'5'}, {Qt::Key_Plus, 24, U'='},
    {Qt::Key_ParenLeft, 25, U'9'}, {Qt::Key_Ampersand, 26, U'7'}, {Qt::Key_Underscore, 27, U'-'},
    {Qt::Key_Asterisk, 28, U'8'}, {Qt::Key_ParenRight, 29, U'0'}, {Qt::Key_BraceRight, 30, U']'},
    {Qt::Key_BraceLeft, 33, U'['}, {Qt::Key_QuoteDbl, 39, U'\''}, {Qt::Key_Colon, 41, U';'},
    {Qt::Key_Bar, 42, U'\\'}, {Qt::Key_Less, 43, U','}, {Qt::Key_Question, 44, U'/'}, {Qt::Key_Greater, 47, U'.'},
    {Qt::Key_Backtab, 48, U'\t'}, {Qt::Key_AsciiTilde, 50, U'`'},
};

// Finds shifted symbols too, so `Key_Exclam` leads to code 18 and the character "1".
const KeyEntry* entryForQtKey(int qtKey) {
    for (const KeyEntry& entry : keyTable)
        if (entry.qtKey == qtKey) return &entry;
    return nullptr;
}

// Returns the first entry of a code, which makes table order matter: a shifted symbol placed
// before its plain key would become the primary key. Callers compare the result's address with an
// entry to learn whether that entry is the primary one.
const KeyEntry* entryForCode(std::uint16_t code) {
    for (const KeyEntry& entry : keyTable)
        if (entry.code == code) return &entry;
    return nullptr;
}

QString text(char32_t character) {
    // The character may be a private-use one such as 0xF702, which is kept as it is.
    return QString::fromUcs4(&character, 1);
}

}  // namespace

// ---- ShortcutAction

const std::array<ShortcutAction, 12>& ShortcutAction::allCases() {
    static const std::array<ShortcutAction, 12> cases{playPause,  backToStart, forwardPhrase, backPhrase,
                                                      forwardBar, backBar,     nextTrack,     previousTrack,
                                                      monitorMode, previewTrack, previewTransition, followPlayhead};
    return cases;
}

// The table index of the matching name is also the enumerator's value, hence the cast. The
// comparison is exact, case included.
std::optional<ShortcutAction> ShortcutAction::fromRawValue(const QString& rawValue) {
    for (std::size_t index = 0; index < actionInfo.size(); ++index)
        if (rawValue == QLatin1String(actionInfo[index].rawValue)) return ShortcutAction(Value(index));
    return std::nullopt;
}

QString ShortcutAction::rawValue() const {
    return QString::fromLatin1(actionInfo[std::size_t(value_)].rawValue);
}

QString ShortcutAction::title() const {
    // The context must be the one given to `QT_TRANSLATE_NOOP` in the table, or the lookup falls
    // back to the English title.
    return QCoreApplication::translate("ShortcutAction", actionInfo[std::size_t(value_)].title);
}

// Repeating suits the relative moves, where each repeat goes one step further. The toggles must
// not repeat, as a held key would flip them back and forth.
bool ShortcutAction::repeats() const {
    switch (value_) {
    case forwardPhrase:
    case backPhrase:
    case forwardBar:
    case backBar:
    case nextTrack:
    case previousTrack:
        return true;
    default:
        return false;
    }
}

void ShortcutAction::perform(SetDocument& document) const {
    // The phrase length comes from the configuration, in bars: with a value of 8, `forwardPhrase`
    // moves by 8 and `backPhrase` by -8.
    const std::int64_t phrase = SetDocument::config().analysis.phraseBars;
    switch (value_) {
    case playPause: document.togglePlayback(); break;
    case backToStart: document.seek(0.0); break;
    case forwardPhrase: document.move(phrase); break;
    case backPhrase: document.move(-phrase); break;
    case forwardBar: document.move(std::int64_t{1}); break;
    case backBar: document.move(std::int64_t{-1}); break;
    case nextTrack: document.moveToTrack(true); break;
    case previousTrack: document.moveToTrack(false); break;
    case monitorMode: document.setMonitorMode(!document.monitorMode()); break;
    case previewTrack:
    case previewTransition: {
        // Both act on the incoming track of the transition the inspector and MIDI would edit:
        // the one the timeline's focus names, which exists only while one track is selected.
        const TimelineFocus* focus = MIDIMappings::shared().focus.data();
        // Without a focus there is no transition to name, so the key does nothing.
        if (focus == nullptr) break;
        // One copy of the layout serves the focus lookup, the range check and the read of the id,
        // so the index is used on the entries it was found in.
        const SetLayout layout = document.layout();
        const std::optional<std::size_t> index = focus->transitionToEdit(layout, document.selection());
        // No transition to edit, or an index past the last entry, also ends without a preview.
        if (!index || *index >= layout.entries.size()) break;
        const Uuid id = layout.entries[*index].id;
        if (value_ == previewTrack) {
            document.previewTrack(id);
        } else {
            document.previewTransition(id);
        }
        break;
    }
    // Leaves `document` untouched: the follow setting belongs to the windows, which learn of the
    // request through this signal.
    case followPlayhead: emit ShortcutSettings::shared().followPlayheadRequested(); break;
    }
}

// ---- Shortcut

QString Shortcut::symbol() const {
    QString result;
    if (modifierFlags & command) result += QStringLiteral("Ctrl+");
    if (modifierFlags & option) result += QStringLiteral("Alt+");
    if (modifierFlags & shift) result += QStringLiteral("Shift+");
    if (modifierFlags & control) result += QStringLiteral("Meta+");
    return result + keyName();
}

QString Shortcut::keyName() const {
    // Counts whole code points, so a character stored as a surrogate pair still counts as one.
    const QList<uint> scalars = key.toUcs4();
    if (scalars.size() == 1) {
        const uint scalar = scalars.front();
        switch (scalar) {
        // Return and the keypad's Enter have different codes and stay separate bindings, though
        // both show the same sign.
        case 0x03:
        case 0x0D: return QStringLiteral("↩");
        case 0x09:
        case 0x19: return QStringLiteral("⇥");
        case 0x1B: return QStringLiteral("⎋");
        case 0x20: return QCoreApplication::translate("Shortcut", "Space");
        case 0x7F: return QStringLiteral("⌫");
        case 0xF700: return QStringLiteral("↑");
        case 0xF701: return QStringLiteral("↓");
        case 0xF702: return QStringLiteral("←");
        case 0xF703: return QStringLiteral("→");
        case 0xF728: return QStringLiteral("⌦");
        case 0xF729: return QStringLiteral("↖");
        case 0xF72B: return QStringLiteral("↘");
        case 0xF72C: return QStringLiteral("⇞");
        case 0xF72D: return QStringLiteral("⇟");
        default: break;
        }
        // The function keys lie in one run, so the number is the distance from 0xF703: F5 is
        // stored as 0xF708 and gives 5. The navigation keys from 0xF728 up lie outside this range
        // and are named in the switch.
        if (scalar >= 0xF704 && scalar <= 0xF726) return QStringLiteral("F%1").arg(scalar - 0xF703);
    }
    // Reached by letters, digits and punctuation, and also by an empty or longer text, which is
    // shown upper-cased as it stands.
    return key.toUpper();
}

// Works from `key`, not from `keyCode`, so the menu shows the character the binding holds. With
// "P" and the command bit, the text is lowered to "p", matches the entry of `Key_P` and gives
// Ctrl+P.
QKeySequence Shortcut::keyboardShortcut() const {
    const QList<uint> scalars = key.toUcs4();
    if (scalars.size() != 1) return {};
    const QString lower = text(char32_t(scalars.front())).toLower();
    for (const KeyEntry& entry : keyTable) {
        // The address check accepts primary entries only: "1" gives `Key_1`, not `Key_Exclam`,
        // which holds the same character.
        if (text(entry.character) == lower && entryForCode(entry.code) == &entry)
            return QKeySequence(QKeyCombination(modifiers(modifierFlags), Qt::Key(entry.qtKey)));
    }
    return {};
}

std::optional<Shortcut> Shortcut::from(const QKeyEvent& event) {
    return from(event.key(), event.modifiers());
}

// Brings a shifted symbol back to its plain key, with Shift kept in the bits. Shift and 1 on a US
// keyboard arrive as `Key_Exclam` with the Shift modifier and become code 18, "1" and 0x20000, the
// same shortcut as `Key_1` with Shift.
std::optional<Shortcut> Shortcut::from(int qtKey, Qt::KeyboardModifiers modifiers) {
    const KeyEntry* entry = entryForQtKey(qtKey);
    if (entry == nullptr) return std::nullopt;
    return Shortcut{entry->code, text(entry->character), flags(modifiers)};
}

std::optional<std::uint16_t> Shortcut::code(int qtKey) {
    const KeyEntry* entry = entryForQtKey(qtKey);
    if (entry == nullptr) return std::nullopt;
    return entry->code;
}

// Goes through the primary entry, so `qtKey(code(key))` need not return the same key: `Key_Plus`
// gives 24, and 24 gives `Key_Equal`.
std::optional<int> Shortcut::qtKey(std::uint16_t keyCode) {
    const KeyEntry* entry = entryForCode(keyCode);
    if (entry == nullptr) return std::nullopt;
    return entry->qtKey;
}

std::optional<QString> Shortcut::character(std::uint16_t keyCode) {
    const KeyEntry* entry = entryForCode(keyCode);
    if (entry == nullptr) return std::nullopt;
    return text(entry->character);
}

// Leaves out the shifted symbols by the same address check as `keyboardShortcut`, so each code
// occurs once.
std::vector<std::pair<int, std::uint16_t>> Shortcut::table() {
    std::vector<std::pair<int, std::uint16_t>> keys;
    for (const KeyEntry& entry : keyTable)
        if (entryForCode(entry.code) == &entry) keys.emplace_back(entry.qtKey, entry.code);
    return keys;
}

// Only these four modifiers reach the stored bits. A digit on the keypad therefore gives the same
// shortcut as that digit in the top row, since Qt tells them apart by the keypad modifier alone.
std::uint64_t Shortcut::flags(Qt::KeyboardModifiers modifiers) {
    std::uint64_t bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= shift;
    if (modifiers & Qt::MetaModifier) bits |= control;
    if (modifiers & Qt::AltModifier) bits |= option;
    if (modifiers & Qt::ControlModifier) bits |= command;
    return bits;
}

// The inverse of `flags` for the four known bits; other bits are dropped. Both functions must keep
// the same pairs, or a stored shortcut would show other modifiers than those that were pressed.
Qt::KeyboardModifiers Shortcut::modifiers(std::uint64_t bits) {
    Qt::KeyboardModifiers result;
    if (bits & shift) result |= Qt::ShiftModifier;
    if (bits & control) result |= Qt::MetaModifier;
    if (bits & option) result |= Qt::AltModifier;
    if (bits & command) result |= Qt::ControlModifier;
    return result;
}
