#pragma once

#include "DocumentFixture.h"

#include "fixtures/Waiting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

// Set files in a folder of their own ("Sets" in the private home), all of whose entries play
// one kick file, and another program (a sync tool, an editor) that changes them.
struct SetFileFixture : DocumentFixture {
    std::filesystem::path sets = path("Sets");
    FileUrl audio;

    SetFileFixture() {
        std::filesystem::create_directories(sets);
        audio = kicks(124, "kicks");
    }

    // A set of `count` entries at 120 BPM.
    SetFile setOf(std::size_t count) const {
        SetFile set;
        set.bpm = 120;
        for (std::size_t i = 0; i < count; ++i) set.entries.push_back(entry(audio));
        return set;
    }

    // The set at `url` opened as the set library opens one, its tracks read and analysed; with
    // `adjust`, its set-up changed first.
    std::unique_ptr<SetDocument> opened(const FileUrl& url, const std::function<void(SetDocument::Setup&)>& adjust = {}) {
        SetDocument::Setup made = setup();
        made.lookIn.push_back(sets);  // as the set library gives its sets folder
        if (adjust) adjust(made);
        auto document = std::make_unique<SetDocument>(url, std::move(made));
        document->start();
        EXPECT_TRUE(settle(*document));
        return document;
    }

    FileUrl put(const SetFile& set, const std::string& name = "set.rvm") const {
        Files::writeAtomically(sets / name, set.encoded());
        return FileUrl::fromPath((sets / name).string());
    }

    // Another program's save: a new file written beside `target` and renamed over it, with the
    // old file's times put back when `keepTimes` (as `rsync -a` and many sync tools do).
    static void renameIn(const std::filesystem::path& target, const std::string& bytes, bool keepTimes = false) {
        struct stat old {};
        const bool there = ::stat(target.c_str(), &old) == 0;
        const std::filesystem::path made = target.parent_path() / ".other-program.tmp";
        {
            std::ofstream out(made, std::ios::binary);
            out << bytes;
        }
        if (keepTimes && there) {
            const timespec times[2] = {old.st_atim, old.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, made.c_str(), times, 0), 0);
        }
        std::filesystem::rename(made, target);
    }

    // Writes `bytes` in place right after the text `after` in `file`, as a program that changes
    // one value without changing the file's length.
    static void changeInPlace(const std::filesystem::path& file, const std::string& after, const std::string& bytes) {
        const std::string held = Files::readAll(file);
        const std::size_t at = held.find(after);
        ASSERT_NE(at, std::string::npos) << held;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off_t(at + after.size())), ssize_t(bytes.size()));
        ::close(fd);
    }

    // Waits for what the document's watch brings, as long as a busy machine may delay it (a
    // file that is no set is judged once it was left alone for a while).
    static bool seen(const std::function<bool()>& condition) {
        return AppTest::processUntil(condition, AppConfig::current().library.watchLatency +
                                                    SetDocument::Setup{}.fileTiming.quietSeconds + 1 +
                                                    Fixtures::busyMachineSeconds + 1);
    }

    // The set files below the sets folder, by their path there.
    std::map<std::string, SetFile> setFiles() const {
        std::map<std::string, SetFile> found;
        for (const auto& each : std::filesystem::recursive_directory_iterator(sets))
            if (each.path().extension() == ".rvm")
                found.emplace(each.path().lexically_relative(sets).string(), SetFile::decode(Files::readAll(each.path())));
        return found;
    }

    // Whether a set file other than `besides` below the sets folder holds `set`.
    bool keptBeside(const FileUrl& besides, const SetFile& set) const {
        for (const auto& [name, held] : setFiles())
            if (sets / name != std::filesystem::path(besides.path()) && held == set) return true;
        return false;
    }
};
