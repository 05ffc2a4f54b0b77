#pragma once

#include "platform/Volumes.h"
#include "platform/XmlStreamParser.h"
#include "config/FileUrl.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The XML event handler behind `PlaylistReader` for XML playlists and DJ libraries. One
// handler understands four vocabularies at once and collects each one's entries while the
// document streams past:
// - XSPF: the text of every `location` inside `trackList` (a URI reference: its percent
//   escapes are decoded, unless the file exists as written);
// - folder files with `song` elements: their `path` attributes;
// - XML libraries with a `COLLECTION` of `TRACK`s (`TrackID`, `Location`) and `PLAYLISTS`
//   whose `NODE`s list tracks by id or by location;
// - NML libraries: the collection's `LOCATION`s and every playlist `PRIMARYKEY`.
// Element and attribute names are compared exactly, without namespaces. A handler serves one
// document; read `result()` after parsing (also after a parse error, to keep what was read).
class XMLPlaylist : public XmlStreamParser::Handler {
public:
    // `folder`: the folder of the playlist file, the base of relative locations.
    explicit XMLPlaylist(FileUrl folder);

    void startElement(const std::string& name, const XmlStreamParser::Attributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(const std::string& name) override;

    // Whether the document has elements and none of them is one the four vocabularies are
    // made of: a document of another format (a property-list library, say), not a playlist
    // that names nothing.
    bool ofOtherFormat() const { return sawElement_ && !sawVocabulary_; }

    // All entries: XSPF, then folder-file songs, then the library playlists' entries (or the
    // whole collection when no playlist entry resolved), then the NML playlist entries (or
    // the whole NML collection when there are none).
    std::vector<FileUrl> result() const;

    // The library playlists' entries resolved to files: location entries decoded from their
    // URLs, id entries looked up in the collection (the first track of an id wins).
    std::vector<FileUrl> rekordboxPlaylist() const;

    // An NML location key (a volume name, then the path with every separator written "/:")
    // as a file: the path from "/" when it exists, else the first existing place of the path
    // on a volume of that name, else the path from "/". Nothing for a key without "/:".
    static std::optional<FileUrl> traktor(std::string_view key);
    // The same with the mount points to look in given (see `Volumes::mountPoints`).
    static std::optional<FileUrl> traktor(std::string_view key, const std::vector<std::filesystem::path>& mounts);

private:
    struct CollectionTrack {
        std::string id;
        FileUrl file;
    };
    std::optional<FileUrl> traktorLocation(std::string_view key);
    std::optional<FileUrl> xspfLocation(std::string_view location);

    struct PlaylistKey {
        std::string key;
        bool isLocation;
    };

    // How many elements of each name that the rules look for are open, so that asking
    // whether one is open does not walk the whole path of a deeply nested document.
    struct OpenCounts {
        int playlists = 0;   // "PLAYLISTS"
        int collection = 0;  // "COLLECTION"
        int trackList = 0;   // "trackList"
        void count(const std::string& name, int change);
    };

    FileUrl folder_;
    std::vector<std::string> path_;
    std::string text_;
    std::vector<FileUrl> xspf_;
    std::vector<FileUrl> virtualDJ_;
    std::vector<CollectionTrack> rekordboxCollection_;
    bool rekordboxKeyIsLocation_ = false;
    std::vector<PlaylistKey> rekordboxKeys_;
    std::vector<FileUrl> traktorCollection_;
    std::vector<FileUrl> traktorPlaylists_;
    OpenCounts open_;
    bool sawElement_ = false;
    bool sawVocabulary_ = false;
    // A library names thousands of files: the mount table is read once per document.
    mutable Volumes::Lookup volumes_;
};
