/*
 * Checks shortcuts as plain values and the bindings kept for them in the user's settings. The
 * store tests share a fixture that plants raw bytes under one settings key, builds a
 * ShortcutSettings on them, and reads the bytes back after a change, so both the reading and the
 * writing side are seen. Bytes have to be planted before the settings object is built, since its
 * bindings are compared with them straight afterwards. The remaining tests need no store: they
 * compare the conversions between Qt keys, stored key codes, modifier bits, menu key sequences and
 * displayed symbols.
 */
#include "app/document/UserDefaults.h"
#include "app/shortcuts/Shortcut.h"
#include "app/shortcuts/ShortcutSettings.h"
#include "fixtures/TempHome.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

// The stored bits don't carry Qt's names: K goes with Qt's ControlModifier and is shown as "Ctrl",
// while C goes with MetaModifier and is shown as "Meta". O is Alt and S is Shift. Swapping C and K
// breaks most tables below.
constexpr auto S = Shortcut::shift;
constexpr auto C = Shortcut::control;
constexpr auto O = Shortcut::option;
constexpr auto K = Shortcut::command;

// Code and character are taken as given and not checked against each other, which lets a test pair
// one key code with differing texts, such as 46 with "m" and "µ".
Shortcut key(std::uint16_t code, const QString& character, std::uint64_t flags = 0) {
    return Shortcut{code, character, flags};
}

// The length of 1 is needed because a lone char32_t has no terminating zero. It serves for the
// arrow and function keys, whose characters lie in Unicode's private use area and can't be typed
// legibly.
QString text(char32_t character) {
    return QString::fromUcs4(&character, 1);
}

// `home` is declared before `defaults`, so the temporary home is in place when the settings are
// opened and outlives them.
struct ShortcutStoreTest : ::testing::Test {
    Fixtures::TempHome home;
    UserDefaults defaults{QStringLiteral("test.ravelmint.shortcuts")};

    // Bypasses ShortcutSettings::encode, so that malformed bytes can be stored too.
    void store(const char* json) { defaults.set(QStringLiteral("shortcuts"), QByteArray(json)); }
    // A missing key and an empty value look alike here; a test that must tell them apart asks
    // `defaults.contains`.
    QByteArray stored() const { return defaults.data(QStringLiteral("shortcuts")).value_or(QByteArray()); }
};

}  // namespace

TEST_F(ShortcutStoreTest, AnEmptyStoreGivesTheDefaultsInOrderAndTheFirstChangeWritesThemAll) {
    ShortcutSettings settings(defaults);
    // A reference, not a copy: the last check of this test reads it after the change, at an index
    // the change doesn't touch.
    const std::vector<ShortcutBinding>& bindings = settings.bindings();
    ASSERT_EQ(bindings.size(), 12u);
    struct Expected {
        std::uint16_t code;
        char32_t key;
        std::uint64_t flags;
        ShortcutAction action;
    };
    // Rows are compared by position, so their order is part of what is expected. Row 8, counted
    // from 0, is the plain "m" that loses its action below.
    const Expected expected[] = {
        {49, U' ', 0, ShortcutAction::playPause},        {123, 0xF702, K, ShortcutAction::backToStart},
        {124, 0xF703, 0, ShortcutAction::forwardBar},    {123, 0xF702, 0, ShortcutAction::backBar},
        {124, 0xF703, S, ShortcutAction::forwardPhrase}, {123, 0xF702, S, ShortcutAction::backPhrase},
        {124, 0xF703, O, ShortcutAction::nextTrack},     {123, 0xF702, O, ShortcutAction::previousTrack},
        {46, U'm', 0, ShortcutAction::monitorMode},      {35, U'p', 0, ShortcutAction::previewTrack},
        {4, U'h', 0, ShortcutAction::previewTransition}, {3, U'f', 0, ShortcutAction::followPlayhead},
    };
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        EXPECT_EQ(bindings[index].shortcut.keyCode, expected[index].code) << index;
        EXPECT_EQ(bindings[index].shortcut.key, text(expected[index].key)) << index;
        EXPECT_EQ(bindings[index].shortcut.modifierFlags, expected[index].flags) << index;
        EXPECT_EQ(bindings[index].action, expected[index].action) << index;
    }
    // Reading the defaults must not write them.
    EXPECT_FALSE(defaults.contains(QStringLiteral("shortcuts")));

    // Clearing the action keeps the binding: the written list still has 12 entries, the one at
    // index 8 without an action.
    settings.setAction(std::nullopt, key(46, "m"));
    const auto written = ShortcutSettings::decode(stored());
    ASSERT_TRUE(written);
    ASSERT_EQ(written->size(), 12u);
    EXPECT_EQ((*written)[8].action, std::nullopt);
    EXPECT_EQ((*written)[0], bindings[0]);
}

TEST_F(ShortcutStoreTest, StoredValuesAreReadOnceAndBadDataIsLeftAlone) {
    struct Case {
        const char* name;
        const char* stored;
        std::size_t count;  // bindings read
        // Whether the defaults stand in for the whole stored list.
        bool defaults;
    };
    // One malformed element rejects the entire list, giving the 12 defaults, but an unknown action
    // name costs that binding only its action. An empty list is valid and differs from a missing
    // key: 0 bindings, not 12.
    const Case cases[] = {
        {"an empty list stays empty", "[]", 0, false},
        {"an element without keyCode", R"([{"shortcut":{"key":"m","modifierFlags":0},"action":"monitorMode"}])", 12, true},
        {"not JSON", "{nope", 12, true},
        {"a fractional key code", R"([{"shortcut":{"keyCode":4.5,"key":"h","modifierFlags":0}}])", 12, true},
        {"an unknown action", R"([{"shortcut":{"keyCode":46,"key":"m","modifierFlags":0},"action":"dance"}])", 1, false},
    };
    for (const Case& c : cases) {
        store(c.stored);
        ShortcutSettings settings(defaults);
        EXPECT_EQ(settings.bindings().size(), c.count) << c.name;
        if (c.defaults) {
            EXPECT_EQ(settings.bindings(), ShortcutSettings::defaults()) << c.name;
        }
        EXPECT_EQ(stored(), QByteArray(c.stored)) << c.name << ": the stored bytes stay untouched";
    }
    // Reads what the loop's final case left in the store, so the unknown action has to stay last
    // in the table.
    ShortcutSettings unknown(defaults);
    EXPECT_EQ(unknown.bindings().front().shortcut, key(46, "m"));
    EXPECT_EQ(unknown.bindings().front().action, std::nullopt);
}

TEST_F(ShortcutStoreTest, BindingsRoundTripThroughTheStoredForm) {
    std::vector<ShortcutBinding> bindings = ShortcutSettings::defaults();
    // The defaults all have an action; this entry adds the case without one.
    bindings.push_back({key(2, "d", C | K), std::nullopt});
    const QByteArray data = ShortcutSettings::encode(bindings);
    EXPECT_TRUE(data.startsWith(R"([{")")) << "compact JSON";
    const auto decoded = ShortcutSettings::decode(data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bindings);
    EXPECT_FALSE(data.contains("\"action\":null")) << "no action is left out";
}

TEST_F(ShortcutStoreTest, AddSetActionAndRemoveKeepTheOrderAndSave) {
    ShortcutSettings settings(defaults);
    int changes = 0;
    QObject::connect(&settings, &ShortcutSettings::bindingsChanged, [&] { ++changes; });

    // A new shortcut goes to the front, without an action: 12 defaults and this one make 13.
    settings.add(key(46, "m", O));
    EXPECT_EQ(settings.bindings().front(), (ShortcutBinding{key(46, "m", O), std::nullopt}));
    EXPECT_EQ(settings.bindings().size(), 13u);
    // A duplicate neither grows the list nor emits the signal, so the count stays at 1.
    settings.add(key(46, "µ", O));
    EXPECT_EQ(settings.bindings().size(), 13u) << "equal by key code and modifiers whatever the text";
    EXPECT_EQ(changes, 1);

    // Play / Pause now has two bindings, this one and the default Space; the lookup returns
    // whichever comes first in the list.
    settings.setAction(ShortcutAction::playPause, key(46, "m", O));
    EXPECT_EQ(settings.shortcut(ShortcutAction::playPause), key(46, "m", O)) << "the earlier binding wins";
    settings.setAction(ShortcutAction::playPause, key(7, "x"));  // unbound: nothing
    EXPECT_EQ(changes, 2);

    // Takes away both bindings of Play / Pause, 13 - 2 = 11, so the action has no shortcut left
    // and the default second entry moves to the front.
    settings.remove({key(46, "m", O), key(49, " ")});
    EXPECT_EQ(settings.bindings().size(), 11u);
    EXPECT_EQ(settings.shortcut(ShortcutAction::playPause), std::nullopt);
    EXPECT_EQ(settings.bindings().front().action, ShortcutAction::backToStart);
    settings.remove({key(7, "x")});
    EXPECT_EQ(changes, 4) << "saved also when nothing matched";
    EXPECT_EQ(ShortcutSettings::decode(stored())->size(), 11u);
}

TEST_F(ShortcutStoreTest, OwnerNamesTheWindowTheMenusOrNothing) {
    ShortcutSettings settings(defaults);
    QMenuBar menuBar;
    QMenu* file = menuBar.addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Save"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    QMenu* edit = menuBar.addMenu(QStringLiteral("Edit"));
    // Sits one level deeper, so the search for an owner has to descend into submenus.
    edit->addMenu(QStringLiteral("Find"))->addAction(QStringLiteral("Find Next"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    edit->addAction(QStringLiteral("Export…"))->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    settings.setMainMenu(&menuBar);

    struct Case {
        Shortcut shortcut;
        std::optional<QString> owner;
    };
    // Modifiers must match exactly: "=" with K belongs to the window, but with Shift added to
    // nobody, and "e" with K alone misses Export, which needs Shift. Menu owners are named without
    // the "&" of their mnemonic.
    const Case cases[] = {
        {key(24, "=", K), QStringLiteral("the window")},
        {key(24, "=", S | K), std::nullopt},
        {key(53, "\x1b"), QStringLiteral("the window")},
        {key(53, "\x1b", S), std::nullopt},
        {key(51, "\x7f", K), QStringLiteral("the window")},
        {key(2, "d", O | K), QStringLiteral("the window")},
        {key(1, "s", C | K), QStringLiteral("the window")},
        {key(9, "v", C | K), QStringLiteral("the window")},
        {key(49, " "), std::nullopt},  // the user's own
        {key(1, "s", K), QStringLiteral("Save")},
        {key(5, "g", K), QStringLiteral("Find Next")},
        {key(14, "e", S | K), QStringLiteral("Export…")},
        {key(14, "e", K), std::nullopt},
        {key(7, "x", K), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(settings.owner(c.shortcut), c.owner) << c.shortcut.symbol().toStdString();
}

TEST(ShortcutTest, SymbolsUseLinuxModifierNamesInOrder) {
    struct Case {
        Shortcut shortcut;
        const char* symbol;
    };
    // The modifier names come in a fixed order, Ctrl, Alt, Shift, Meta, however the flags were
    // combined. The key's name follows its text, not its code: code 0 gives "A" for "a" and "AB"
    // for "ab".
    const Case cases[] = {
        {key(124, text(0xF703), O | K), "Ctrl+Alt+→"},
        {key(49, " "), "Space"},
        {key(96, text(0xF708)), "F5"},
        {key(0, "a", C), "Meta+A"},
        {key(0, "a", S | C | O | K), "Ctrl+Alt+Shift+Meta+A"},
        {key(51, "\x7f", K), "Ctrl+⌫"},
        {key(36, "\r"), "↩"},
        {key(53, "\x1b"), "⎋"},
        {key(126, text(0xF700)), "↑"},
        {key(117, text(0xF728)), "⌦"},
        {key(115, text(0xF729)), "↖"},
        {key(121, text(0xF72D)), "⇟"},
        {key(0, "ab"), "AB"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shortcut.symbol(), QString::fromUtf8(c.symbol)) << c.symbol;
}

TEST(ShortcutTest, EveryKeyOfTheTableMapsToItsCodeAndBack) {
    const auto table = Shortcut::table();
    EXPECT_GE(table.size(), 80u);
    // Passing in both directions requires a one-to-one table: two Qt keys sharing a code would
    // fail the way back.
    for (const auto& [qtKey, code] : table) {
        EXPECT_EQ(Shortcut::code(qtKey), code) << qtKey;
        EXPECT_EQ(Shortcut::qtKey(code), qtKey) << code;
        const auto shortcut = Shortcut::from(qtKey, Qt::NoModifier);
        ASSERT_TRUE(shortcut) << qtKey;
        EXPECT_EQ(shortcut->key, Shortcut::character(code)) << code;
    }
    struct Named {
        int qtKey;
        std::uint16_t code;
    };
    // Equal and Plus both give 24, so by the loop above the table can list just one of them; the
    // other is accepted in one direction only.
    for (const Named n : {Named{Qt::Key_Space, 49}, Named{Qt::Key_Left, 123}, Named{Qt::Key_Right, 124},
                          Named{Qt::Key_Escape, 53}, Named{Qt::Key_Backspace, 51}, Named{Qt::Key_Equal, 24},
                          Named{Qt::Key_D, 2}, Named{Qt::Key_F, 3}, Named{Qt::Key_M, 46}, Named{Qt::Key_Plus, 24}})
        EXPECT_EQ(Shortcut::code(n.qtKey), n.code) << n.qtKey;
    EXPECT_EQ(Shortcut::code(Qt::Key_VolumeUp), std::nullopt) << "keys outside the table cannot be bound";
}

TEST(ShortcutTest, QtModifiersMapToTheStoredBits) {
    // The keypad bit has no stored counterpart and is dropped, leaving O | K.
    const auto shortcut = Shortcut::from(Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier);
    ASSERT_TRUE(shortcut);
    EXPECT_EQ(shortcut->modifierFlags, O | K);
    EXPECT_EQ(Shortcut::flags(Qt::MetaModifier | Qt::ShiftModifier), C | S);
    EXPECT_EQ(Shortcut::modifiers(C | O | S | K), Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier);
}

TEST(ShortcutTest, MenuShortcutsComeFromTheKeyCharacter) {
    EXPECT_EQ(key(46, "m", O | K).keyboardShortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    EXPECT_EQ(key(124, text(0xF703), S).keyboardShortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Right));
    EXPECT_EQ(key(49, " ").keyboardShortcut(), QKeySequence(Qt::Key_Space));
    // Here the code is still 46, yet an empty text, two characters or one without a menu key give
    // an empty sequence instead of falling back on the code.
    EXPECT_TRUE(key(46, "").keyboardShortcut().isEmpty());
    EXPECT_TRUE(key(46, "mm").keyboardShortcut().isEmpty());
    EXPECT_TRUE(key(46, "µ").keyboardShortcut().isEmpty());
}

TEST(ShortcutTest, ActionsRoundTripTheirCaseNames) {
    for (const ShortcutAction action : ShortcutAction::allCases())
        EXPECT_EQ(ShortcutAction::fromRawValue(action.rawValue()), action) << action.rawValue().toStdString();
    // Names are matched case-sensitively: a capital first letter is enough to be refused.
    EXPECT_EQ(ShortcutAction::fromRawValue(QStringLiteral("PlayPause")), std::nullopt);
    EXPECT_EQ(ShortcutAction(ShortcutAction::playPause).title(), QStringLiteral("Play / Pause"));
    EXPECT_EQ(ShortcutAction(ShortcutAction::previousTrack).title(), QStringLiteral("Previous Track"));
}
