// What the programs write to files and peers is byte for byte the same in every language, and
// reads back as what was written: sets, engine and phone messages, the analysis cache, M3U8
// exports, ratings, telemetry. The application takes its locale from the user (German and
// French write a decimal comma, Turkish lowers "I" to "I", Pashto's decimal mark is two bytes).
#include "analysis/AnalysisCache.h"
#include "config/JsonCoding.h"
#include "fixtures/Audio.h"
#include "fixtures/AudioFiles.h"
#include "fixtures/InLocale.h"
#include "fixtures/TempDir.h"
#include "orvex/JSON.h"
#include "platform/Files.h"
#include "protocol/EnginePlayerState.h"
#include "remote/RemoteEvent.h"
#include "set/SetFile.h"
#include "tags/DARUrav.h"
#include "tags/PlaylistReader.h"
#include "tags/PlaylistWriter.h"
#include "tags/TagWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One writer of the tree: what it writes of a fixed value in `folder` (an empty folder, the same
// path every time), checking there that it reads back as that value.
struct Writer {
    const char* name;
    std::function<std::string(const fs::path& folder)> writeAndReadBack;
    const char* holds;  // text the bytes hold in any language, so the reference itself is right
};

TrackAnalysis fractionalAnalysis() {
    TrackAnalysis analysis;
    analysis.duration = 212.375;
    analysis.grid = BeatGrid{126.5, 0.4213, 1, 0.83};
    analysis.sections = {{Phase::intro, 1, 9}, {Phase::drop, 9, 41}};
    analysis.kickPresence = std::vector<float>(41, 0.75f);
    analysis.detectedKey = CamelotKey{8, CamelotKey::Mode::minor};
    analysis.waveform = Waveform{99.5, {1, 2}, {3, 4}, {5, 6}};
    return analysis;
}

const Writer writers[] = {
    {"a set file",
     [](const fs::path&) {
         SetFile set;
         set.bpm = 124.56;
         SetEntry entry;
         entry.id = *Uuid::parse("6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB");
         entry.file = FileUrl::fromPath("/M\xC3\xBCzik/I\xC5\x9F\xC4\xB1k \xC4\xB0stanbul.mp3");
         entry.cueInBar = 4;
         set.entries.push_back(entry);
         const std::string bytes = set.encoded();
         EXPECT_EQ(SetFile::decode(bytes), set);
         return bytes;
     },
     "124.56"},
    {"an engine message",
     [](const fs::path&) {
         const EnginePlayerState state{Uuid{}, true, true, 65.25, 127.5, 12.125};
         const std::string bytes = JsonCoding::write(Json(state));
         EXPECT_EQ(JsonCoding::parse(bytes).get<EnginePlayerState>(), state);
         return bytes;
     },
     "65.25"},
    {"phone messages",
     [](const fs::path&) {
         const RemoteEvent state{RemoteEvent::State{RemoteState{true, 93.5}}};
         const RemoteEvent compressor{RemoteEvent::Compressor{0.25}};
         EXPECT_EQ(RemoteEvent::decode(state.encode()), state);
         EXPECT_EQ(RemoteEvent::decode(compressor.encode()), compressor);
         return state.encode() + "\n" + compressor.encode();
     },
     "93.5"},
    {"the analysis cache",
     [](const fs::path& folder) {
         const fs::path audio = folder / "A TRACK.AIFF";
         Files::writeAtomically(audio, "not audio");
         // A modification time with a fraction of a second, which is part of the entry's name.
         const timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
         EXPECT_EQ(::utimensat(AT_FDCWD, audio.c_str(), times, 0), 0);
         const AnalysisCache cache{FileUrl::fromPath((folder / "cache").string(), true), AppConfig::current().analysis};
         const FileUrl file = FileUrl::fromPath(audio.string());
         cache.store(fractionalAnalysis(), file, true);
         EXPECT_EQ(cache.load(file, true), fractionalAnalysis());
         const FileUrl entry = cache.entryURL(file, true);
         return entry.lastPathComponent() + "\n" + Files::readAll(entry.path());
     },
     ".plist"},
    {"an M3U8 export",
     [](const fs::path& folder) {
         const std::vector<PlaylistWriter::Entry> entries = {
             {FileUrl::fromPath("/M\xC3\xBCzik/I\xC5\x9F\xC4\xB1k.mp3"), "I\xC5\x9F\xC4\xB1k", std::string("DJ \xC4\xB0"), 212.5},
             {FileUrl::fromPath("/m/b.flac"), "B", std::nullopt, 59.49},
         };
         const std::string bytes = PlaylistWriter::m3u8(entries);
         Files::writeAtomically(folder / "set.m3u8", bytes);
         const std::vector<FileUrl> read = PlaylistReader::tracks(FileUrl::fromPath((folder / "set.m3u8").string()));
         EXPECT_EQ(read, (std::vector<FileUrl>{entries[0].file, entries[1].file}));
         return bytes;
     },
     "#EXTINF:213,"},
    {"a rating",
     [](const fs::path& folder) {
         // An upper-case extension: "AIFF" holds the I that Turkish lowers to "I".
         const fs::path written = Fixtures::write(Fixtures::silence(0.2, 8000, 1), Fixtures::Format::aiff, folder, "rated");
         const fs::path rated = folder / "rated.AIFF";
         fs::rename(written, rated);
         const FileUrl url = FileUrl::fromPath(rated.string());
         EXPECT_TRUE(TagWriter::canRate(url));
         TagWriter::setRating(2, url);
         EXPECT_EQ(DARUrav::read(url).rating, 2);
         const std::string bytes = Files::readAll(rated);
         return bytes.substr(bytes.find("ID3 "));
     },
     "ID3 "},
    {"telemetry",
     [](const fs::path&) {
         const Orvex::JSONValue value(Orvex::JSONValue::Object{{"ms", Orvex::JSONValue(34.96)}, {"big", Orvex::JSONValue(1.5e300)}});
         const std::string bytes = Orvex::JSON::encode(value);
         EXPECT_EQ(Orvex::JSON::parse(bytes), value);
         return bytes;
     },
     "34.96"},
};

}  // namespace

TEST(FilesInEveryLanguage, EachWriterWritesTheSameBytesAndReadsThemBack) {
    // One path for every run: some writers write it (the cache names its entries by it).
    const Fixtures::TempDir temporary;
    const fs::path folder = temporary.path() / "files";
    const auto run = [&](const Writer& writer) {
        fs::remove_all(folder);
        fs::create_directory(folder);
        return writer.writeAndReadBack(folder);
    };
    std::map<std::string, std::string> reference;
    {
        const Fixtures::InLocale c("C");
        for (const Writer& writer : writers) {
            SCOPED_TRACE(writer.name);
            reference[writer.name] = run(writer);
            EXPECT_NE(reference[writer.name].find(writer.holds), std::string::npos) << reference[writer.name];
        }
    }
    const std::string missing = Fixtures::inEachFileLocale([&](const std::string& language) {
        for (const Writer& writer : writers) {
            SCOPED_TRACE(std::string(writer.name) + " in " + (language.empty() ? std::string("the process's own locale") : language));
            EXPECT_EQ(run(writer), reference[writer.name]);
        }
    });
    if (!missing.empty()) GTEST_SKIP() << missing;
}
