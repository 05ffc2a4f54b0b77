#include "TestSession.h"

#include "app/remote/SecretStore.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The permission bits of `path`.
unsigned mode(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

const char* kindName(TestSession::Kind kind) {
    switch (kind) {
    case TestSession::Kind::noBus: return "no bus";
    case TestSession::Kind::busWithoutKeyring: return "a bus without a keyring";
    case TestSession::Kind::keyring: return "a keyring";
    }
    return "";
}

}  // namespace

TEST(SecretStore, TheStandardFileIsPrivateToTheConfigurationFolder) {
    Fixtures::TempHome home;
    EXPECT_EQ(SecretStore::standardFile(), home.path() / ".config" / "Ravelmint" / "secrets.json");
}

TEST(SecretStore, WithoutAKeyringSecretsGoToAFileOnlyTheUserReads) {
    for (const TestSession::Kind kind : {TestSession::Kind::noBus, TestSession::Kind::busWithoutKeyring}) {
        SCOPED_TRACE(kindName(kind));
        Fixtures::TempHome home;
        TestSession session(kind);
        ASSERT_TRUE(session.ready());
        SecretStore store(SecretStore::standardFile());
        EXPECT_EQ(store.read("remoteToken"), std::nullopt);

        EXPECT_EQ(store.write("remoteToken", "tok-1"), SecretStore::Place::file);
        EXPECT_EQ(store.write("accountKey", "key \"2\""), SecretStore::Place::file);
        EXPECT_EQ(store.write("remoteToken", "tok-3"), SecretStore::Place::file);
        EXPECT_EQ(store.read("remoteToken"), "tok-3");
        EXPECT_EQ(store.read("accountKey"), "key \"2\"");
        EXPECT_EQ(mode(store.fallbackFile()), 0600u);
        EXPECT_EQ(mode(store.fallbackFile().parent_path()), 0700u);

        store.remove("remoteToken");
        EXPECT_EQ(store.read("remoteToken"), std::nullopt);
        EXPECT_EQ(store.read("accountKey"), "key \"2\"");
        store.remove("absent");
    }
}

TEST(SecretStore, AFileOpenToOthersIsClosedAndADamagedOneReplaced) {
    Fixtures::TempHome home;
    TestSession session(TestSession::Kind::noBus);
    SecretStore store(SecretStore::standardFile());
    fs::create_directories(store.fallbackFile().parent_path());
    fs::permissions(store.fallbackFile().parent_path(), fs::perms::owner_all, fs::perm_options::replace);

    Files::writeAtomically(store.fallbackFile(), "not json");
    fs::permissions(store.fallbackFile(), fs::perms(0644), fs::perm_options::replace);
    EXPECT_EQ(store.read("remoteToken"), std::nullopt);
    EXPECT_EQ(store.write("remoteToken", "tok"), SecretStore::Place::file);
    EXPECT_EQ(store.read("remoteToken"), "tok");
    EXPECT_EQ(mode(store.fallbackFile()), 0600u);

    // A folder others can enter is not used.
    fs::permissions(store.fallbackFile().parent_path(), fs::perms(0755), fs::perm_options::replace);
    EXPECT_THROW(store.write("remoteToken", "other"), SecretStore::Failure);
    fs::permissions(store.fallbackFile().parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(store.read("remoteToken"), "tok");
}

TEST(SecretStore, AKeyringThatAnswersKeepsTheSecretsAndTheFileLosesItsCopies) {
    Fixtures::TempHome home;
    SecretStore store(SecretStore::standardFile());
    {
        // Kept in the file while no keyring answers.
        TestSession without(TestSession::Kind::noBus);
        ASSERT_EQ(store.write("remoteToken", "from the file"), SecretStore::Place::file);
        ASSERT_EQ(store.write("accountKey", "key"), SecretStore::Place::file);
    }
    TestSession session(TestSession::Kind::keyring);
    ASSERT_TRUE(session.ready()) << "gnome-keyring-daemon did not answer";

    // The file's copy is still found until the keyring holds one.
    EXPECT_EQ(store.read("remoteToken"), "from the file");
    EXPECT_EQ(store.write("remoteToken", "in the keyring"), SecretStore::Place::keyring);
    EXPECT_EQ(store.read("remoteToken"), "in the keyring");
    const std::string file = Files::readAll(store.fallbackFile());
    EXPECT_EQ(file.find("from the file"), std::string::npos) << file;
    EXPECT_NE(file.find("accountKey"), std::string::npos) << file;

    // Another store (another fallback file) finds it in the keyring.
    SecretStore other(home.path() / "elsewhere" / "secrets.json");
    EXPECT_EQ(other.read("remoteToken"), "in the keyring");
    EXPECT_EQ(other.write("accountKey", "new key"), SecretStore::Place::keyring);
    EXPECT_FALSE(fs::exists(other.fallbackFile()));
    EXPECT_EQ(store.read("accountKey"), "new key");

    store.remove("remoteToken");
    EXPECT_EQ(other.read("remoteToken"), std::nullopt);
    EXPECT_EQ(other.read("accountKey"), "new key");
}
