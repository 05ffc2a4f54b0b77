/*
 * Checks how Folders turns environment variables, a user-dirs.dirs file and the state of the disk
 * into paths. The fixture gives each test an empty home in a temporary folder and points HOME at
 * it. The tests then change the environment or the disk between calls and compare the next result,
 * so an answer kept from an earlier call would fail them.
 */
#include "platform/Folders.h"

#include "platform/Files.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

class UserFolders : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(home());
        environment.set("HOME", home().string());
        // A value inherited from the session that runs the tests would win over the defaults below
        // home.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) environment.unset(name);
    }
    fs::path home() const { return folder / "home"; }
    void writeUserDirs(const fs::path& config, const std::string& text) {
        fs::create_directories(config);
        writeFile(config / "user-dirs.dirs", text);
    }

    // Members are destroyed in reverse order, so this folder, which HOME points into, outlives the
    // environment override.
    TemporaryFolder folder;
    EnvironmentOverride environment;
};

TEST_F(UserFolders, DefaultsBelowHome) {
    EXPECT_EQ(Folders::home(), home());
    EXPECT_EQ(Folders::music(), home() / "Music");
    EXPECT_EQ(Folders::configuration(), home() / ".config");
    EXPECT_EQ(Folders::caches(), home() / ".cache");
    EXPECT_EQ(Folders::applicationSupport(), home() / ".local" / "share");

    // An empty HOME must count as unset, or the defaults would turn into relative paths such as
    // "Music".
    environment.set("HOME", "");
    EXPECT_FALSE(Folders::home().empty());  // from the password entry
    EXPECT_NE(Folders::home(), fs::path(""));
}

TEST_F(UserFolders, XdgVariablesWinWhenAbsolute) {
    environment.set("XDG_CONFIG_HOME", (folder / "config").string());
    environment.set("XDG_CACHE_HOME", (folder / "cache").string());
    environment.set("XDG_DATA_HOME", (folder / "data").string());
    EXPECT_EQ(Folders::configuration(), folder / "config");
    EXPECT_EQ(Folders::caches(), folder / "cache");
    EXPECT_EQ(Folders::applicationSupport(), folder / "data");

    // A relative or empty value is passed over as if the variable were not set.
    environment.set("XDG_CONFIG_HOME", "relative/config");
    environment.set("XDG_CACHE_HOME", "relative/cache");
    environment.set("XDG_DATA_HOME", "");
    EXPECT_EQ(Folders::configuration(), home() / ".config");
    EXPECT_EQ(Folders::caches(), home() / ".cache");
    EXPECT_EQ(Folders::applicationSupport(), home() / ".local" / "share");
}

TEST_F(UserFolders, MusicFromUserDirs) {
    struct Case { std::string text; fs::path music; };
    // The last assignment wins, so One then Two gives Two. $HOME counts only as a whole name,
    // which rules out $HOMEWORK, and the key must match in full. A line that is not accepted
    // leaves the default, Music.
    const Case cases[] = {
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n", home() / "Musik"},
        {"XDG_MUSIC_DIR=\"/srv/music library\"\n", "/srv/music library"},
        {"  XDG_MUSIC_DIR = \"$HOME/My \\\"Tunes\\\"\"\n", home() / "My \"Tunes\""},
        {"XDG_MUSIC_DIR=\"$HOME/One\"\nXDG_MUSIC_DIR=\"$HOME/Two\"\n", home() / "Two"},
        {"#XDG_MUSIC_DIR=\"$HOME/Commented\"\n", home() / "Music"},
        {"XDG_MUSIC_DIR=\"relative/path\"\n", home() / "Music"},
        {"XDG_MUSIC_DIR=\"$HOMEWORK/x\"\n", home() / "Music"},
        {"XDG_MUSIC_DIR=\"$HOME/unterminated\n", home() / "Music"},
        {"XDG_MUSIC_DIRECTORY=\"$HOME/Other\"\n", home() / "Music"},
    };
    for (const Case& c : cases) {
        writeUserDirs(home() / ".config", c.text);  // read afresh on every call
        EXPECT_EQ(Folders::music(), c.music) << c.text;
    }

    // This configuration folder does not exist yet, so the default applies. Once the file is there
    // it is found through XDG_CONFIG_HOME, while $HOME inside it still means the home folder.
    environment.set("XDG_CONFIG_HOME", (folder / "config").string());
    EXPECT_EQ(Folders::music(), home() / "Music");
    writeUserDirs(folder / "config", "XDG_MUSIC_DIR=\"$HOME/Elsewhere\"\n");
    EXPECT_EQ(Folders::music(), home() / "Elsewhere");
}

TEST_F(UserFolders, RuntimeFolderMustBeOurs) {
    const fs::path run = folder / "run";
    fs::create_directory(run);
    ::chmod(run.c_str(), 0700);
    environment.set("XDG_RUNTIME_DIR", run.string());
    EXPECT_EQ(Folders::runtime(), run);

    ::chmod(run.c_str(), 0777);
    // Mode 0777 lets others write, so the folder is passed over although this user owns it. The
    // fallback lies in the real /tmp, outside the temporary folder, and may be left from an
    // earlier run.
    const fs::path fallback = Folders::runtime();
    EXPECT_NE(fallback, run);
    EXPECT_EQ(fallback, fs::path("/tmp") / ("ravelmint-" + std::to_string(::geteuid())));
    struct stat info {};
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 0077, 0u);

    environment.set("XDG_RUNTIME_DIR", (folder / "missing").string());
    EXPECT_EQ(Folders::runtime(), fallback);
}

TEST_F(UserFolders, PrivateFolderIsCreatedClosedAndChecked) {
    const fs::path made = folder / "private";
    EXPECT_EQ(Folders::privateFolder(made), made);
    struct stat info {};
    ASSERT_EQ(::lstat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(Folders::privateFolder(made), made);  // an existing good folder is used as it is

    const fs::path open = folder / "open";
    fs::create_directory(open);
    ::chmod(open.c_str(), 0777);
    // The link leads to a folder just accepted, so being a link is the only ground for refusal.
    const fs::path link = folder / "link";
    fs::create_symlink(made, link);
    const fs::path file = folder / "file";
    writeFile(file, "");
    ::chmod(file.c_str(), 0600);
    for (const fs::path& refused : {open, link, file}) {
        try {
            Folders::privateFolder(refused);
            ADD_FAILURE() << refused;
        } catch (const Files::Failure& failure) {
            EXPECT_EQ(failure.failureCase, Files::Failure::Case::permission) << refused;
        }
    }
    EXPECT_EQ(fs::status(open).permissions() & fs::perms::all, fs::perms::all);  // refused, not changed
    // Only the last folder of a path is created: "no" is missing, so the call throws.
    EXPECT_THROW(Folders::privateFolder(folder / "no" / "parent"), Files::Failure);
}
