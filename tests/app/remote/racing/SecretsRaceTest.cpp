// The secrets file against another program at the worst moment: its save (a new file renamed
// over secrets.json, as an editor or a sync tool saves) lands between the store's read and its
// own rename (fixtures/FileRaces.h).
#include "app/remote/SecretStore.h"
#include "fixtures/FileRaces.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// No session bus, so no keyring: the secrets go to the file.
class WithoutBus {
public:
    WithoutBus() {
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = address;
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~WithoutBus() {
        if (previous_) ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
    }
    WithoutBus(const WithoutBus&) = delete;
    WithoutBus& operator=(const WithoutBus&) = delete;

private:
    std::optional<std::string> previous_;
};

void renameIn(const fs::path& target, const std::string& bytes) {
    const fs::path made = target.parent_path() / ".editor.tmp";
    {
        std::ofstream out(made, std::ios::binary);
        out << bytes;
    }
    fs::permissions(made, fs::perms(0600), fs::perm_options::replace);
    fs::rename(made, target);
}

// A private home whose secrets go to the file, which holds a token at the start.
struct SecretsRace : ::testing::Test {
    const Fixtures::TempHome home;
    const WithoutBus noBus;
    SecretStore store{SecretStore::standardFile()};
    const fs::path file = store.fallbackFile();

    void SetUp() override { ASSERT_EQ(store.write("remoteToken", "token-0"), SecretStore::Answer::file); }
};

}  // namespace

TEST_F(SecretsRace, AnotherProgramsSaveBetweenTheReadAndTheWriteIsKept) {

    constexpr int rounds = 20;
    int lost = 0;
    for (int round = 1; round <= rounds; ++round) {
        const std::string key = "their-key-" + std::to_string(round);
        // Their file: what was there, with an account key of theirs.
        const std::string edited = "{\"accountKey\": \"" + key + "\", \"remoteToken\": \"token-" + std::to_string(round - 1) + "\"}";
        FileRaces::atLastMoment(file.string(), [&] { renameIn(file, edited); });
        EXPECT_EQ(store.write("remoteToken", "token-" + std::to_string(round)), SecretStore::Answer::file);
        EXPECT_TRUE(FileRaces::lastMomentCame());
        if (store.read("accountKey").value != key) ++lost;
        EXPECT_EQ(store.read("remoteToken").value, "token-" + std::to_string(round));
    }
    EXPECT_EQ(lost, 0) << "of " << rounds << " account keys saved meanwhile";
}

// A file damaged by another program at the last moment is never replaced either.
TEST_F(SecretsRace, ADamagedFilePutThereAtTheLastMomentIsNeverWrittenOver) {
    const std::string damaged = "{\"accountKey\": \"key\" \"remoteToken\": \"token-0\"}";
    FileRaces::atLastMoment(file.string(), [&] { renameIn(file, damaged); });
    EXPECT_THROW(store.write("remoteToken", "token"), SecretStore::Failure);
    EXPECT_TRUE(FileRaces::lastMomentCame());
    EXPECT_EQ(Files::readAll(file), damaged);
}
