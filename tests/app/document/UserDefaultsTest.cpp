/*
 * Checks a typed settings store kept as a JSON file, and the identity and deployment values of the
 * application. The store tests that write work inside a temporary home and look at the result from
 * two sides: through the typed getters and through the raw JSON on disk. Values must therefore
 * reach the file before it is read, either when the writing instance goes out of scope or through
 * an explicit flush.
 */
#include "app/document/Identity.h"
#include "app/document/UserDefaults.h"
#include "fixtures/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>

namespace {

// An unopenable file, invalid JSON or a top level that is no object all give an empty object, so
// the caller's expectations fail instead of the helper.
QJsonObject fileContent(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

TEST(UserDefaults, EachValueReadsBackOnlyAsTheTypeItWasStoredWith) {
    Fixtures::TempHome home;
    {
        // No flush is called, so the values have to be on disk once this scope closes.
        UserDefaults defaults(QStringLiteral("app.test.Typed"));
        EXPECT_EQ(defaults.fileName().toStdString(), (home.path() / ".config" / "app.test.Typed.json").string());
        defaults.set("flag", true);
        defaults.set("one", 1);
        defaults.set("half", 0.5);
        defaults.set("whole", 8.0);
        defaults.set("text", QStringLiteral("false"));
        // The explicit length keeps the leading zero byte; without it the literal would end there
        // and give an empty array.
        defaults.set("bytes", QByteArray("\x00\x01{}", 4));
        defaults.set("list", QVariantList{1, QStringLiteral("a")});
    }
    // A fresh instance reads the file again.
    UserDefaults defaults(QStringLiteral("app.test.Typed"));
    struct Case {
        const char* key;
        std::optional<bool> boolean;
        std::optional<qint64> integer;
        std::optional<double> number;
        std::optional<QString> string;
    };
    // A whole number also reads as a double, but 0.5 has no integer reading, the text "false" is
    // no boolean, and a missing key gives nullopt instead of zero or false.
    const Case cases[] = {
        {"flag", true, std::nullopt, std::nullopt, std::nullopt},
        {"one", std::nullopt, 1, 1.0, std::nullopt},
        {"half", std::nullopt, std::nullopt, 0.5, std::nullopt},
        {"text", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("false")},
        {"missing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.boolean(c.key), c.boolean);
        EXPECT_EQ(defaults.integer(c.key), c.integer);
        EXPECT_EQ(defaults.number(c.key), c.number);
        EXPECT_EQ(defaults.string(c.key), c.string);
    }
    EXPECT_EQ(defaults.number("whole"), 8.0);
    EXPECT_EQ(defaults.data("bytes"), QByteArray("\x00\x01{}", 4));
    // The 1 went in as int and is expected as qlonglong, because JSON doesn't record the C++
    // integer type.
    EXPECT_EQ(defaults.object("list"), (QVariantList{qlonglong(1), QStringLiteral("a")}));

    // The file is plain JSON with typed members.
    const QJsonObject stored = fileContent(defaults.fileName());
    EXPECT_TRUE(stored.value("flag").isBool());
    EXPECT_TRUE(stored.value("one").isDouble());
    EXPECT_TRUE(stored.value("text").isString());
}

TEST(UserDefaults, RegisteredDefaultsAreReadButNeverWritten) {
    Fixtures::TempHome home;
    UserDefaults defaults(QStringLiteral("app.test.Registered"));
    defaults.registerDefaults({{"mainLevel", 1.0}, {"swapsMids", false}});
    EXPECT_EQ(defaults.number("mainLevel"), 1.0);
    EXPECT_EQ(defaults.boolean("swapsMids"), false);
    // A registered value answers getters but doesn't count as contained.
    EXPECT_FALSE(defaults.contains("mainLevel"));
    defaults.set("mainLevel", 0.25);
    EXPECT_EQ(defaults.number("mainLevel"), 0.25);
    // Dropping the stored 0.25 uncovers the registered 1.0 again.
    defaults.remove("mainLevel");
    EXPECT_EQ(defaults.number("mainLevel"), 1.0);
    defaults.set("other", true);
    // The instance is still alive here, so the file is read only after a flush.
    defaults.flush();
    const QJsonObject stored = fileContent(defaults.fileName());
    EXPECT_EQ(stored.keys(), QStringList{"other"});
}

TEST(Identity, NamesTheApplicationAndItsVersion) {
    EXPECT_STREQ(Identity::applicationId, "app.ravelmint.Ravelmint");
    EXPECT_FALSE(Identity::version().empty());
    // Installed beside the program: <prefix>/bin/Ravelmint -> <prefix>/share/ravelmint.
    const std::filesystem::path file = Identity::deploymentFile();
    EXPECT_EQ(file.filename(), "deployment.json");
    EXPECT_EQ(file.parent_path().filename(), "ravelmint");
    EXPECT_EQ(file.parent_path().parent_path().filename(), "share");
}

TEST(Identity, DeploymentValuesAreTheFilesTextMembers) {
    Fixtures::TempHome home;
    const std::filesystem::path path = home.path() / "deployment.json";
    // ASSERT_TRUE leaves only this lambda, so the test body carries on after a failed open. The
    // file closes on return, before load reads it.
    const auto write = [&](const char* text) {
        QFile file(QString::fromStdString(path.string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    write(R"({"OrvexProjectKey": "key-1", "OrvexPrivacySalt": 7})");
    const Deployment deployment = Deployment::load(path);
    EXPECT_EQ(deployment.string("OrvexProjectKey"), "key-1");
    EXPECT_EQ(deployment.string("OrvexPrivacySalt"), std::nullopt) << "only text counts";
    // Valid JSON without named members behaves like a missing file: lookups give nullopt.
    write("[1, 2]");
    EXPECT_EQ(Deployment::load(path).string("OrvexProjectKey"), std::nullopt);
    EXPECT_EQ(Deployment::load(home.path() / "missing.json").string("OrvexProjectKey"), std::nullopt);
}

TEST(UserDefaults, TheApplicationsDefaultsAreNamedAfterItsId) {
    EXPECT_EQ(std::filesystem::path(UserDefaults::standard().fileName().toStdString()).filename(),
              "app.ravelmint.Ravelmint.json");
}
