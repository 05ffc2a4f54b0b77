/*
 * Holds the list of key bindings, loads and stores it as JSON, and finds out who else answers a
 * key. The constructor takes the stored list or, if there is none it can read, the defaults. Each
 * change to the list goes through `save`, which writes it and then emits `bindingsChanged`.
 * `owner` checks a key against the window's fixed keys, the bindings and the main menu, in that
 * order.
 */
#include "app/shortcuts/ShortcutSettings.h"

#include "app/document/UserDefaults.h"

#include <QAction>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

const QString storageKey = QStringLiteral("shortcuts");

ShortcutBinding binding(std::uint16_t keyCode, char32_t key, std::uint64_t flags, ShortcutAction action) {
    return {Shortcut{keyCode, QString::fromUcs4(&key, 1), flags}, action};
}

// A JSON number that is a whole number in [0, limit].
std::optional<std::uint64_t> wholeNumber(const QJsonValue& value, double limit) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // With a limit of 65535, 46 passes, while -1, 46.5 and 65536 give none. The range is checked
    // before the cast, which is undefined for a number the integer type can't hold.
    if (!(number >= 0 && number <= limit) || std::floor(number) != number) return std::nullopt;
    return std::uint64_t(number);
}

}  // namespace

ShortcutSettings& ShortcutSettings::shared() {
    // Never deleted, so it outlives other static objects that may still use it while the program
    // ends.
    static ShortcutSettings* settings = new ShortcutSettings(UserDefaults::standard());
    return *settings;
}

ShortcutSettings::ShortcutSettings(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
    std::optional<std::vector<ShortcutBinding>> stored;
    if (const std::optional<QByteArray> data = defaults_.data(storageKey)) stored = decode(*data);
    // An empty stored list is still a list: a user who removed every binding gets none back, not
    // the defaults. Falling back to the defaults does not write them.
    bindings_ = stored ? std::move(*stored) : ShortcutSettings::defaults();
}

const std::vector<ShortcutBinding>& ShortcutSettings::defaults() {
    using S = Shortcut;
    // Codes and characters must agree with the key table in Shortcut.cpp, because a pressed key is
    // compared by code while a menu shows the key found by character: 46 goes with "m" there.
    static const std::vector<ShortcutBinding> list{
        binding(S::spaceCode, U' ', 0, ShortcutAction::playPause),
        binding(S::leftArrowCode, 0xF702, S::command, ShortcutAction::backToStart),
        binding(S::rightArrowCode, 0xF703, 0, ShortcutAction::forwardBar),
        binding(S::leftArrowCode, 0xF702, 0, ShortcutAction::backBar),
        binding(S::rightArrowCode, 0xF703, S::shift, ShortcutAction::forwardPhrase),
        binding(S::leftArrowCode, 0xF702, S::shift, ShortcutAction::backPhrase),
        binding(S::rightArrowCode, 0xF703, S::option, ShortcutAction::nextTrack),
        binding(S::leftArrowCode, 0xF702, S::option, ShortcutAction::previousTrack),
        binding(46, U'm', 0, ShortcutAction::monitorMode),
        binding(35, U'p', 0, ShortcutAction::previewTrack),
        binding(4, U'h', 0, ShortcutAction::previewTransition),
        binding(3, U'f', 0, ShortcutAction::followPlayhead),
    };
    return list;
}

void ShortcutSettings::setBindings(std::vector<ShortcutBinding> bindings) {
    bindings_ = std::move(bindings);
    save();
}

// The first match wins when several keys run the same action, so the list's order decides which
// one is reported. Bindings without an action never match.
std::optional<Shortcut> ShortcutSettings::shortcut(ShortcutAction action) const {
    for (const ShortcutBinding& binding : bindings_)
        if (binding.action == action) return binding.shortcut;
    return std::nullopt;
}

void ShortcutSettings::add(const Shortcut& shortcut) {
    const bool known = std::any_of(bindings_.begin(), bindings_.end(),
                                   [&](const ShortcutBinding& binding) { return binding.shortcut == shortcut; });
    // A known key keeps its place and its action, and nothing is saved or signalled.
    if (known) return;
    // Goes to the front of the list and runs nothing until `setAction` gives it an action.
    bindings_.insert(bindings_.begin(), ShortcutBinding{shortcut, std::nullopt});
    save();
}

// Passing no action keeps the key but makes it run nothing. Other keys with the same action keep
// it too.
void ShortcutSettings::setAction(std::optional<ShortcutAction> action, const Shortcut& shortcut) {
    const auto found = std::find_if(bindings_.begin(), bindings_.end(),
                                    [&](const ShortcutBinding& binding) { return binding.shortcut == shortcut; });
    if (found == bindings_.end()) return;
    found->action = action;
    save();
}

// Matches by key code and modifiers, as `Shortcut` equality does. It saves and signals even when
// nothing matched.
void ShortcutSettings::remove(const std::unordered_set<Shortcut>& shortcuts) {
    std::erase_if(bindings_, [&](const ShortcutBinding& binding) { return shortcuts.contains(binding.shortcut); });
    save();
}

// The modifiers must match exactly: Escape alone is a window key, Shift+Escape is not. Code 2 with
// option and command is Ctrl+Alt+D.
bool ShortcutSettings::isWindowKey(const Shortcut& shortcut) {
    using S = Shortcut;
    struct Key {
        std::uint16_t code;
        std::uint64_t flags;
    };
    static constexpr Key windowKeys[] = {
        {S::escapeCode, 0},           {S::deleteCode, S::command},        {2, S::option | S::command},
        {1, S::control | S::command}, {9, S::control | S::command},       {S::equalsCode, S::command},
    };
    return std::any_of(std::begin(windowKeys), std::end(windowKeys), [&](const Key& key) {
        return key.code == shortcut.keyCode && key.flags == shortcut.modifierFlags;
    });
}

std::optional<QString> ShortcutSettings::owner(const Shortcut& shortcut) const {
    if (isWindowKey(shortcut)) return QCoreApplication::translate("ShortcutSettings", "the window");
    // Comes before the menu search because a menu item may show a bound key; without this, the
    // binding would be reported as taken by that item.
    for (const ShortcutBinding& binding : bindings_)
        if (binding.shortcut == shortcut) return std::nullopt;
    if (mainMenu_.isNull()) return std::nullopt;
    if (const QAction* action = item(mainMenu_->actions(), shortcut)) {
        QString title = action->text();
        // Mnemonic markers are not part of the title the user reads.
        title.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        // The removal above keeps the first of two ampersands, so "&Cut && Paste" is already "Cut
        // & Paste". This step matters for longer runs: "&&&&" is "&&&" by now and becomes "&&",
        // the two literal ampersands it stands for.
        return title.replace(QStringLiteral("&&"), QStringLiteral("&"));
    }
    return std::nullopt;
}

QAction* ShortcutSettings::item(const QList<QAction*>& actions, const Shortcut& shortcut) {
    for (QAction* action : actions) {
        // Searches depth first and returns the first hit. An action that opens a submenu counts
        // only through its contents, never through a shortcut of its own.
        if (QMenu* submenu = action->menu()) {
            if (QAction* found = item(submenu->actions(), shortcut)) return found;
            continue;
        }
        const QKeySequence sequence = action->shortcut();
        if (sequence.isEmpty()) continue;
        // Only the first combination is compared, so an item on "Ctrl+K, Ctrl+S" is found under
        // Ctrl+K.
        const QKeyCombination combination = sequence[0];
        // Taking the same way as a pressed key makes shifted symbols agree: an item on Ctrl++ is
        // `Key_Plus` with Ctrl, which becomes code 24 with the command bit and so equals Ctrl+=.
        const std::optional<Shortcut> answered = Shortcut::from(combination.key(), combination.keyboardModifiers());
        if (answered && *answered == shortcut) return action;
    }
    return nullptr;
}

// Writes one object for each binding, in list order. Space for play and pause becomes
// {"action":"playPause","shortcut":{"key":" ","keyCode":49,"modifierFlags":0}}.
QByteArray ShortcutSettings::encode(const std::vector<ShortcutBinding>& bindings) {
    QJsonArray array;
    for (const ShortcutBinding& binding : bindings) {
        QJsonObject element;
        element.insert(QStringLiteral("shortcut"),
                       QJsonObject{{QStringLiteral("keyCode"), int(binding.shortcut.keyCode)},
                                   {QStringLiteral("key"), binding.shortcut.key},
                                   {QStringLiteral("modifierFlags"), double(binding.shortcut.modifierFlags)}});
        // Left out when there is no action, which `decode` reads back as none.
        if (binding.action) element.insert(QStringLiteral("action"), binding.action->rawValue());
        array.append(element);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// All or nothing for the keys: a single element with a malformed shortcut rejects the whole list,
// and the constructor then uses the defaults. An action is treated more mildly: if it is absent,
// not a string or an unknown name, the key stays without one.
std::optional<std::vector<ShortcutBinding>> ShortcutSettings::decode(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    std::vector<ShortcutBinding> bindings;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject()) return std::nullopt;
        const QJsonValue shortcutValue = value.toObject().value(QStringLiteral("shortcut"));
        if (!shortcutValue.isObject()) return std::nullopt;
        const QJsonObject shortcut = shortcutValue.toObject();
        const std::optional<std::uint64_t> keyCode = wholeNumber(shortcut.value(QStringLiteral("keyCode")), 65535);
        // The upper limit is 2 to the power of 53, up to which a JSON number held as a double
        // represents every whole number exactly.
        const std::optional<std::uint64_t> flags =
            wholeNumber(shortcut.value(QStringLiteral("modifierFlags")), 9007199254740992.0);
        const QJsonValue key = shortcut.value(QStringLiteral("key"));
        if (!keyCode || !flags || !key.isString()) return std::nullopt;
        const QJsonValue action = value.toObject().value(QStringLiteral("action"));
        bindings.push_back({Shortcut{std::uint16_t(*keyCode), key.toString(), *flags},
                            action.isString() ? ShortcutAction::fromRawValue(action.toString()) : std::nullopt});
    }
    return bindings;
}

void ShortcutSettings::save() {
    // Stored before the signal, so a listener that reads the defaults already finds the new list.
    defaults_.set(storageKey, encode(bindings_));
    emit bindingsChanged();
}
