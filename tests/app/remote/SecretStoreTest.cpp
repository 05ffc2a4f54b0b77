#include "TestSession.h"

#include "app/remote/SecretStore.h"
#include "fixtures/TempHome.h"
#include "platform/Decimal.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The permission bits of `path`.
unsigned mode(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// The failure `operation` throws, with its case and the path it names; none when it throws none.
std::optional<SecretStore::Failure> failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const SecretStore::Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

const char* kindName(TestSession::Kind kind) {
    switch (kind) {
    case TestSession::Kind::noBus: return "no bus";
    case TestSession::Kind::busWithoutKeyring: return "a bus without a keyring";
    case TestSession::Kind::keyring: return "a keyring";
    case TestSession::Kind::silentKeyring: return "a keyring that does not answer";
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
        EXPECT_EQ(store.read("remoteToken").value, std::nullopt);
        EXPECT_EQ(store.locked(), false) << "no keyring, nothing locked";

        EXPECT_EQ(store.write("remoteToken", "tok-1"), SecretStore::Answer::file);
        EXPECT_EQ(store.write("accountKey", "key \"2\""), SecretStore::Answer::file);
        EXPECT_EQ(store.write("remoteToken", "tok-3"), SecretStore::Answer::file);
        EXPECT_EQ(store.read("remoteToken").value, "tok-3");
        EXPECT_EQ(store.read("accountKey").value, "key \"2\"");
        EXPECT_EQ(mode(store.fallbackFile()), 0600u);
        EXPECT_EQ(mode(store.fallbackFile().parent_path()), 0700u);

        store.remove("remoteToken");
        EXPECT_EQ(store.read("remoteToken").value, std::nullopt);
        EXPECT_EQ(store.read("accountKey").value, "key \"2\"");
        store.remove("absent");
    }
}

TEST(SecretStore, AFileOpenToOthersIsClosedWhenWritten) {
    Fixtures::TempHome home;
    TestSession session(TestSession::Kind::noBus);
    SecretStore store(SecretStore::standardFile());
    fs::create_directories(store.fallbackFile().parent_path());
    fs::permissions(store.fallbackFile().parent_path(), fs::perms::owner_all, fs::perm_options::replace);

    Files::writeAtomically(store.fallbackFile(), "{}");
    fs::permissions(store.fallbackFile(), fs::perms(0644), fs::perm_options::replace);
    EXPECT_EQ(store.read("remoteToken").value, std::nullopt);
    EXPECT_EQ(store.write("remoteToken", "tok"), SecretStore::Answer::file);
    EXPECT_EQ(store.read("remoteToken").value, "tok");
    EXPECT_EQ(mode(store.fallbackFile()), 0600u);

    // A folder others can enter is not used.
    fs::permissions(store.fallbackFile().parent_path(), fs::perms(0755), fs::perm_options::replace);
    EXPECT_THROW(store.write("remoteToken", "other"), SecretStore::Failure);
    fs::permissions(store.fallbackFile().parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(store.read("remoteToken").value, "tok");
}

// A file that cannot be read may hold secrets: it is never written over, by a write, a removal
// or a keyring taking a secret over, and nothing of it (or of the keyring) is used until it is
// mended. Why is said with the line and column, never with a secret. A file that is empty (a
// write cut short) holds nothing.
TEST(SecretStore, AFileThatCannotBeReadIsNeverWrittenOverAndSaysWhy) {
    const std::string commaMissing = "{\n \"remoteToken\": \"Tok3n-abcdefghijklmnopqrstuv\"\n \"accountKey\": \"acct-KEY-1234\"\n}\n";
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
        bool throughLink = false;
    };
    const Case cases[] = {
        {"comma missing", commaMissing, "line 3, column 2: syntax error while parsing object - unexpected string literal; expected '}'"},
        {"comma missing, through a link", commaMissing,
         "line 3, column 2: syntax error while parsing object - unexpected string literal; expected '}'", true},
        {"cut short", "{\"remoteToken\": \"Tok3n-abc", "line 1, column 17: syntax error while parsing value - invalid string: missing closing quote"},
        {"a second object", "{\"accountKey\": \"acct-KEY-1234\"}\n{}", "line 2, column 1: syntax error while parsing value - unexpected '{'; expected end of input"},
        {"blank", " \n", "it is empty"},
    };
    for (const TestSession::Kind kind : {TestSession::Kind::noBus, TestSession::Kind::keyring}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kindName(kind)) + ", " + c.name);
            Fixtures::TempHome home;
            TestSession session(kind);
            ASSERT_TRUE(session.ready());
            SecretStore store(SecretStore::standardFile());
            const fs::path folder = store.fallbackFile().parent_path();
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
            fs::path holder = store.fallbackFile();
            if (c.throughLink) {
                holder = home.path() / "dotfiles" / "secrets.json";
                fs::create_directories(holder.parent_path());
                fs::permissions(holder.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
                fs::create_symlink(holder, store.fallbackFile());
            }
            // The keyring's copy is not used either: the damaged file may hold a newer one.
            if (kind == TestSession::Kind::keyring) {
                ASSERT_EQ(store.write("accountKey", "in the keyring"), SecretStore::Answer::keyring);
            }
            Files::writeAtomically(holder, c.bytes);
            fs::permissions(holder, fs::perms(0600), fs::perm_options::replace);

            for (const char* name : {"remoteToken", "accountKey", "absent"}) {
                const SecretStore::Read read = store.read(name);
                EXPECT_EQ(read.answer, SecretStore::Answer::unreadable) << name;
                EXPECT_EQ(read.value, std::nullopt);
                ASSERT_TRUE(read.unreadable.has_value());
                EXPECT_EQ(read.unreadable->said(true).toStdString(), c.reason);
            }
            for (const auto& change : std::vector<std::function<void()>>{[&] { store.write("remoteToken", "a new token"); },
                                                                          [&] { store.write("accountKey", "typed"); },
                                                                          [&] { store.remove("accountKey"); }}) {
                try {
                    change();
                    ADD_FAILURE() << "changed";
                } catch (const SecretStore::Failure& failure) {
                    EXPECT_EQ(failure.failureCase, SecretStore::Failure::Case::unreadable);
                    EXPECT_EQ(failure.path, store.fallbackFile());
                    ASSERT_TRUE(failure.reason.has_value());
                    EXPECT_EQ(failure.reason->said(true).toStdString(), c.reason);
                    const std::string what = failure.what();
                    EXPECT_EQ(what.find("Tok3n"), std::string::npos) << what;
                    EXPECT_EQ(what.find("acct-KEY"), std::string::npos) << what;
                }
            }
            const QString text = SecretStore::unreadableText(store.fallbackFile(), *store.read("accountKey").unreadable, true);
            EXPECT_TRUE(text.contains(QString::fromStdString(store.fallbackFile().string())) && text.contains(QString::fromUtf8(c.reason)))
                << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Tok3n")) || text.contains(QStringLiteral("acct-KEY"))) << "no secret is said";

            EXPECT_EQ(Files::readAll(holder), c.bytes) << "the bytes are kept";
            EXPECT_EQ(mode(holder), 0600u);
            EXPECT_EQ(fs::is_symlink(store.fallbackFile()), c.throughLink);
            std::vector<std::string> beside;
            for (const auto& entry : fs::directory_iterator(holder.parent_path())) beside.push_back(entry.path().filename().string());
            EXPECT_EQ(beside, std::vector<std::string>{"secrets.json"}) << "no copy and no temporary file";
        }
    }

    // Mended, it is read; empty, it holds nothing and takes a secret.
    Fixtures::TempHome home;
    TestSession session(TestSession::Kind::noBus);
    SecretStore store(SecretStore::standardFile());
    fs::create_directories(store.fallbackFile().parent_path());
    fs::permissions(store.fallbackFile().parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    Files::writeAtomically(store.fallbackFile(), "{\n \"remoteToken\": \"Tok3n\",\n \"accountKey\": \"acct-KEY-1234\", \"big\": 1e400\n}\n");
    fs::permissions(store.fallbackFile(), fs::perms(0600), fs::perm_options::replace);
    EXPECT_EQ(store.read("accountKey").value, "acct-KEY-1234");
    EXPECT_EQ(store.write("remoteToken", "new"), SecretStore::Answer::file);
    EXPECT_EQ(Files::readAll(store.fallbackFile()), R"({"accountKey":"acct-KEY-1234","big":1e400,"remoteToken":"new"})")
        << "what the file holds beside the secrets is kept as written";
    Files::writeAtomically(store.fallbackFile(), "");
    EXPECT_EQ(store.read("accountKey").answer, SecretStore::Answer::absent);
    EXPECT_EQ(store.write("accountKey", "k"), SecretStore::Answer::file);
    EXPECT_EQ(store.read("accountKey").value, "k");
}

// Another program that writes the file in place (cuts it to nothing, then fills it) may be
// caught between the two: a file found empty is looked at again a moment later, so the secrets
// it is given are read, and no new one is written over them.
TEST(SecretStore, AFileCaughtEmptyWhileAnotherProgramWritesItIsReadOnceFilled) {
    const std::string theirs = R"({"accountKey": "their-key", "remoteToken": "their-token"})";
    for (const double seconds : {0.05, 0.3}) {
        SCOPED_TRACE(seconds);
        Fixtures::TempHome home;
        TestSession session(TestSession::Kind::noBus);
        SecretStore store(SecretStore::standardFile());
        fs::create_directories(store.fallbackFile().parent_path());
        fs::permissions(store.fallbackFile().parent_path(), fs::perms::owner_all, fs::perm_options::replace);
        const int fd = ::open(store.fallbackFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::jthread writer([&, fd] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            EXPECT_EQ(::write(fd, theirs.data(), theirs.size()), ssize_t(theirs.size()));
            ::close(fd);
        });
        EXPECT_EQ(store.read("remoteToken").value, "their-token");
        writer.join();
        EXPECT_EQ(store.read("accountKey").value, "their-key");
    }
}

TEST(SecretStore, AFileThatCannotBeWrittenIsNeverTakenForASecretKeptOrRemoved) {
    Fixtures::TempHome home;
    SecretStore store(SecretStore::standardFile());
    const fs::path folder = store.fallbackFile().parent_path();
    const auto openToOthers = [&](bool open) {
        fs::permissions(folder, open ? fs::perms(0755) : fs::perms::owner_all, fs::perm_options::replace);
    };
    {
        TestSession without(TestSession::Kind::noBus);
        // A folder of the same name that others can open (one made by hand, say) is not used.
        fs::create_directories(folder);
        openToOthers(true);
        std::optional<SecretStore::Failure> failure = failureOf([&] { store.write("remoteToken", "tok"); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->failureCase, SecretStore::Failure::Case::folderNotPrivate);
        EXPECT_EQ(failure->path, folder);
        EXPECT_EQ(std::string(failure->what()).find("tok\""), std::string::npos) << "never the secret";
        EXPECT_FALSE(fs::exists(store.fallbackFile()));
        EXPECT_EQ(store.read("remoteToken").answer, SecretStore::Answer::absent);

        // A copy the file holds stays in it, the one read, while the file cannot be rewritten
        // (though not used while others can open its folder).
        openToOthers(false);
        ASSERT_EQ(store.write("remoteToken", "kept"), SecretStore::Answer::file);
        ASSERT_EQ(store.write("accountKey", "key"), SecretStore::Answer::file);
        openToOthers(true);
        EXPECT_TRUE(failureOf([&] { store.remove("remoteToken"); }));
        EXPECT_TRUE(failureOf([&] { store.write("remoteToken", "other"); }));
        EXPECT_EQ(store.read("remoteToken").answer, SecretStore::Answer::notPrivate);
        EXPECT_EQ(store.remove("absent"), SecretStore::Answer::absent) << "nothing to take out: nothing to write";
        openToOthers(false);
        EXPECT_EQ(store.read("remoteToken").value, "kept");
        openToOthers(true);
    }
    {
        // With a keyring the new value goes there, but the file's older copy would still be
        // the one read: that is no secret kept, nor removed. Without a copy in the file the
        // keyring alone keeps it.
        TestSession keyring(TestSession::Kind::keyring);
        ASSERT_TRUE(keyring.ready()) << "gnome-keyring-daemon did not answer";
        EXPECT_TRUE(failureOf([&] { store.write("accountKey", "new key"); }));
        EXPECT_EQ(store.read("accountKey").answer, SecretStore::Answer::notPrivate) << "the file's copy, not the keyring's";
        EXPECT_TRUE(failureOf([&] { store.remove("accountKey"); }));
        EXPECT_EQ(store.read("accountKey").answer, SecretStore::Answer::notPrivate);
        EXPECT_EQ(store.write("elsewhere", "in the keyring"), SecretStore::Answer::keyring);
        EXPECT_EQ(store.read("elsewhere").value, "in the keyring");
        EXPECT_EQ(store.remove("elsewhere"), SecretStore::Answer::absent);
        openToOthers(false);
        EXPECT_EQ(store.read("accountKey").value, "key") << "the file's copy stayed";
    }
    {
        // A folder that cannot be made at all: the configuration folder is a file.
        TestSession without(TestSession::Kind::noBus);
        const fs::path blocked = home.path() / "not-a-folder";
        Files::writeAtomically(blocked, "x");
        SecretStore nowhere(blocked / "Ravelmint" / "secrets.json");
        std::optional<SecretStore::Failure> failure = failureOf([&] { nowhere.write("remoteToken", "tok"); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->failureCase, SecretStore::Failure::Case::notWritten);
        EXPECT_NE(failure->errorNumber, 0);
    }
}

// A secret the fallback file keeps where others can open the file or its folder (0755 and
// 0644, say, as a folder made by hand and a file copied there are) is not used: read, it says
// what others can open, and the file stays as it is, so nothing is lost. Once only the user can
// open them, it is read as ever.
TEST(SecretStore, ASecretInAFileOthersCanOpenIsNotUsedAndTheFileIsLeftAsItIs) {
    Fixtures::TempHome home;
    TestSession session(TestSession::Kind::noBus);
    SecretStore store(SecretStore::standardFile());
    const fs::path file = store.fallbackFile();
    const fs::path folder = file.parent_path();
    ASSERT_EQ(store.write("remoteToken", "tok"), SecretStore::Answer::file);
    const std::string text = Files::readAll(file);
    struct Case {
        const char* name;
        unsigned folderMode;
        unsigned fileMode;
        std::vector<fs::path> open;  // none: read as ever
    };
    const Case cases[] = {
        {"only the user's", 0700, 0600, {}},
        {"a folder others can open", 0755, 0600, {folder}},
        {"a folder its group can enter", 0710, 0600, {folder}},
        {"a file others can read", 0700, 0644, {file}},
        {"a file its group can read", 0700, 0640, {file}},
        {"both", 0755, 0644, {folder, file}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(folder, fs::perms(c.folderMode), fs::perm_options::replace);
        fs::permissions(file, fs::perms(c.fileMode), fs::perm_options::replace);
        const SecretStore::Read read = store.read("remoteToken");
        if (c.open.empty()) {
            EXPECT_EQ(read.answer, SecretStore::Answer::file);
            EXPECT_EQ(read.value, "tok");
        } else {
            EXPECT_EQ(read.answer, SecretStore::Answer::notPrivate);
            EXPECT_EQ(read.value, std::nullopt);
        }
        EXPECT_EQ(read.openToOthers, c.open);
        EXPECT_EQ(store.read("accountKey").answer, SecretStore::Answer::absent) << "a secret the file does not hold is not exposed";
        EXPECT_EQ(mode(folder), c.folderMode);
        EXPECT_EQ(mode(file), c.fileMode);
        EXPECT_EQ(Files::readAll(file), text);
    }

}

// A secrets file that is a link (as dotfile managers make them) is judged by the file it names
// and that file's folder, and those are what the answer names, so that `chmod go=` on them
// closes what is open; a secret written goes where the link points, and the link stays.
TEST(SecretStore, ALinkIsJudgedByTheFileItNames) {
    Fixtures::TempHome home;
    TestSession session(TestSession::Kind::noBus);
    SecretStore store(SecretStore::standardFile());
    const fs::path file = store.fallbackFile();
    const fs::path folder = file.parent_path();
    const fs::path dotfiles = home.path() / "dotfiles";
    const fs::path named = dotfiles / "secrets.json";
    fs::create_directories(folder);
    fs::create_directories(dotfiles);
    fs::create_symlink(named, file);
    fs::permissions(folder, fs::perms(0700), fs::perm_options::replace);
    fs::permissions(dotfiles, fs::perms(0700), fs::perm_options::replace);
    ASSERT_EQ(store.write("remoteToken", "tok"), SecretStore::Answer::file);
    EXPECT_TRUE(fs::is_symlink(file)) << "the link stays";
    EXPECT_EQ(mode(named), 0600u) << "the file it names is the user's alone";
    struct Case {
        const char* name;
        unsigned folderMode;
        unsigned namedFolderMode;
        unsigned namedMode;
        std::vector<fs::path> open;  // none: read as ever
    };
    const Case cases[] = {
        {"a private file in a private folder", 0700, 0700, 0600, {}},
        {"a file others can read", 0700, 0700, 0644, {named}},
        {"its folder others can open", 0700, 0755, 0600, {dotfiles}},
        {"the link's folder others can open", 0755, 0700, 0600, {folder}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(folder, fs::perms(c.folderMode), fs::perm_options::replace);
        fs::permissions(dotfiles, fs::perms(c.namedFolderMode), fs::perm_options::replace);
        fs::permissions(named, fs::perms(c.namedMode), fs::perm_options::replace);
        const SecretStore::Read read = store.read("remoteToken");
        EXPECT_EQ(read.answer, c.open.empty() ? SecretStore::Answer::file : SecretStore::Answer::notPrivate);
        EXPECT_EQ(read.value, c.open.empty() ? std::optional<std::string>("tok") : std::nullopt);
        EXPECT_EQ(read.openToOthers, c.open);
        // What it names is what closes it.
        for (const fs::path& open : c.open) fs::permissions(open, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove);
        EXPECT_EQ(store.read("remoteToken").value, "tok");
    }

    // A link in a folder that is itself a link to a private folder.
    const fs::path linkedFolder = home.path() / "linked";
    fs::rename(folder, linkedFolder);
    fs::create_directory_symlink(linkedFolder, folder);
    EXPECT_EQ(store.read("remoteToken").value, "tok");
    EXPECT_EQ(store.write("accountKey", "key"), SecretStore::Answer::file);
    EXPECT_EQ(store.read("accountKey").value, "key");
    EXPECT_TRUE(fs::is_symlink(file));
    fs::permissions(dotfiles, fs::perms(0711), fs::perm_options::replace);
    const std::optional<SecretStore::Failure> failure = failureOf([&] { store.write("accountKey", "other"); });
    ASSERT_TRUE(failure) << "no secret goes to a folder others can open, where the link points";
    EXPECT_EQ(failure->failureCase, SecretStore::Failure::Case::folderNotPrivate);
    EXPECT_EQ(failure->path, dotfiles);
    EXPECT_TRUE(failure->closable);
    EXPECT_EQ(store.read("accountKey").answer, SecretStore::Answer::notPrivate);

    // A link into a folder that is not there (dotfiles on a disk not mounted now): nothing is
    // made there, and the write says it could not keep the secret.
    const fs::path unmounted = home.path() / "unmounted";
    fs::remove(file);
    fs::create_symlink(unmounted / "secrets.json", file);
    EXPECT_EQ(store.read("remoteToken").answer, SecretStore::Answer::absent);
    const std::optional<SecretStore::Failure> notKept = failureOf([&] { store.write("remoteToken", "new"); });
    ASSERT_TRUE(notKept) << "kept where the link's maker never looks";
    EXPECT_EQ(notKept->failureCase, SecretStore::Failure::Case::notWritten);
    EXPECT_EQ(notKept->errorNumber, ENOENT);
    EXPECT_FALSE(fs::exists(unmounted));
    EXPECT_EQ(fs::read_symlink(file), unmounted / "secrets.json");
}

TEST(SecretStore, AKeyringThatAnswersKeepsTheSecretsAndTheFileLosesItsCopies) {
    Fixtures::TempHome home;
    SecretStore store(SecretStore::standardFile());
    {
        // Kept in the file while no keyring answers.
        TestSession without(TestSession::Kind::noBus);
        ASSERT_EQ(store.write("remoteToken", "from the file"), SecretStore::Answer::file);
        ASSERT_EQ(store.write("accountKey", "key"), SecretStore::Answer::file);
    }
    TestSession session(TestSession::Kind::keyring);
    ASSERT_TRUE(session.ready()) << "gnome-keyring-daemon did not answer";

    // The file's copy is still found until the keyring holds one.
    EXPECT_EQ(store.read("remoteToken").value, "from the file");
    EXPECT_EQ(store.write("remoteToken", "in the keyring"), SecretStore::Answer::keyring);
    EXPECT_EQ(store.read("remoteToken").value, "in the keyring");
    const std::string file = Files::readAll(store.fallbackFile());
    EXPECT_EQ(file.find("from the file"), std::string::npos) << file;
    EXPECT_NE(file.find("accountKey"), std::string::npos) << file;

    // Another store (another fallback file) finds it in the keyring.
    SecretStore other(home.path() / "elsewhere" / "secrets.json");
    EXPECT_EQ(other.read("remoteToken").value, "in the keyring");
    EXPECT_EQ(store.write("accountKey", "new key"), SecretStore::Answer::keyring);
    EXPECT_EQ(other.read("accountKey").value, "new key");
    EXPECT_EQ(Files::readAll(store.fallbackFile()).find("key\""), std::string::npos) << "no secret is left in the file";

    store.remove("remoteToken");
    EXPECT_EQ(other.read("remoteToken").value, std::nullopt);
    EXPECT_EQ(other.read("accountKey").value, "new key");
}

TEST(SecretStore, EverySecretHasOneHome) {
    Fixtures::TempHome home;
    SecretStore store(SecretStore::standardFile());
    {
        TestSession session(TestSession::Kind::keyring);
        ASSERT_TRUE(session.ready()) << "gnome-keyring-daemon did not answer";
        ASSERT_EQ(store.write("remoteToken", "in the keyring"), SecretStore::Answer::keyring);
    }
    // A session without the keyring cannot reach it, and says so rather than "none": nobody
    // makes a second one in the file.
    for (const TestSession::Kind kind : {TestSession::Kind::noBus, TestSession::Kind::busWithoutKeyring}) {
        SCOPED_TRACE(kindName(kind));
        TestSession without(kind);
        EXPECT_EQ(store.read("remoteToken").answer, SecretStore::Answer::noKeyring);
        EXPECT_EQ(store.read("accountKey").answer, SecretStore::Answer::absent) << "never kept anywhere";
    }
    {
        // What such a session keeps goes to the file and is the one from then on, with the
        // keyring or without it.
        TestSession without(TestSession::Kind::busWithoutKeyring);
        ASSERT_EQ(store.write("remoteToken", "in the file"), SecretStore::Answer::file);
    }
    TestSession session(TestSession::Kind::keyring);
    ASSERT_TRUE(session.ready()) << "gnome-keyring-daemon did not answer";
    EXPECT_EQ(store.read("remoteToken").answer, SecretStore::Answer::file);
    EXPECT_EQ(store.read("remoteToken").value, "in the file");
    ASSERT_TRUE(session.lock());
    EXPECT_EQ(store.read("remoteToken").value, "in the file") << "the file's copy needs no keyring";
}

TEST(SecretStore, LockedAbsentAndNoSecretServiceAreThreeAnswers) {
    Fixtures::TempHome home;
    SecretStore store(SecretStore::standardFile());
    {
        TestSession without(TestSession::Kind::busWithoutKeyring);
        EXPECT_EQ(store.read("remoteToken").answer, SecretStore::Answer::absent) << "no Secret Service, nothing in the file";
        ASSERT_EQ(store.write("accountKey", "from the file"), SecretStore::Answer::file);
        EXPECT_EQ(store.read("accountKey").answer, SecretStore::Answer::file);
    }
    TestSession session(TestSession::Kind::keyring);
    ASSERT_TRUE(session.ready()) << "gnome-keyring-daemon did not answer";
    EXPECT_EQ(store.read("remoteToken").answer, SecretStore::Answer::absent) << "the keyring answered: none";
    ASSERT_EQ(store.write("remoteToken", "kept"), SecretStore::Answer::keyring);
    EXPECT_EQ(store.read("remoteToken").answer, SecretStore::Answer::keyring);
    ASSERT_TRUE(session.lock());

    // Nothing is read from a locked keyring, written to it in the file's place, or removed.
    EXPECT_EQ(store.locked(), true);
    EXPECT_EQ(store.read("remoteToken").answer, SecretStore::Answer::locked);
    EXPECT_EQ(store.read("remoteToken").value, std::nullopt);
    EXPECT_EQ(store.write("remoteToken", "replacement"), SecretStore::Answer::locked);
    EXPECT_EQ(store.write("newName", "x"), SecretStore::Answer::locked) << "the collection it would go to is locked";
    EXPECT_EQ(store.remove("remoteToken"), SecretStore::Answer::locked);
    const std::string file = Files::readAll(store.fallbackFile());
    EXPECT_EQ(file.find("replacement"), std::string::npos) << file;
    EXPECT_EQ(file.find("newName"), std::string::npos) << file;
    // What the keyring holds no copy of is the file's, locked or not.
    EXPECT_EQ(store.read("accountKey").value, "from the file");
    EXPECT_FALSE(store.unlock()) << "no prompt can show here, so it stays locked";

    ASSERT_TRUE(session.unlock());
    EXPECT_EQ(store.locked(), false);
    EXPECT_EQ(store.read("remoteToken").value, "kept") << "never replaced";
    EXPECT_TRUE(store.unlock()) << "nothing left to unlock";
}

TEST(SecretStore, AKeyringThatDoesNotAnswerHoldsNoOperationPastItsLimit) {
    Fixtures::TempHome home;
    TestSession session(TestSession::Kind::silentKeyring);
    ASSERT_TRUE(session.ready());
    SecretStore store(SecretStore::standardFile(), SecretStore::Limits{0.3, 0.3});
    EXPECT_EQ(store.read("remoteToken").answer, SecretStore::Answer::noAnswer);
    EXPECT_EQ(store.write("remoteToken", "tok"), SecretStore::Answer::noAnswer);
    EXPECT_EQ(store.remove("remoteToken"), SecretStore::Answer::noAnswer);
    EXPECT_EQ(store.locked(), std::nullopt);
    EXPECT_FALSE(store.unlock());
    EXPECT_FALSE(fs::exists(store.fallbackFile())) << "a keyring that may hold it keeps the file out";

    // Cancelling ends an operation under way at once, whatever its limit.
    SecretStore patient(SecretStore::standardFile(), SecretStore::Limits{3600, 3600});
    std::atomic<bool> done{false};
    std::jthread reader([&] {
        EXPECT_EQ(patient.read("remoteToken").answer, SecretStore::Answer::noAnswer);
        done = true;
    });
    EXPECT_TRUE(AppTest::processUntil(
        [&] {
            patient.cancel();
            return done.load();
        },
        TestSession::waitSeconds));
}

TEST(SecretStore, AnUnlockPromptLeftOpenIsNeverDismissed) {
    // Dismissing a prompt under way aborts gnome-keyring 42 for every program of the session;
    // the unlock stops waiting instead, at its time limit or when the application quits.
    struct Case {
        const char* name;
        double unlockSeconds;
        bool quits;
    };
    for (const Case& c : {Case{"the time limit passes", 0.5, false}, Case{"the application quits", 3600, true}}) {
        SCOPED_TRACE(c.name);
        Fixtures::TempHome home;
        TestSession session(TestSession::Kind::keyring);
        ASSERT_TRUE(session.ready()) << "gnome-keyring-daemon did not answer";
        ASSERT_TRUE(session.holdPrompts());
        SecretStore store(SecretStore::standardFile(), SecretStore::Limits{10, c.unlockSeconds});
        ASSERT_EQ(store.write("remoteToken", "kept"), SecretStore::Answer::keyring);
        ASSERT_TRUE(session.lock());

        std::atomic<bool> done{false};
        std::atomic<bool> opened{true};
        std::jthread unlocking([&] {
            opened = store.unlock();
            done = true;
        });
        ASSERT_TRUE(AppTest::processUntil([&] { return session.promptsShown() > 0; }, TestSession::waitSeconds)) << "the prompt shows";
        if (c.quits) {
            AppTest::processFor(0.2);
            EXPECT_FALSE(done) << "the user has not answered";
            store.cancel();
        }
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(AppTest::processUntil([&] { return done.load(); }, TestSession::waitSeconds));
        std::printf("%s: the unlock stopped waiting after %s s more\n", c.name,
                    Decimal::fixed(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3).c_str());
        EXPECT_FALSE(opened);

        // The daemon lives on and answers; the prompt is still open for the user to answer.
        EXPECT_EQ(store.read("remoteToken").answer, SecretStore::Answer::locked);
        EXPECT_TRUE(session.keyringRuns());
        AppTest::processFor(0.3);
        EXPECT_EQ(session.promptsWithdrawn(), 0);
        ASSERT_TRUE(session.unlock());
        EXPECT_EQ(store.read("remoteToken").value, "kept");
        EXPECT_TRUE(session.keyringRuns());
    }
}

TEST(SecretStore, APasswordTypedAfterTheUnlockStoppedWaitingOpensTheKeyringAndTheLockShowsIt) {
    // gnome-keyring 42 tells nobody of this unlock (the program that asked has stopped
    // waiting), so the keyring's lock is what shows it.
    Fixtures::TempHome home;
    TestSession session(TestSession::Kind::keyring);
    ASSERT_TRUE(session.ready()) << "gnome-keyring-daemon did not answer";
    ASSERT_TRUE(session.answerPrompts(2.0));
    SecretStore store(SecretStore::standardFile(), SecretStore::Limits{10, 0.5});
    ASSERT_EQ(store.write("remoteToken", "kept"), SecretStore::Answer::keyring);
    ASSERT_TRUE(session.lock());
    EXPECT_EQ(store.locked(), true);

    std::atomic<int> opened{-1};
    std::jthread unlocking([&] { opened = store.unlock(); });
    ASSERT_TRUE(AppTest::processUntil([&] { return opened >= 0; }, TestSession::waitSeconds));
    EXPECT_EQ(opened, 0) << "the unlock stopped waiting before the user typed";
    EXPECT_EQ(store.locked(), true);
    ASSERT_TRUE(AppTest::processUntil([&] { return session.promptsAnswered() > 0; }, TestSession::waitSeconds)) << "the password is typed";
    EXPECT_TRUE(AppTest::processUntil([&] { return store.locked() == false; }, TestSession::waitSeconds));
    EXPECT_EQ(store.read("remoteToken").value, "kept");
    EXPECT_TRUE(session.keyringRuns());
}
