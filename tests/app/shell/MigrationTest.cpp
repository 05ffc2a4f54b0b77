/*
 * Exercises the copying of an older settings store into the current one by writing both files as
 * raw text, running SettingsMigration and reading the files back. Comparing whole text rather than
 * parsed values shows that the copy keeps layout and types, and that a store left alone is
 * untouched byte for byte.
 */
#include "app/document/UserDefaults.h"
#include "app/shell/SettingsMigration.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

const QString current = QStringLiteral("app.test.Current");
const QString older = QStringLiteral("app.test.Older");

struct Migration : ::testing::Test {
    // gtest builds a new fixture for each test, so no test sees stores that another one wrote.
    Fixtures::TempHome home;

    static std::filesystem::path file(const QString& id) { return UserDefaults::fileName(id).toStdString(); }
    static void write(const QString& id, const std::string& text) { Files::writeAtomically(file(id), text); }
    // A missing file gives none and an empty file gives an empty string. The table of cases below
    // relies on telling these two apart.
    static std::optional<std::string> read(const QString& id) {
        if (!std::filesystem::exists(file(id))) return std::nullopt;
        return Files::readAll(file(id));
    }
};

// Written as an older build would have: typed values, layout and all.
const std::string olderSettings = "{\n    \"lastSet\": \"/home/dj/Music/Ravelmint/Friday Warmup.rvm\",\n"
                                  "    \"showsDecks\": false,\n    \"trackListHeight\": 300\n}\n";

}  // namespace

TEST_F(Migration, AnOlderStoreIsCopiedWholeIntoAnEmptyCurrentOneOnce) {
    write(older, olderSettings);
    SettingsMigration::run(current, older);
    EXPECT_EQ(read(current), olderSettings);
    UserDefaults defaults(current);
    EXPECT_EQ(defaults.string("lastSet"), QStringLiteral("/home/dj/Music/Ravelmint/Friday Warmup.rvm"));
    EXPECT_EQ(defaults.boolean("showsDecks"), false);
    EXPECT_EQ(defaults.integer("trackListHeight"), 300);

    // Later launches find keys and copy nothing, even when the older store changed.
    defaults.set("showsDecks", true);
    // The older store now disagrees on showsDecks and has a key of its own, so a second copy would
    // show up in either check below.
    write(older, "{\"showsDecks\": false, \"other\": 1}");
    SettingsMigration::run(current, older);
    EXPECT_EQ(UserDefaults(current).boolean("showsDecks"), true);
    EXPECT_FALSE(UserDefaults(current).contains("other"));
    // No temporary file is left beside the stores once the change is written.
    defaults.flush();
    // Counts the two stores plus names that start with a dot; one leftover temporary file of that
    // kind would make it 3.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file(current).parent_path()))
        files += entry.path().extension() == ".json" || entry.path().filename().string().starts_with(".") ? 1 : 0;
    EXPECT_EQ(files, 2);
}

TEST_F(Migration, CopiesOnlyIntoAStoreWithoutKeys) {
    struct Case {
        const char* name;
        std::optional<std::string> currentText;  // none: no file
        std::optional<std::string> olderText;
        bool copies;
    };
    const Case cases[] = {
        {"no current file", std::nullopt, olderSettings, true},
        // Damaged rather than empty: the user defaults keep it aside, never written over.
        {"empty current file", "", olderSettings, false},
        {"empty current object", "{}\n", olderSettings, true},
        {"current holds a key", "{\"language\": \"de\"}", olderSettings, false},
        {"current is damaged", "{\"language\": ", olderSettings, false},
        {"no older file", std::nullopt, std::nullopt, false},
        {"older object is empty", std::nullopt, "{}", false},
        {"older is damaged", std::nullopt, "not json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files go first, since a case with no text writes nothing and would otherwise
        // inherit the previous case's file.
        std::filesystem::remove(file(current));
        std::filesystem::remove(file(older));
        if (c.currentText) write(current, *c.currentText);
        if (c.olderText) write(older, *c.olderText);
        SettingsMigration::run(current, older);
        // Without a copy the current file must be as it was, including absent: with neither file
        // there, none is compared with none, so the run may not create a store.
        EXPECT_EQ(read(current), c.copies ? c.olderText : c.currentText);
        EXPECT_EQ(read(older), c.olderText);
    }
}

TEST_F(Migration, NeverRunsUnderTheOlderIdItself) {
    write(older, olderSettings);
    SettingsMigration::run(older, older);
    EXPECT_EQ(read(older), olderSettings);
    // An empty current id must not lead to a copy either.
    SettingsMigration::run(QString(), older);
    EXPECT_EQ(read(current), std::nullopt);
}

TEST_F(Migration, TheApplicationMigratesFromItsOlderId) {
    write(QString::fromLatin1(SettingsMigration::olderApplicationId), olderSettings);
    // Without arguments the run picks both ids itself, so the result is looked for under the
    // application's own id.
    SettingsMigration::run();
    EXPECT_EQ(read(QStringLiteral("app.ravelmint.Ravelmint")), olderSettings);
}
