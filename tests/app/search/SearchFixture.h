/*
 * Builds the library and search model that the search tests share. SetUp writes five FLAC files,
 * puts four of them in two set files, starts the library and gives it to the model; the fifth file
 * stays out of both sets for a test to add. The model holds no index until a test calls indexed(),
 * so the title lookups come after that.
 */
#pragma once

// A private sets folder of two sets over tagged audio files (one song kept under two files),
// the set library on it with the first set loaded, and a search model over that library.
#include "app/library/LibraryFixture.h"
#include "app/search/TrackSearchModel.h"
#include "core/tags/TagBytes.h"

#include <algorithm>

struct SearchFixture : LibraryFixture {
    FileUrl alpha, beta, alphaCopy, untitled, extra;
    FileUrl sunrise, peak;
    std::unique_ptr<SetLibraryModel> library;
    std::unique_ptr<TrackSearchModel> search;

    // The file is the FLAC marker and one comment block without audio frames: enough to read tags
    // from. The name may hold a subfolder, as "copy/a2.flac" does.
    FileUrl audio(const std::string& name, std::initializer_list<std::string_view> comments) {
        using namespace TagBytes;
        const auto path = home.path() / "Audio" / name;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, bytes("fLaC") + flacBlock(4, vorbisBody(comments), true));
        return FileUrl::fromPath(path.string());
    }
    static SetEntry entry(const FileUrl& file) {
        SetEntry made;
        made.id = Uuid::random();
        made.file = file;
        return made;
    }
    static SetFile setOf(std::initializer_list<FileUrl> files) {
        SetFile file;
        for (const FileUrl& each : files) file.entries.push_back(entry(each));
        return file;
    }

    void SetUp() override {
        alpha = audio("a.flac", {"TITLE=Alpha", "ARTIST=Ann", "GENRE=House", "INITIALKEY=Am", "ENERGYLEVEL=7", "BPM=123.6"});
        beta = audio("b.flac", {"TITLE=Beta", "ARTIST=Bob", "INITIALKEY=C", "ENERGYLEVEL=4", "BPM=128"});
        // The same song as a.flac once normalized, kept under another file.
        alphaCopy = audio("copy/a2.flac", {"TITLE=alpha", "ARTIST= ANN "});
        untitled = audio("untitled tune.flac", {});
        extra = audio("extra.flac", {"TITLE=Extra"});
        sunrise = writeSet("Sunrise Warmup.rvm", setOf({alpha, beta}));
        peak = writeSet("Peak.rvm", setOf({alphaCopy, untitled}));
        // Must precede start(), which opens the library with this set loaded.
        setLastSet(sunrise.path());
        library = start();
        ASSERT_NE(library->loaded(), nullptr);
        search = std::make_unique<TrackSearchModel>(*library);
    }

    void indexed() {
        search->present();
        ASSERT_TRUE(AppTest::processUntil([&] { return !search->isIndexing(); }));
    }
    std::vector<std::string> titles(const std::vector<TrackSearch::Item>& items) const {
        std::vector<std::string> found;
        for (const auto& item : items) found.push_back(item.title());
        return found;
    }
    // The title must match an indexed item exactly, case included. The reference points into the
    // model's list, so copy the item before a call that changes the list.
    const TrackSearch::Item& item(const std::string& title) const {
        return *std::find_if(search->items().begin(), search->items().end(),
                             [&](const auto& each) { return each.title() == title; });
    }
};

