// The settings file in every language the user may run the program in: the application takes
// the C library's locale from the user, where German, French and Turkish write a decimal comma
// and Pashto a two-byte mark, and the file is still written and read as in any other.
#include "app/document/SettingsFile.h"
#include "app/document/UserDefaults.h"
#include "fixtures/InLocale.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

const QString languageSettingsId = QStringLiteral("app.test.LanguageSettings");

// The files kept beside `file` as unreadable.
std::size_t keptBesideCount(const fs::path& file) {
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        kept += entry.path().filename().string().starts_with(file.stem().string() + ".unreadable-") ? 1 : 0;
    return kept;
}

// Whether the indented JSON `written` holds the member `key` with the value spelled `value`.
bool spells(const std::string& written, const std::string& key, const std::string& value) {
    const std::string member = "\"" + key + "\": " + value;
    const std::size_t at = written.find(member);
    return at != std::string::npos && at + member.size() < written.size() &&
           (written[at + member.size()] == ',' || written[at + member.size()] == '\n');
}

}  // namespace

// A hand-made or earlier file's numbers keep their text, and the program's own are written with
// ".", over three starts that each write the file (as every quit does): nothing is set aside.
TEST(SettingsFileInEveryLanguage, NumbersAreKeptAsWrittenOverThreeStarts) {
    const std::string missing = Fixtures::inEachFileLocale([](const std::string& language) {
        SCOPED_TRACE("in " + (language.empty() ? std::string("the process's own locale") : language));
        const Fixtures::TempHome home;
        const fs::path file = UserDefaults::fileName(languageSettingsId).toStdString();
        struct Case {
            const char* key;
            const char* spelled;  // as the file spells it, and keeps it
            std::optional<double> number;
        };
        const Case cases[] = {
            {"compressorAmount", "34.96", 34.96},
            {"beyondLargest", "1.5e999", std::numeric_limits<double>::max()},
            {"beyondNegative", "-1.5e999", std::numeric_limits<double>::lowest()},
            {"belowSmallest", "1e-400", 0.0},
            {"moreDigits", "0.10000000000000000000001", 0.1},
            {"half", "0.5", 0.5},
            {"whole", "8.0", 8.0},
            {"count", "3", 3.0},
        };
        std::string text = "{\"swapsMids\": true";
        for (const Case& c : cases) text += std::string(", \"") + c.key + "\": " + c.spelled;
        Files::writeAtomically(file, text + "}");
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            UserDefaults defaults(languageSettingsId);
            ASSERT_TRUE(defaults.problems().empty()) << defaults.problems().front().message(true).toStdString();
            EXPECT_EQ(defaults.boolean(QStringLiteral("swapsMids")), true);
            for (const Case& c : cases) EXPECT_EQ(defaults.number(QString::fromLatin1(c.key)), c.number) << c.key;
            if (start > 1) {
                EXPECT_EQ(defaults.number(QStringLiteral("level")), 0.75);
                const std::optional<UnreadJson::Read> snapshot = defaults.record(QStringLiteral("snapshot"), Json::value_t::object);
                ASSERT_TRUE(snapshot);
                EXPECT_EQ(snapshot->record, JsonCoding::parse(R"({"playhead":65.25})"));
            }
            // What a run writes: its own numbers and a stored record, and the file written again.
            defaults.set(QStringLiteral("level"), 0.75);
            defaults.set(QStringLiteral("snapshot"), QByteArray(R"({"playhead":65.25})"));
            defaults.set(QStringLiteral("start"), start);
            defaults.flush();
            const std::string written = Files::readAll(file);
            for (const Case& c : cases) EXPECT_TRUE(spells(written, c.key, c.spelled)) << c.key << " in\n" << written;
            EXPECT_TRUE(spells(written, "level", "0.75")) << written;
            EXPECT_EQ(keptBesideCount(file), 0u) << "nothing is set aside";
        }
    });
    if (!missing.empty()) GTEST_SKIP() << missing;
}
