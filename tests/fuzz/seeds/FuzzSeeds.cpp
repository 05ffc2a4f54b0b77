// Writes the seed corpora of the fuzz targets: a few well-formed inputs of each format, built
// with the tests' own builders (tag and container bytes, synthesized audio) and the project's
// own writers. `fuzz_seeds <folder>` fills <folder>/<target>/; scripts/fuzz --seeds runs it
// over tests/fuzz/corpus.

#include "SetPlanning.h"
#include "app/document/PlaybackRecovery.h"
#include "app/document/UserDefaults.h"
#include "app/shell/HostileNotes.h"
#include "analysis/TrackAnalyzer.h"
#include "core/tags/TagBytes.h"
#include "feed/Feed.h"
#include "feed/FeedMessage.h"
#include "fixtures/Audio.h"
#include "fixtures/TempDir.h"
#include "protocol/EngineEnvelope.h"
#include "remote/RemoteCommand.h"
#include "remote/RemoteSignal.h"
#include "set/SetFile.h"
// The visuals' records name a field `signals`, which Qt's keyword macro would rewrite.
#pragma push_macro("signals")
#undef signals
#include "visuals-core/LineSettings.h"
#include "visuals-core/TerrainSettings.h"
#include "visuals-core/UniverseSettings.h"
#pragma pop_macro("signals")

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace TagBytes;

namespace {

// Output folder, set by main before the first generator runs; write() puts each target's seeds in
// a subfolder of it.
fs::path root;

// The bytes are written by their length and not up to a terminator, so NUL bytes reach the file. A
// plain string literal passed here is measured up to its first NUL, though, which is why the seeds
// with a NUL inside are built as std::string first. Truncating makes a rerun replace a seed of the
// same name; files of other names stay where they are.
void write(const std::string& target, const std::string& name, std::string_view bytes) {
    const fs::path folder = root / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", (folder / name).c_str());
        // Status 1 ends the run at the first stream found in error. Seeds written before it stay
        // on disk.
        std::exit(1);
    }
}

// Lends the byte vector to the overload above as a view, without copying; the view is used only
// during the call.
void write(const std::string& target, const std::string& name, const Bytes& bytes) {
    write(target, name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The rating byte the rating targets read first, then the file.
Bytes rated(int rating, const Bytes& file) { return bytes({rating}) + file; }

// A tag-length-payload record of a crate: four tag letters, the payload length as 32-bit
// big-endian.
std::string record(std::string_view tag, std::string_view payload) {
    std::string out(tag);
    const auto length = static_cast<std::uint32_t>(payload.size());
    // Shifts of 24, 16, 8 and 0 put the high byte first. The "mp3" type in UTF-16 is 6 bytes, so
    // its length field is 00 00 00 06 and the whole record takes 14 bytes. In a nested record the
    // outer length counts the inner records' eight header bytes too: an "otrk" holding just that
    // type says 14.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
    out += payload;
    return out;
}

// Widens each byte to one 16-bit unit with a zero high byte. This is right for ASCII and also for
// Latin-1 bytes, but a character beyond U+00FF can't be made this way and has to be written as raw
// bytes by the caller.
std::string utf16be(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back('\0');
        out.push_back(c);
    }
    return out;
}

// The same widening with the low byte first: the byte E9 becomes E9 00, which is U+00E9, so the
// Latin-1 "caf\xE9" passed in below comes out as proper UTF-16.
std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// Fixed ids, so that two runs give the same seeds. Byte 6 carries the version nibble 4 and the
// last byte the number; n is cut to eight bits, so ids are distinct for 0 to 255. The hand-written
// JSON in edgeNumbers() spells ids of this shape, such as the one ending in 0003 for number 3.
Uuid idNumber(int n) {
    Uuid id;
    id.bytes[6] = 0x40;
    id.bytes[15] = static_cast<std::uint8_t>(n);
    return id;
}

// Builds tags once as byte strings, then reuses them: the ID3 tags go out alone or before a scrap
// of audio for the ID3 target, and two of them again inside WAV and AIFF chunks; the first comment
// body also goes into a FLAC file. Changing one of these changes the seeds of several targets.
void tags() {
    // The TXXX text needs its explicit length of 13: 11 letters, the NUL between description and
    // value, and the 6. Without it the string would end at the NUL. The literal is split there
    // because "\06" would be read as one octal escape. COMM carries a byte order mark before both
    // its empty description and its text, and POPM has the rating 128 and a play count of 3 after
    // the address.
    const Bytes frames3 = frame(3, "TIT2", text("Title")) + frame(3, "TXXX", text(std::string("EnergyLevel\0" "6", 13))) +
                          frame(3, "COMM", bytes({1}) + bytes("eng") + bytes({0xFF, 0xFE, 0, 0, 0xFF, 0xFE, 'x', 0})) +
                          frame(3, "POPM", bytes("a@b") + bytes({0, 128, 0, 0, 0, 3})) + frame(3, "TKEY", bytes({2, 0, '8', 0, 'A'}));
    // The last argument holds the frame's format flags, which differ from frame to frame: 0x01
    // announces a data length, written as four sync-safe bytes before the text; 0x02 announces
    // unsynchronised data, where FF 00 stands for a single FF; 0x08 announces compression. TPE1
    // has none, so an ordinary frame sits between the flagged ones.
    const Bytes frames4 = frame(4, "TIT2", syncSafe(6) + bytes({1, 0xFE, 0xFF, 0, 'T', 0, 0}), 0x01) +
                          frame(4, "TBPM", bytes({0, '1', 0xFF, 0x00, '2'}), 0x02) + frame(4, "TPE1", text("Artist")) +
                          frame(4, "TCON", text("House"), 0x08);
    // Flag 0x40 announces an extended header. In version 2.3 its size is a plain 32-bit number
    // that leaves out the size field itself, so 6 is followed by six more bytes.
    const Bytes tag3 = tag(3, bigEndian32(6) + Bytes(6, 0) + frames3, 0x40, 16);
    const Bytes tag3Plain = tag(3, frame(3, "TIT2", text("Plain")) + frame(3, "TPE1", text("Ana")), 0, 64);
    // Flag 0x80 marks the whole tag as unsynchronised. The extra bytes after the last frame hold a
    // stuffed pair, FF 00, which undoing turns into FF, and then an FF with no stuffing of its
    // own.
    const Bytes tag3Unsync = tag(3, frames3 + bytes({0xFF, 0x00, 0xFF}), 0x80, 8);
    // In version 2.4 the extended header's size is sync-safe and counts itself: four size bytes,
    // one byte for the number of flag bytes and one flag byte make 6. Using the 2.3 form here
    // would shift the start of the frames.
    const Bytes tag4 = tag(4, syncSafe(6) + bytes({1, 0}) + frames4, 0x40, 16);
    const Bytes tag4Rated = tag(4, frame(4, "TIT2", text("Rated")) + frame(4, "POPM", bytes("x") + bytes({0, 64})), 0, 32);
    // Opens with the MPEG frame sync, so that a tag is followed by something other than the end of
    // the file. The seeds named .id3 go without it and end with the tag.
    const Bytes mpegFrame = bytes({0xFF, 0xFB, 0x90, 0x64});
    write("id3v2", "v3-extended-header.mp3", tag3 + mpegFrame);
    write("id3v2", "v3-padding.mp3", tag3Plain + mpegFrame);
    write("id3v2", "v3-unsynchronised.id3", tag3Unsync);
    write("id3v2", "v4-flags.id3", tag4);
    write("id3v2", "v4-popularimeter.mp3", tag4Rated + mpegFrame);

    // Vorbis field names are case-insensitive, which the mix of "TITLE" and "artist" puts to use.
    // The rating, key and energy appear as fields of their own and, for the last two, inside the
    // comment text.
    const Bytes comments = vorbisBody({"TITLE=B", "RATING=40", "artist=A", "ENERGYLEVEL=6", "COMMENT=8A - Energy 6"});
    write("vorbis_comments", "rated.bin", comments);
    write("vorbis_comments", "unrated.bin", vorbisBody({"TITLE=Night", "ARTIST=Ana", "INITIALKEY=Am"}, "reference libFLAC 1.4.2"));
    // One byte more than the declared comments account for. Ogg Vorbis ends its comment header
    // with such a framing byte, while a FLAC comment block has none.
    write("vorbis_comments", "trailing-bytes.bin", vorbisBody({"rating=3", "BPM=124"}) + bytes({1}));
    // The smallest complete body: a 32-bit vendor length of 0 and a 32-bit comment count of 0.
    write("vorbis_comments", "empty.bin", Bytes(8, 0));

    // Starts with FF F8, the sync of a FLAC frame, so that a reader walking past the last metadata
    // block arrives at audio.
    const Bytes audioFrames = bytes({0xFF, 0xF8, 0x69, 0x18, 0, 0, 0xBF, 0x03, 0x58, 0xFD, 1, 2, 3});
    const Bytes flacHead = bytes("fLaC") + streamInfo();
    // Block type 4 is the comments and type 1 is padding; the final true sets the last-block flag,
    // which must be on exactly one block, the one before the audio. The 64 bytes of padding are
    // room into which the comment block can grow without moving the audio.
    write("rating_flac", "comments-then-padding.flac", rated(2, flacHead + flacBlock(4, comments) + flacBlock(1, Bytes(64, 0), true) + audioFrames));
    // The comment block is itself the last and has no padding behind it, so a longer one can't fit
    // without moving what follows.
    write("rating_flac", "comments-last.flac", rated(0, flacHead + flacBlock(4, vorbisBody({"TITLE=x", "RATING=60"}), true) + audioFrames));
    // Type 0 is STREAMINFO, whose body is 34 bytes long by the format. Being first and last at
    // once, it leaves a file without any comment block.
    write("rating_flac", "no-comments.flac", rated(3, bytes("fLaC") + flacBlock(0, Bytes(34, 0), true) + audioFrames));
    // A seek table of 18 bytes holds exactly one seek point. With 8 bytes of padding there is a
    // little room after the comments, but far less than the 64 above, and a block that has to be
    // carried over stands before them.
    write("rating_flac", "seektable-padding.flac",
          rated(1, flacHead + flacBlock(3, Bytes(18, 0)) + flacBlock(4, vorbisBody({"TITLE=y"})) + flacBlock(1, Bytes(8, 0), true)));

    // The flag passed to chunk() is false for the WAV chunks and true for the AIFF ones, since
    // RIFF stores sizes little-endian and AIFF big-endian.
    const Bytes fmt = chunk("fmt ", Bytes(16, 1), false);
    // The LIST chunk has the odd length 3, and chunks start at even offsets. A reader that leaves
    // out the pad byte would look for the "id3 " chunk one byte too early.
    write("rating_chunks", "wav-id3-chunk.wav", rated(1, riff(fmt + chunk("LIST", Bytes(3, 'x'), false) + chunk("id3 ", tag3Plain, false))));
    write("rating_chunks", "wav-without-tag.wav", rated(2, riff(fmt + chunk("data", Bytes(9, 0), false))));
    write("rating_chunks", "aiff-id3-chunk.aiff", rated(0, form(chunk("COMM", Bytes(18, 0), true) + chunk("ID3 ", tag4Rated, true))));
    // SSND is put together by hand, because its length of 5 is odd and no pad byte follows,
    // although the format pads chunks to an even length. The file simply ends after the fifth
    // byte.
    write("rating_chunks", "aiff-odd-chunk.aiff", rated(3, form(chunk("COMM", Bytes(18, 0), true) + bytes("SSND") + bigEndian32(5) + Bytes(5, 0))));
}

void playlists() {
    write("text_playlist", "extended.m3u8", "#EXTM3U\n#EXTINF:321,Artist - Title\nmusic/a.mp3\n../up.mp3\nfile:///abs/a%20b.mp3\n");
    // Windows line ends, a key in lower case and a path with a drive letter and backslashes, all
    // in one list.
    write("text_playlist", "entries.pls", "[playlist]\r\nFile1=/abs/x.mp3\r\nTitle1=X\r\nfile2=C:\\x\\a.mp3\r\nNumberOfEntries=2\r\n");
    // The entries stand out of order, so the number in the key and the place in the file disagree.
    // "File01" has the same number as "File1" in another spelling, and a length of -1 means that
    // it isn't known.
    write("text_playlist", "v2.pls", "[playlist]\nFile3=c.mp3\nTitle3=C\nLength3=-1\nFile1=a.mp3\nTitle1=A\nLength1=240\n"
                                     "File01=b.mp3\nNumberOfEntries=3\nVersion=2\n");
    // The mark at the start says UTF-8, yet the last line has a lone E9, which is Latin-1 and not
    // valid UTF-8. The first path is quoted, with blanks around it, and the second starts at the
    // home folder.
    write("text_playlist", "latin1.m3u", "\xEF\xBB\xBF  \"/abs/with space.mp3\" \t\n~/h.mp3\ncaf\xE9.mp3\n");
    // In windows-1252 the bytes 85 and 92 are the ellipsis and the apostrophe. The five bytes of
    // the last name are the ones that code page leaves undefined.
    write("text_playlist", "windows.m3u", "Wait\x85 For It.mp3\r\nDon\x92t Stop.mp3\r\n\x81\x8D\x8F\x90\x9D.mp3\r\n");
    // The byte order mark is put in front by hand, as the widening helpers add none.
    write("text_playlist", "utf16le.m3u", "\xFF\xFE" + utf16le("#EXTM3U\r\ncaf\xE9.mp3\r\n/Volumes/DJUSB/Music/a.mp3\r\n"));
    write("text_playlist", "utf16be.m3u8", "\xFE\xFF" + utf16be("#EXTM3U\nfile:///Volumes/DJUSB/b.mp3\n"));

    // Takes the path already encoded, so that a caller can pass units the helpers can't make. Each
    // track gets a second "ptrk" after the first, so a reader has to settle on one of two paths.
    const auto track = [](std::string_view path) {
        return record("otrk", record("ttyp", utf16be("mp3")) + record("ptrk", path) + record("ptrk", utf16be("second.mp3")));
    };
    // The record in the middle has a type but no path. The last path begins with the surrogate
    // pair D83D DE00, which is U+1F600; its length of 4 is given because the final byte is a NUL
    // that would otherwise be lost.
    write("serato_crate", "crate.crate",
          record("vrsn", utf16be("1.0/Crate")) + track(utf16be("Music/a.mp3")) + record("otrk", record("ttyp", utf16be("mp3"))) +
              track(std::string("\xD8\x3D\xDE\x00", 4) + utf16be(".mp3")));
    // An "osrt" column record stands between the version and the track and has to be stepped over
    // by its length. The path has no leading slash.
    write("serato_crate", "columns.crate",
          record("vrsn", utf16be("1.0/Serato ScratchLive Crate")) + record("osrt", record("tvcn", utf16be("bpm"))) +
              track(utf16be("Users/me/Music/b.flac")));

    write("xml_playlist", "list.xspf", R"(<?xml version="1.0"?>
<playlist version="1" xmlns="http://xspf.org/ns/0/">
  <trackList>
    <track><location>music/a.mp3</location></track>
    <track><location>file:///abs/b%20c.mp3</location></track>
  </trackList>
</playlist>)");
    // "%C3%A9" is the UTF-8 form of U+00E9, so a right reading decodes the percent signs first and
    // then takes the bytes as UTF-8, not as two characters.
    write("xml_playlist", "uri.xspf", R"(<?xml version="1.0"?>
<playlist version="1" xmlns="http://xspf.org/ns/0/">
  <trackList>
    <track><location>Caf%C3%A9%20del%20Mar.flac</location></track>
    <track><location>file:///Volumes/DJUSB/Music/a.mp3</location></track>
  </trackList>
</playlist>)");
    // The bytes 92, 93 and 94 are quotation marks in the declared windows-1252 and not valid as
    // UTF-8, so the name can be read only by following the declaration.
    write("xml_playlist", "windows.xspf", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
                                          "<playlist version=\"1\"><trackList><track><location>Don\x92t \x93Stop\x94.mp3</location>"
                                          "</track></trackList></playlist>");
    // The name is two characters of two bytes each in Shift_JIS. As above, the bytes aren't valid
    // UTF-8.
    write("xml_playlist", "shift_jis.xspf", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
                                            "<playlist version=\"1\"><trackList><track><location>\x93\x8C\x8B\x9E.mp3</location>"
                                            "</track></trackList></playlist>");
    // The second song has an index but no path, between two that have one, and the last path is
    // relative.
    write("xml_playlist", "folder.vdjfolder", R"(<?xml version="1.0" encoding="UTF-8"?>
<VirtualFolder>
  <song path="/home/me/Music/b.mp3" size="1" />
  <song idx="2" />
  <song path="rel/c.flac" />
</VirtualFolder>)");
    // The playlist names the tracks by TrackID, 2 before 1, while the collection lists 1 before 2.
    // A reader that returned the collection's order would give a different list.
    write("xml_playlist", "library.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<DJ_PLAYLISTS Version="1.0.0">
  <COLLECTION Entries="2">
    <TRACK TrackID="1" Name="One" Location="file://localhost/music/one.mp3"/>
    <TRACK TrackID="2" Name="Two" Location="file://localhost/music/two%20(mix).mp3"/>
  </COLLECTION>
  <PLAYLISTS><NODE Type="0" Name="ROOT" Count="1">
    <NODE Name="Set" Type="1" KeyType="0" Entries="2"><TRACK Key="2"/><TRACK Key="1"/></NODE>
  </NODE></PLAYLISTS>
</DJ_PLAYLISTS>)");
    // Folders are separated by "/:" in this format, and the playlist's key joins volume, folder
    // and file name. The key refers to b.mp3 with a volume in front, while that file's own entry
    // gives no volume, so the two can't be matched by comparing the whole text.
    write("xml_playlist", "collection.nml", R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<NML VERSION="19"><HEAD COMPANY="x" PROGRAM="y"/>
<COLLECTION ENTRIES="2">
  <ENTRY TITLE="A"><LOCATION DIR="/:Users/:me/:Music/:" FILE="a.mp3" VOLUME="Macintosh HD" VOLUMEID="x"/></ENTRY>
  <ENTRY TITLE="B"><LOCATION DIR="/:Users/:me/:Music/:" FILE="b.mp3"/></ENTRY>
</COLLECTION>
<PLAYLISTS><NODE TYPE="FOLDER" NAME="$ROOT"><SUBNODES COUNT="1">
  <NODE TYPE="PLAYLIST" NAME="Set"><PLAYLIST ENTRIES="1" TYPE="LIST">
    <ENTRY><PRIMARYKEY TYPE="TRACK" KEY="Macintosh HD/:Users/:me/:Music/:b.mp3"/></ENTRY>
  </PLAYLIST></NODE>
</SUBNODES></NODE></PLAYLISTS>
</NML>)");
}

void analyses() {
    // A real analysis of a synthesized track: 16 bars of kicks at 124 bpm with a quiet run.
    const AppConfig::Analysis config;
    std::vector<bool> kickBars(16, true);
    // Bars count from 0, so the kicks are missing from the ninth through the twelfth bar, with
    // kicks before and after them.
    for (int bar = 8; bar < 12; ++bar) kickBars[static_cast<std::size_t>(bar)] = false;
    // One configuration supplies the sample rate for both the synthesis and the analysis. If the
    // two differed, the analyzer would hear another tempo than 124. The audio has one channel,
    // hence channels[0].
    const Fixtures::Audio audio = Fixtures::kickPattern(124, 16, config.sampleRate, 1, 0.25, kickBars);
    write("analysis_cache", "synthesized.plist", encodedPropertyList(TrackAnalyzer::analyze(audio.channels[0], true, config)));
    write("analysis_cache", "planner-shaped.plist", encodedPropertyList(SetPlanning::wellFormedAnalysis(126, 32)));
    // Leaves out the lists of sections and kicks and the detected key and energy, so the file
    // holds an analysis with its optional parts empty.
    TrackAnalysis bare = SetPlanning::wellFormedAnalysis(90, 8);
    bare.sections.clear();
    bare.kickPresence.clear();
    bare.detectedKey.reset();
    bare.detectedEnergy.reset();
    write("analysis_cache", "no-sections.plist", encodedPropertyList(bare));
}

// One set goes from plain to fully decided: entry 0 keeps its defaults, entry 1 has cues, an
// overlap and band swaps, and entry 2 just fades. The second set then borrows entries and a file
// from the first, so the first must be complete before that.
void setFiles() {
    SetFile set;
    set.bpm = 126;
    for (int n = 1; n <= 4; ++n) {
        SetEntry entry;
        entry.id = idNumber(n);
        entry.file = FileUrl::fromPath("/home/dj/Music/track " + std::to_string(n) + ".mp3");
        set.entries.push_back(entry);
    }
    // The numbers fit together: the cues leave bars 8 to 48, and both swap bars, 8 and 4, lie
    // within the overlap of 16.
    set.entries[1].cueInBar = 8;
    set.entries[1].cueOutBar = 48;
    set.entries[1].overlapBars = 16;
    set.entries[1].bassSwapBar = 8;
    set.entries[1].swappedBands = SwapBands{SwapBand::low, SwapBand::high};
    set.entries[1].highSwapBar = 4;
    set.entries[2].fadeInBars = 2;
    set.entries[2].fadeOutBars = 6;
    // An empty set of bands, assigned on purpose. Entries 0 and 2 have nothing assigned, so the
    // file shows "no bands" and "not decided" side by side.
    set.entries[3].swappedBands = SwapBands{};
    write("set_file", "decisions.ravelmint", set.encoded());

    SetFile automatic;
    automatic.entries = {set.entries[0], set.entries[2]};
    // The folder's file is the one of entry 3, which isn't among this set's entries.
    automatic.folder = SetFolder{FileUrl::fromPath("/home/dj/Music/Friday", true), {set.entries[3].file}, true};
    write("set_file", "folder.ravelmint", automatic.encoded());
    write("set_file", "empty.ravelmint", SetFile{}.encoded());
}

// Writes the recovery records and then a real settings file, made by the defaults class itself in
// the scratch folder and copied from there. The same snapshot serves as a seed of its own and as a
// value stored in the settings.
void records(const fs::path& scratch) {
    const FileUrl set = FileUrl::fromPath("/home/dj/Sets/Friday Night.ravelmint");
    // The values are given by position, in the order of the keys in the file: set, bar, bpm, date,
    // resumes. Swapping two numbers would still compile.
    write("playback_recovery", "playing.json", PlaybackRecovery{set, 37.25, 124, 7.5e8, 1}.encoded());
    write("playback_recovery", "fresh.json", PlaybackRecovery{set, 0, 90.5, 0, 0}.encoded());
    const QuitSnapshot snapshot{set, 12.5, TimelinePosition{4, 36}};
    write("quit_snapshot", "timeline.json", snapshot.encoded());
    write("quit_snapshot", "set-only.json", QuitSnapshot{set, std::nullopt, std::nullopt}.encoded());

    // The settings file as the user defaults write it.
    ::setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
    {
        // The configuration folder has to be set before this object exists, so that its file is
        // seed.json in the scratch folder, where it is read below, and not in the user's own
        // settings. The surrounding block ends the object's life before that reading.
        UserDefaults defaults(QStringLiteral("seed"));
        defaults.set(QStringLiteral("sharesUsage"), true);
        defaults.set(QStringLiteral("lastSet"), QString::fromStdString(set.text()));
        defaults.set(QStringLiteral("mainLevel"), 0.8);
        defaults.set(QStringLiteral("mainOutputChannel"), 2);
        defaults.set(QStringLiteral("swapsMids"), true);
        // A list of mixed types here and a map with a number and a truth value on the next line,
        // so nested values are covered as well as plain ones.
        defaults.set(QStringLiteral("recentFolders"), QVariantList{QStringLiteral("/home/dj/Music"), 3});
        defaults.set(QStringLiteral("window"), QVariantMap{{QStringLiteral("width"), 1280}, {QStringLiteral("decks"), false}});
        snapshot.store(defaults);
    }
    QFile file(QString::fromStdString((scratch / "seed.json").string()));
    // Without the file there is nothing to copy, so the run stops with status 1 and doesn't leave
    // an empty seed in its place.
    if (!file.open(QIODevice::ReadOnly)) std::exit(1);
    write("settings_file", "written.json", file.readAll().toStdString());
    write("settings_file", "empty-object.json", "{}");
    // Keys in the snapshot's group, which taking the snapshot removes with it.
    write("settings_file", "snapshot-group.json",
          R"({"quitSnapshot///": {"@data": "AAAAAAAAAENUU09Y"}, "quitSnapshot/x": 1, "quitSnapshots": true})");
    // Two spellings of one key of the group, a leading slash in one of them.
    write("settings_file", "snapshot-leading-slash.json", R"({"/quitSnapshot/x":{},"quitSnapshot/x":true})");
    // A key of the group that never reads as a value, and nothing else of the group to take out.
    write("settings_file", "snapshot-unreadable-only.json", R"({"/quitSnapshot/x":{},"qustSnapshot/x":true})");
}

// Plans one set of two tracks and builds one show from it, then wraps these in the messages of
// both protocols: requests to the engine, which carry an id, and feed messages, which don't. The
// show goes into both.
void messages() {
    const Uuid player = idNumber(1);
    // The track table below keeps pointers to these two analyses, so they have to stay alive and
    // in place while the layout is planned.
    const TrackAnalysis first = SetPlanning::wellFormedAnalysis(124, 32), second = SetPlanning::wellFormedAnalysis(128, 32);
    std::vector<SetEntry> entries(2);
    SetLayout::Tracks tracks;
    for (int n = 0; n < 2; ++n) {
        // The player has number 1, so the entries get 2 and 3 and no two ids in these messages are
        // the same.
        entries[n].id = idNumber(n + 2);
        entries[n].file = FileUrl::fromPath("/home/dj/Music/" + std::to_string(n) + ".flac");
        tracks[entries[n].id] = {n == 0 ? &first : &second, std::nullopt};
    }
    // The tempo of 126 lies between the 124 and 128 the two analyses are made with, so neither
    // track is at the set's own tempo.
    const SetLayout layout = SetLayout::planned(126, entries, tracks, 8, {SwapBand::low, SwapBand::mid});
    // The first track comes with an artist, a key and an energy; the second, below, has none of
    // the three. One show thus has both the filled and the missing form of each.
    ShowTimelineBuilder::TrackInfo info{std::make_shared<const TrackAnalysis>(first), "Night", "Ana", CamelotKey{8, CamelotKey::Mode::minor}, 6};
    const ShowTimeline show =
        ShowTimelineBuilder::build(layout, {{entries[0].id, info}, {entries[1].id, {std::make_shared<const TrackAnalysis>(second), "Day", std::nullopt, std::nullopt, std::nullopt}}});

    MIDIRoute route{.source = -7, .destination = 9, .quantize = MIDIQuantize::quarter, .controls = {}};
    // The control repeats the route's source, -7, in its own key. Its quantize value differs from
    // the route's, so one can be told from the other after reading.
    route.controls[{.source = -7, .channel = 0, .kind = MIDIControlKind::note, .number = 36}] = {MIDIQuantize::eighth, 12};
    const auto envelope = [](std::int64_t id, EngineRequest request) {
        return JsonCoding::write(Json(EngineEnvelope{id, std::move(request)}));
    };
    // Player commands are nested twice: the command with the player's id, and that inside the
    // numbered envelope. The parameter hides the lambda's own name within the body.
    const auto command = [&](std::int64_t id, PlayerCommand command) {
        return envelope(id, EngineRequest{EngineRequest::Player{player, std::move(command)}});
    };
    write("engine_envelope", "hello.json", envelope(1, {EngineRequest::Hello{}}));
    write("engine_envelope", "create-main.json", envelope(2, {EngineRequest::CreateMain{FileUrl::fromPath("/home/dj/Sets/a b.ravelmint")}}));
    write("engine_envelope", "load.json", command(3, {PlayerCommand::Load{layout}}));
    write("engine_envelope", "set-levels.json", command(4, {PlayerCommand::SetLevels{0.8f, 0.5f}}));
    write("engine_envelope", "set-output.json", command(5, {PlayerCommand::SetOutput{"alsa_output.pci-0000", 2}}));
    write("engine_envelope", "move-by-bars.json", command(6, {PlayerCommand::MoveByBars{-4}}));
    write("engine_envelope", "show.json", envelope(7, {EngineRequest::Show{show}}));
    write("engine_envelope", "sync.json", envelope(8, {EngineRequest::Sync{-123456, "alsa_output.usb-1", 2, 0.015}}));
    write("engine_envelope", "forward.json", envelope(9, {EngineRequest::Forward{{route}, 0.25}}));

    const auto message = [](FeedMessage message) { return JsonCoding::write(Json(message)); };
    // Uses the feed's own version constant, so after a version change a new run gives a greeting
    // with the new number.
    write("feed_message", "hello.json", message({FeedMessage::Hello{Feed::version}}));
    write("feed_message", "show.json", message({FeedMessage::Show{show}}));
    write("feed_message", "no-show.json", message({FeedMessage::Show{std::nullopt}}));
    write("feed_message", "state.json",
          message({FeedMessage::State{FeedState{true, 95.25, 512.5, FeedLevels{0.8f, 0.5f, 0.1f}}}}));
}

// The phone's commands and the signalling service's messages as the project writes them; the
// ICE servers and the event stream, which the project only reads, as the service sends them.
void remoteMessages() {
    const auto command = [](RemoteCommand command) { return command.encode(); };
    write("remote_message", "pause.json", command({RemoteCommand::Pause{}}));
    write("remote_message", "seek.json", command({RemoteCommand::Seek{93.5}}));
    write("remote_message", "load.json", command({RemoteCommand::Load{"Club/Friday late.rvm"}}));
    write("remote_message", "rate.json", command({RemoteCommand::Rate{idNumber(3), 2}}));
    write("remote_message", "move.json", command({RemoteCommand::Move{idNumber(3), idNumber(4)}}));
    // A session description with real line breaks in it, which JSON has to carry as escapes.
    const RemoteSignal offer{RemoteSignal::Description{"offer", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\n"}};
    const RemoteSignal candidate{RemoteSignal::Candidate{"candidate:1 1 UDP 2122252543 192.168.1.4 50000 typ host", "0"}};
    write("remote_message", "offer.json", offer.encode());
    write("remote_message", "candidate.json", candidate.encode());
    const std::string servers =
        R"([{"urls":["stun:stun.example.net:3478","turn:turn.example.net:3478?transport=udp"],"username":"u:1","credential":"p+/="}])";
    write("remote_message", "ice-servers.json", servers);
    // The first event ends its lines with CR LF and the others with LF alone, and a comment line
    // stands between them; a blank line closes each event. The JSON after "data:" has to stay on
    // one line, because a line break would end the field.
    write("remote_message", "events.txt",
          "event: ready\r\ndata: {\"iceServers\":" + servers + ",\"peer\":false}\r\n\r\n: keep-alive\n\n"
          "event: peer\ndata: {\"present\":true}\n\nevent: signal\ndata: " + candidate.encode() + "\n\n"
          "event: replaced\ndata: {}\n\n");
    // A value nested far deeper than any message: read and looked at without recursing.
    write("remote_message", "nested.json", std::string(10000, '['));
}

// The secrets file as the secret store writes it (compact JSON: the secrets by name, the names
// the keyring keeps under "inKeyring"), and as an older or hand-edited one may hold it.
void secretsFiles() {
    write("secrets_file", "kept.json", R"({"remoteToken":"q3V8cKx0fJ2mZ7uT1bN4sW9dR6hY5gL0aE3iO8pU2yQ","accountKey":"account-key-1"})");
    // The token is said to be in the keyring and isn't in the file. The secrets target runs
    // without a keyring, so with this input it must make no new token and leave the file as it
    // was.
    write("secrets_file", "kept-in-keyring.json", R"({"accountKey":"account-key-1","inKeyring":["remoteToken"]})");
    // The other way round: the token is at hand, and it is the account key that is out of reach.
    write("secrets_file", "key-in-keyring.json", R"({"remoteToken":"tok","inKeyring":["accountKey"]})");
    // In the raw string the backslashes reach the file as they stand, so the file itself is plain
    // text and the control characters appear only once the JSON is decoded. The secrets target
    // requires that none of them is in a token or key that is used.
    write("secrets_file", "control-characters.json", R"({"remoteToken":"abc\r\nX-Injected: 1","accountKey":"key\u0000more\t"})");
    write("secrets_file", "wrong-types.json", R"({"remoteToken":7,"accountKey":null,"inKeyring":"remoteToken"})");
    // Present but empty. The secrets target requires a token that isn't empty, so this one can't
    // simply be taken over.
    write("secrets_file", "empty-token.json", R"({"remoteToken":"","accountKey":""})");
}

}  // namespace

// The stored MIDI mappings: the bindings list, a NUL byte, the forwarding table, as the
// mappings model writes them; and stored controls far outside MIDI's ranges (an edited file).
void midiMappings() {
    using namespace std::string_literals;
    // Three bindings with fewer and fewer parts: the first has all of them, the second lacks
    // quantize and transpose, and the third has no action either.
    const std::string list =
        R"([{"control":{"source":-5,"channel":9,"kind":"note","number":36},"device":"Pads","action":{"playback":{"_0":"playPause"}},)"
        R"("mode":"button","quantize":"eighthTriplet","transpose":12},)"
        R"({"control":{"source":-5,"channel":0,"kind":"controlChange","number":7},"device":"Pads","action":{"tempo":{}},)"
        R"("mode":"relativeSigned"},)"
        R"({"control":{"source":3,"channel":15,"kind":"pitchBend","number":0},"device":"Wheel","mode":"absolute"}])";
    // A flat array in which a source and its route take turns. The source -5 is the one the
    // bindings use, and the last destination is the smallest 32-bit integer.
    const std::string table = R"([-5,{"destination":9,"quantize":"sixteenth"},3,{"destination":-2147483648}])";
    // The suffix on "\0"s is needed: it makes a string of length 1, while a plain "\0" would add
    // nothing and let the two JSON texts run together.
    write("midi_mappings", "bindings-and-routes.bin", list + "\0"s + table);
    write("midi_mappings", "bindings-only.bin", list);
    write("midi_mappings", "routes-only.bin", "[]\0"s + table);
    // The channel is the largest 64-bit integer, so it can be read as one, but it overflows as
    // soon as anything is added to it or it is narrowed.
    write("midi_mappings", "huge-channel.bin",
          R"([{"control":{"source":-5,"channel":9223372036854775807,"kind":"note","number":60},"device":"Pads","mode":"button"}])"s +
              "\0"s + table);
    // The smallest 64-bit integer, which has no positive counterpart in that type: negating it
    // overflows.
    write("midi_mappings", "huge-negative-note.bin",
          R"([{"control":{"source":-5,"channel":0,"kind":"note","number":-9223372036854775808},"device":"Pads","mode":"button"}])"s +
              "\0"s + table);
}

// The three visuals' settings records as the visuals controller stores them: the defaults, records
// whose routes push and walk in every space, and the knobs and route amounts no control could set.
void visualsSettings() {
    const auto json = [](const auto& settings) { return JsonCoding::write(Json(settings)); };
    write("visuals_settings", "lines-defaults.json", json(LineSettings()));
    write("visuals_settings", "terrain-defaults.json", json(TerrainSettings()));
    write("visuals_settings", "universe-defaults.json", json(UniverseSettings()));

    LineSettings lines;
    lines.sketch = 7;
    lines.space = LineSpace::echo;
    // The routes are added to those the defaults already have. The first passes a small amount,
    // the second leaves it to the constructor, and the third pushes by 3.
    lines.routes.emplace_back(RouteSource::highs, LineTarget::tilt, RouteMotion::backAndForth, 0.02f);
    lines.routes.emplace_back(RouteSource::lows, LineTarget::hue, RouteMotion::startOver);
    lines.routes.emplace_back(RouteSource::kick, LineTarget::depth, RouteMotion::push, 3.0f);
    write("visuals_settings", "lines-walking-echo.json", json(lines));
    // Changes the same object, so this seed keeps the sketch number and the added routes of the
    // one before and differs in space and fit.
    lines.space = LineSpace::tesseract;
    lines.fit = ScreenFit::stretch;
    write("visuals_settings", "lines-tesseract.json", json(lines));

    TerrainSettings terrain;
    terrain.fit = ScreenFit::fit;
    terrain.routes.emplace_back(RouteSource::mids, TerrainTarget::rows, RouteMotion::backAndForth, 0.02f);
    terrain.routes.emplace_back(RouteSource::kick, TerrainTarget::tilt, RouteMotion::push, 3.0f);
    write("visuals_settings", "terrain-walking.json", json(terrain));

    UniverseSettings universe;
    // Above 2^63 and with its lowest bit set, so neither a signed 64-bit integer nor a double can
    // hold it exactly.
    universe.rules = 0xfeedfacecafebeefull;
    universe.space = UniverseSpace::volume;
    universe.routes.emplace_back(RouteSource::kick, UniverseTarget::time, RouteMotion::push, 3.0f);
    universe.routes.emplace_back(RouteSource::highs, UniverseTarget::orbit, RouteMotion::startOver, 0.02f);
    write("visuals_settings", "universe-volume.json", json(universe));

    // Written by hand, with knobs of different visuals in one object. 3e38 is still just below the
    // largest float, about 3.4e38, so it arrives as a finite number; multiplying it by 2 gives
    // infinity.
    write("visuals_settings", "knobs-beyond-their-ranges.json",
          R"({"scale":3e38,"zoom":3e38,"distance":3e38,"rows":0,"tilt":-400,"particles":1e9,"sketch":1e30,"space":"volume"})");

    // Route amounts no editor could set, and a walk on a knob without a setting.
    UniverseSettings pushed;
    // Needs the default settings to have at least one route, since front() on an empty list is
    // undefined.
    pushed.routes.front().amount = 3e38f;  // the kick's push on the zoom
    pushed.routes.emplace_back(RouteSource::lows, UniverseTarget::tilt, RouteMotion::backAndForth, -2.0f);
    pushed.routes.emplace_back(RouteSource::mids, UniverseTarget::time, RouteMotion::startOver, 1e30f);
    write("visuals_settings", "routes-beyond-their-ranges.json", json(pushed));
}

// Text with XML's markup characters escaped.
std::string xmlEscaped(std::string_view text) {
    // Works through the input once, character by character, so an ampersand it has written isn't
    // escaped again. Notes holding "&lt;" become "&amp;lt;"; the XML parser turns that back into
    // "&lt;", which is what the HTML parser should see. Quotation marks stay, so the result suits
    // element text but not attribute values.
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// An update feed of releases, each a version and its notes.
std::string updateFeed(const std::vector<std::pair<std::string, std::string>>& releases) {
    std::string feed = R"(<?xml version="1.0" encoding="utf-8"?><rss version="2.0" xmlns:rm="https://ravelmint.example/xml/update"><channel>)";
    for (const auto& [version, notes] : releases) {
        // Only the notes are escaped, so a version must not hold markup characters. The short
        // version is the first three characters, "0.2" for "0.2.0", which fits versions whose
        // first two parts have one digit.
        feed += "<item><title>Ravelmint " + version + "</title><rm:version>" + version + "</rm:version><rm:shortVersionString>" +
                version.substr(0, 3) + "</rm:shortVersionString><link>https://ravelmint.example/download/" + version +
                "</link><rm:releaseNotesLink>https://ravelmint.example/notes/" + version + "</rm:releaseNotesLink><description>" +
                xmlEscaped(notes) + "</description></item>";
    }
    return feed + "</channel></rss>";
}

// Update feeds with notes in the dialog's subset, as plain text, as XHTML written into the feed,
// the small ones of the notes the dialog's suite shows, notes that go on past what the HTML
// parser is given, and notes from a grammar of tags left unfinished or named in passing, of
// HTML inside SVG pictures and MathML formulas, and of empty comments, in HTML and in plain text.
void updateFeeds() {
    // Two releases in one feed, the older first: one with HTML notes, lists within lists included,
    // and one with plain text, whose indentation and two kinds of line end are part of the input.
    write("update_feed", "releases.xml",
          updateFeed({{"0.2.0", "<h2>New</h2><p>Faster <b>import</b> and <i>more</i>.</p><ol><li>One<ul><li>under one</li></ul></li>"
                                "<li><p>Two</p><p>and its second paragraph</p></li></ol><p>Line<br>break &amp; entities &lt;&#x263A;&gt;</p>"},
                      {"0.3.0", "Plain notes\n  indented\r\nlines"}}));
    // The version is in the enclosure's attributes and not in elements of its own, and the prefix
    // "up" is not declared anywhere. The description is escaped by hand, as this feed doesn't go
    // through updateFeed().
    write("update_feed", "enclosure.xml",
          R"(<rss><channel><item><enclosure url="https://x.example/r.tar.gz" up:version="1.0" up:shortVersionString="1"/><description>)"
          "&lt;table&gt;&lt;tr&gt;&lt;td&gt;cell&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;</description></item></channel></rss>");
    // The notes are child elements of the description, not escaped text. Prefixed and plain tags,
    // preformatted text and a CDATA section, in which "<cdata>" is text and no tag, are mixed.
    write("update_feed", "xhtml.xml",
          R"(<rss xmlns:x="http://www.w3.org/1999/xhtml"><channel><item><version>1.0</version><description>Intro <x:p class="a">)"
          "Fixed <b>this</b> &amp; <i>that</i><br/></x:p><pre>  kept\n  lines</pre><![CDATA[<cdata>]]></description></item></channel></rss>");
    for (const HostileNotes::Notes& notes : HostileNotes::all("/nonexistent/picture.png", "/nonexistent/fifo.png"))
        if (notes.description.size() <= 2 * HostileNotes::KiB) write("update_feed", notes.name + ".xml", updateFeed({{"0.3.0", notes.description}}));
    write("update_feed", "longer-than-read.xml",
          updateFeed({{"0.3.0", HostileNotes::filled("<p>notes</p><p>", "word ", 17 * HostileNotes::KiB, "</p><p>after</p>")}}));

    // Every opening is joined with every fragment and every ending: 2 times 16 times 3 gives 96
    // files. The first opening starts with a tag, the second is bare text, so each fragment is met
    // in both kinds of notes.
    const std::string_view befores[]{"<p>Intro.</p>", "Plain intro "};
    const std::string_view middles[]{
        "<img decoding: 2x",
        "<wbr and more",
        "if a<br and b>c then",
        "Old: <input\nNew: output >",
        "<svg><p>Fix.</p></svg>",
        "<svg><g><b>Fix</b> it</g></svg>",
        "<svg><font color=red>Fix</font></svg>",
        "<math><p>x = 2</p></math>",
        "<!-->",
        "<!--->",
        "<!-- a <!--> b -->",
        "<template><p>hidden",
        "<br clear>",
        "<img alt=\"a > b\" src=x>",
        "<!DOCTYPE html",
        "<p class=\"unfinished>",
    };
    // The empty ending leaves a fragment cut off at the end of the notes; with the other two, an
    // unfinished tag runs on into what follows.
    const std::string_view afters[]{"", "<p>End.</p>", " end\nnext line"};
    // Numbers the files in loop order: tags-1 to tags-48 have the first opening, and tags-49 is
    // the first fragment after the second one. A fragment added in the middle renumbers the later
    // ones.
    int n = 0;
    for (const std::string_view before : befores)
        for (const std::string_view middle : middles)
            for (const std::string_view after : afters)
                write("update_feed", "tags-" + std::to_string(++n) + ".xml",
                      updateFeed({{"0.3.0", std::string(before) + std::string(middle) + std::string(after)}}));
}

// Numbers at the edges of what JSON readers take, for every target that reads JSON: -0 (read as
// the integer 0), -0.0 (a double that must stay negative when written again), 1e39 (beyond a
// float), -1e39, 1e-400 (below a double's smallest) and 2^53 + 1 (beyond a double's whole numbers).
void edgeNumbers() {
    // These inputs are spelled by hand, because the exact text of a number matters here: -0 and
    // -0.0, for instance, are read as different types.
    write("visuals_settings", "edge-numbers.json",
          R"({"tilt":-0.0,"hue":-0,"zoom":1e39,"scale":-1e39,"glow":1e-400,"particles":9007199254740993,"rules":-0,"routes":[)"
          R"({"id":"FAF31FE1-5067-44F2-83AC-D50E4B464CC0","source":"kick","target":"zoom","motion":"push","amount":-0.0}]})");
    // The player's id is the text form of idNumber(1), so the record is well-formed apart from its
    // numbers.
    write("engine_envelope", "edge-numbers.json",
          R"({"id":-0,"request":{"player":{"_0":"00000000-0000-4000-0000-000000000001","_1":{"setLevels":{"own":-0.0,"reference":1e39}}}}})");
    // 2^53 + 1 stands where a 64-bit id is read. Taken through a double it would come back as
    // 9007199254740992, one less.
    write("engine_envelope", "edge-offset.json",
          R"({"id":9007199254740993,"request":{"sync":{"clockDestination":-0,"pulseDevice":"x","pulseChannel":-0.0,"offset":-0.0}}})");
    write("feed_message", "edge-numbers.json",
          R"({"state":{"_0":{"isSounding":true,"currentTime":-0.0,"hostTime":-0,"levels":{"low":1e39,"mid":-0.0,"high":1e-400}}}})");
    using namespace std::string_literals;
    // In the table the odd numbers stand both as sources, where they serve as keys, and as
    // destinations inside the routes.
    write("midi_mappings", "edge-numbers.bin",
          R"([{"control":{"source":-0,"channel":-0.0,"kind":"note","number":1e39},"device":"Pads","mode":"button","transpose":-0.0}])"s +
              "\0"s + R"([-0,{"destination":-0.0},1e39,{"destination":-0}])");
    write("playback_recovery", "edge-numbers.json",
          R"({"set":"file:///home/dj/Sets/a.ravelmint","bar":-0.0,"bpm":1e39,"date":-0,"resumes":-0.0})");
    write("quit_snapshot", "edge-numbers.json",
          R"({"set":"file:///home/dj/Sets/a.ravelmint","playheadBar":-0.0,"timeline":{"originBar":-0,"pointsPerBar":1e39}})");
    write("remote_message", "edge-seek.json", R"({"seek":{"time":-0.0}})");
    write("remote_message", "edge-rate.json", R"({"rate":{"track":"00000000-0000-4000-0000-000000000003","stars":-0.0}})");
    write("secrets_file", "edge-numbers.json", R"({"remoteToken":-0.0,"accountKey":1e39,"inKeyring":[-0]})");
    write("set_file", "edge-numbers.ravelmint",
          R"({"version":1,"bpm":-0.0,"entries":[{"file":"file:///m/a.mp3","id":"00000000-0000-4000-0000-000000000001",)"
          R"("cueInBar":-0,"cueOutBar":1e39,"fadeInBars":-0.0}]})");
    write("settings_file", "edge-numbers.json",
          R"({"mainLevel":-0.0,"mainOutputChannel":-0,"cueMix":1e39,"midiClockOffset":1e-400,"trackListHeight":9007199254740993})");
    // The corners the inputs above leave out, each where its target reads a number.
    write("engine_envelope", "edge-small.json",
          R"({"id":1,"request":{"player":{"_0":"00000000-0000-4000-0000-000000000001","_1":{"setLevels":{"own":1e-400,"reference":-1e39}}}}})");
    write("feed_message", "edge-hello.json", R"({"hello":{"version":9007199254740993}})");
    write("feed_message", "edge-state.json",
          R"({"state":{"_0":{"isSounding":false,"currentTime":-1e39,"hostTime":9007199254740993,"levels":{"low":-0,"mid":1e-400,"high":-1e39}}}})");
    write("midi_mappings", "edge-beyond.bin",
          R"([{"control":{"source":9007199254740993,"channel":1e-400,"kind":"controlChange","number":-1e39},"device":"Pads","mode":"absolute","transpose":1e-400}])"s +
              "\0"s + R"([9007199254740993,{"destination":1e-400},-1e39,{"destination":9007199254740993}])");
    write("playback_recovery", "edge-beyond.json",
          R"({"set":"file:///home/dj/Sets/a.ravelmint","bar":1e-400,"bpm":-1e39,"date":9007199254740993,"resumes":9007199254740993})");
    write("quit_snapshot", "edge-beyond.json",
          R"({"set":"file:///home/dj/Sets/a.ravelmint","playheadBar":1e-400,"timeline":{"originBar":9007199254740993,"pointsPerBar":-1e39}})");
    write("remote_message", "edge-seek-tiny.json", R"({"seek":{"time":1e-400}})");
    write("remote_message", "edge-seek-huge.json", R"({"seek":{"time":1e39}})");
    write("remote_message", "edge-seek-negative.json", R"({"seek":{"time":-1e39}})");
    write("remote_message", "edge-rate-whole.json", R"({"rate":{"track":"00000000-0000-4000-0000-000000000003","stars":9007199254740993}})");
    write("remote_message", "edge-rate-zero.json", R"({"rate":{"track":"00000000-0000-4000-0000-000000000003","stars":-0}})");
    write("secrets_file", "edge-beyond.json", R"({"remoteToken":1e-400,"accountKey":-1e39,"inKeyring":[9007199254740993]})");
    write("set_file", "edge-beyond.ravelmint",
          R"({"version":1,"bpm":1e-400,"entries":[{"file":"file:///m/a.mp3","id":"00000000-0000-4000-0000-000000000001",)"
          R"("cueInBar":9007199254740993,"cueOutBar":-1e39,"fadeInBars":1e-400,"fadeOutBars":9007199254740993}]})");
    write("settings_file", "edge-negative.json", R"({"mainLevel":-1e39,"cueMix":-1e39,"midiClockOffset":-1e39})");
}

// Settings files as a hand-edit or a crash may leave them: none of them reads, and each is kept.
void damagedSettingsFiles() {
    // The comma is missing after the first value; everything else is in order, as after a slip in
    // an editor.
    write("settings_file", "comma-missing.json", "{\n    \"swapsMids\": true\n    \"lastSet\": \"/home/dj/Sets/a.rvm\"\n}\n");
    // Ends in the middle of a string, as when writing stopped halfway.
    write("settings_file", "truncated.json", "{\n    \"lastSet\": \"/home/dj/Se");
    // The brackets match, so the text is well-formed and its depth alone, 1100 arrays within an
    // object, is what keeps it from being read.
    write("settings_file", "nested-too-deep.json", "{\"a\": " + std::string(1100, '[') + std::string(1100, ']') + "}");
    write("settings_file", "empty.json", "");
    // Valid JSON, but an array where settings need an object at the top.
    write("settings_file", "no-object.json", "[true]");
}

// A well-formed value followed by a NUL byte and more, and by a second value, for every target
// that reads JSON: neither reads as the first value alone.
void trailingBytes() {
    using namespace std::string_literals;
    // The file names are the same for every target and only the extension is passed, so a second
    // call for one target would replace the files of the first.
    const auto cutShort = [](const std::string& target, const std::string& extension, const std::string& value) {
        // What follows the NUL is a whole value again. A reader that stopped at the NUL would find
        // nothing wrong, and that is the reading this seed is meant to catch.
        write(target, "nul-then-more" + extension, value + "\0"s + value);
        write(target, "second-value" + extension, value + "\n" + value);
    };
    cutShort("engine_envelope", ".json", R"({"id":1,"request":{"hello":{}}})");
    cutShort("feed_message", ".json", R"({"hello":{"version":1}})");
    cutShort("remote_message", ".json", R"({"pause":{}})");
    cutShort("playback_recovery", ".json", R"({"set":"file:///home/dj/Sets/a.ravelmint","bar":0,"bpm":90.5,"date":0,"resumes":0})");
    cutShort("quit_snapshot", ".json", R"({"set":"file:///home/dj/Sets/a.ravelmint"})");
    cutShort("set_file", ".ravelmint", R"({"entries":[],"version":1})");
    cutShort("secrets_file", ".json", R"({"accountKey":"account-key-1","inKeyring":["remoteToken"]})");
    cutShort("visuals_settings", ".json", R"({"zoom":0.8,"space":"flat"})");
    cutShort("settings_file", ".json", "{\n    \"swapsMids\": true\n}\n");
    // The list, its separator, then a table followed by a NUL and more.
    write("midi_mappings", "nul-then-more.bin", "[]\0"s + R"([3,{"destination":9}])" + "\0"s + R"([3,{"destination":9}])");
    // A second value follows in both parts, after the list and after the table.
    write("midi_mappings", "second-value.bin", R"([][{"control":{"source":1}}])" + "\0"s + R"([3,{"destination":9}] [])");
}

// Settings values no double or data carries exactly, which are written back as spelled.
void settingsAsSpelled() {
    // "big" is above the largest signed 64-bit integer but fits an unsigned one, and "huge" fits
    // neither. "more" has more digits than a double keeps and would come back as 0.1. In "in" the
    // values are exact as doubles, but 1.50 and 1E2 would lose their spelling.
    write("settings_file", "spelled-values.json",
          R"({"d":{"@data":"not base64!"},"e":{"@data":"eyJ"},"big":12345678901234567890,"huge":123456789012345678901234,)"
          R"("more":0.10000000000000000000001,"nz":-0.0,"tiny":1e-400,"in":[1.50,{"x":1E2}]})");
    // Beyond a double's range, alone and in arrays, and a key and a text that begin with U+FEFF
    // (escaped, and as its UTF-8 bytes) beside the same key without it.
    write("settings_file", "beyond-range.json",
          R"({"mainLevel":0.5,"big":1e400,"negative":-1e400,"just":1e309,"in":[1e400,-1e400,[1e309]],"standIn":0e-0,"zero":-0})");
    // The literal is split before "c" because c is a hex digit and would be taken into the escape
    // \xBF. The doubled backslashes put the six characters of a JSON escape into the file, while
    // the \xEF\xBB\xBF runs put the bytes themselves there.
    write("settings_file", "feff-keys.json",
          "{\"\\ufeffb\":1,\"b\":2,\"\xEF\xBB\xBF" "c\":\"\xEF\xBB\xBF" "text\",\"c\":\"\\ufeff\"}");
}

// Ends with 2 for a wrong call and 1 when a seed can't be written. The generators each build their
// own inputs, but records() points the configuration folder at the scratch folder for the rest of
// the process.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    // Has to come before the first generator, since write() builds every path from it.
    root = argv[1];
    // Declared here so that the folder outlasts records(), which has the settings file written
    // into it and reads it back.
    Fixtures::TempDir scratch;
    tags();
    playlists();
    analyses();
    setFiles();
    records(scratch.path());
    messages();
    remoteMessages();
    secretsFiles();
    midiMappings();
    visualsSettings();
    updateFeeds();
    edgeNumbers();
    damagedSettingsFiles();
    trailingBytes();
    settingsAsSpelled();
    return 0;
}
