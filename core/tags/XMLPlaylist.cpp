/*
 * Turns the event stream of an XML playlist or DJ library into file entries in one pass, without
 * building a tree. The start and end handlers keep a stack of open element names and a few open
 * counts, which decide whether an element's attributes or text name a track. Locations are
 * resolved as they are met, but playlist keys are only stored, since an id can be looked up only
 * once the collection is known. The result is then joined from the separate lists, so it is
 * complete only after the last event.
 */
#include "tags/XMLPlaylist.h"

#include "platform/PercentEncoding.h"
#include "tags/PlaylistReader.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <unordered_map>

namespace {

// Null means the attribute is absent, while a present but empty one gives a pointer to an empty
// string. The pointer is into `attributes` and lasts no longer than that map.
const std::string* attribute(const XmlStreamParser::Attributes& attributes, std::string_view name) {
    const auto found = attributes.find(name);
    return found == attributes.end() ? nullptr : &found->second;
}

// Space, tab and the line breaks around a location written on its own lines.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const std::size_t start = text.find_first_not_of(blanks);
    // Without this return, text of blanks alone would make `substr` throw for a start past the
    // end.
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

// The elements that make a document one of the four vocabularies, wherever they stand.
bool isVocabularyElement(const std::string& name) {
    static const std::array<std::string_view, 8> names{"playlist", "trackList", "VirtualFolder", "song",
                                                       "DJ_PLAYLISTS", "COLLECTION", "PLAYLISTS", "NML"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

XMLPlaylist::XMLPlaylist(FileUrl folder) : folder_(std::move(folder)) {}

// Called with 1 at a start tag and -1 at its end, so nested elements of one name keep the count
// above zero until the outermost closes.
void XMLPlaylist::OpenCounts::count(const std::string& name, int change) {
    if (name == "PLAYLISTS") playlists += change;
    else if (name == "COLLECTION") collection += change;
    else if (name == "trackList") trackList += change;
}

void XMLPlaylist::startElement(const std::string& name, const XmlStreamParser::Attributes& attributes) {
    // Copied before the push below, after which `back()` is the element itself.
    const std::string parent = path_.empty() ? std::string() : path_.back();
    const bool hasParent = !path_.empty();
    path_.push_back(name);
    open_.count(name, 1);
    // Text gathers from the latest start tag on, so whatever stood before a location is not part
    // of it.
    text_.clear();
    sawElement_ = true;
    if (!sawVocabulary_) sawVocabulary_ = isVocabularyElement(name);

    if (name == "song") {
        if (const auto* location = attribute(attributes, "path")) {
            if (auto url = PlaylistReader::file(*location, folder_, volumes_)) virtualDJ_.push_back(std::move(*url));
        }
        return;
    }
    if (name == "NODE" && open_.playlists > 0) {
        if (const auto* type = attribute(attributes, "Type"); type != nullptr && *type == "1") {
            // A playlist (folder nodes leave the kind alone): its tracks are named by location
            // when KeyType is "1", else by track id.
            const auto* keyType = attribute(attributes, "KeyType");
            // Holds for the tracks that follow until the next playlist node; each stored key takes
            // its own copy.
            rekordboxKeyIsLocation_ = keyType != nullptr && *keyType == "1";
            return;
        }
    }
    // The direct parent tells the two uses of TRACK apart: under COLLECTION it defines a track,
    // under NODE it refers to one.
    if (name == "TRACK" && hasParent && parent == "COLLECTION") {
        const auto* id = attribute(attributes, "TrackID");
        const auto* location = attribute(attributes, "Location");
        if (id == nullptr || location == nullptr) return;
        // Absolute "file:" URLs; resolving decodes their escapes.
        if (auto url = PlaylistReader::file(*location, std::nullopt, volumes_)) rekordboxCollection_.push_back({*id, std::move(*url)});
        return;
    }
    if (name == "TRACK" && hasParent && parent == "NODE") {
        if (const auto* key = attribute(attributes, "Key")) rekordboxKeys_.push_back({*key, rekordboxKeyIsLocation_});
        return;
    }
    if (name == "LOCATION" && open_.collection > 0) {
        const auto* directory = attribute(attributes, "DIR");
        const auto* file = attribute(attributes, "FILE");
        if (directory == nullptr || file == nullptr) return;
        const auto* volume = attribute(attributes, "VOLUME");
        // VOLUME "Disk", DIR "/:Music/:" and FILE "a.mp3" join to "Disk/:Music/:a.mp3", the form
        // that a PRIMARYKEY carries whole.
        if (auto url = traktorLocation((volume != nullptr ? *volume : std::string()) + *directory + *file)) {
            traktorCollection_.push_back(std::move(*url));
        }
        return;
    }
    if (name == "PRIMARYKEY") {
        const auto* type = attribute(attributes, "TYPE");
        const auto* key = attribute(attributes, "KEY");
        if (type == nullptr || *type != "TRACK" || key == nullptr) return;
        if (auto url = traktorLocation(*key)) traktorPlaylists_.push_back(std::move(*url));
    }
}

// Appends, so text that arrives in several pieces is whole when the end tag reads it.
void XMLPlaylist::characters(std::string_view text) { text_ += text; }

void XMLPlaylist::endElement(const std::string& name) {
    if (name == "location" && open_.trackList > 0) {
        if (auto url = xspfLocation(trimmed(text_))) xspf_.push_back(std::move(*url));
    }
    if (!path_.empty()) {
        // Takes the name from the stack, not from the argument, so each decrement matches the
        // increment made at the start.
        open_.count(path_.back(), -1);
        path_.pop_back();
    }
}

std::vector<FileUrl> XMLPlaylist::result() const {
    std::vector<FileUrl> entries = xspf_;
    entries.insert(entries.end(), virtualDJ_.begin(), virtualDJ_.end());
    std::vector<FileUrl> playlists = rekordboxPlaylist();
    if (playlists.empty()) {
        for (const CollectionTrack& track : rekordboxCollection_) entries.push_back(track.file);
    } else {
        entries.insert(entries.end(), playlists.begin(), playlists.end());
    }
    // Both choices are lvalues of one type, so the reference binds to the chosen list without a
    // copy.
    const auto& traktorEntries = traktorPlaylists_.empty() ? traktorCollection_ : traktorPlaylists_;
    entries.insert(entries.end(), traktorEntries.begin(), traktorEntries.end());
    return entries;
}

std::vector<FileUrl> XMLPlaylist::rekordboxPlaylist() const {
    std::unordered_map<std::string, const FileUrl*> byId;
    // `emplace` leaves an id that is already present alone, which is how the first track wins. The
    // pointers stay valid because the collection does not change during this call.
    for (const CollectionTrack& track : rekordboxCollection_) byId.emplace(track.id, &track.file);
    std::vector<FileUrl> entries;
    // Entries follow the order of the keys, repeats included; a key that resolves to nothing is
    // skipped.
    for (const PlaylistKey& key : rekordboxKeys_) {
        if (key.isLocation) {
            if (auto url = PlaylistReader::file(key.key, std::nullopt, volumes_)) entries.push_back(std::move(*url));
        } else if (const auto found = byId.find(key.key); found != byId.end()) {
            entries.push_back(*found->second);
        }
    }
    return entries;
}

std::optional<FileUrl> XMLPlaylist::traktorLocation(std::string_view key) { return traktor(key, volumes_.mounts()); }

std::optional<FileUrl> XMLPlaylist::xspfLocation(std::string_view location) {
    std::optional<FileUrl> asWritten = PlaylistReader::file(location, folder_, volumes_);
    // A location is a URI reference: "Caf%C3%A9.flac" names "Café.flac". A "file:" URL is
    // decoded already, and a name that exists as written is taken as written.
    if (location.find('%') == std::string_view::npos || location.starts_with("file:")) return asWritten;
    std::error_code error;
    // With "50%25.flac" on disk that file is taken; otherwise the name is decoded to "50%.flac".
    // The error code keeps a failed check from throwing, and it then counts as not existing.
    if (asWritten && std::filesystem::exists(asWritten->path(), error)) return asWritten;
    std::optional<FileUrl> decoded = PlaylistReader::file(PercentEncoding::decode(location), folder_, volumes_);
    return decoded ? decoded : asWritten;
}

std::optional<FileUrl> XMLPlaylist::traktor(std::string_view key) { return traktor(key, Volumes::mountPoints()); }

// "Disk/:Music/:a.mp3" splits into volume "Disk" and rest "Music/a.mp3". The candidates are
// "/Music/a.mp3" and then that path below each folder found for "Disk", so their order sets the
// preference.
std::optional<FileUrl> XMLPlaylist::traktor(std::string_view key, const std::vector<std::filesystem::path>& mounts) {
    const std::size_t separator = key.find("/:");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string_view volume = key.substr(0, separator);
    std::string rest;
    for (std::string_view tail = key.substr(separator + 2); !tail.empty();) {
        const std::size_t next = tail.find("/:");
        // In the last part `next` is `npos`, and `substr` then takes all that remains.
        rest += tail.substr(0, next);
        if (next == std::string_view::npos) break;
        rest += '/';
        tail.remove_prefix(next + 2);
    }
    std::vector<std::string> candidates{"/" + rest};
    for (const auto& folder : Volumes::foldersNamed(volume, mounts)) candidates.push_back(folder.string() + "/" + rest);
    return PlaylistReader::existing(candidates);
}
