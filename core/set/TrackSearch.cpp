#include "set/TrackSearch.h"

#include "set/SetFile.h"
#include "tags/DuplicateSongs.h"

#include "platform/Files.h"
#include "platform/Text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace TrackSearch {

namespace {

std::string baseName(const FileUrl& file) {
    std::string name = file.lastPathComponent();
    const std::string extension = file.pathExtension();
    if (!extension.empty()) name.resize(name.size() - extension.size() - 1);
    return name;
}

// The set's entry files, standardized, each path once, in entry order; nullopt for a set that
// cannot be read, does not decode or has another version.
std::optional<std::vector<FileUrl>> filesOfSet(const FileUrl& set) {
    // Only regular files are read: a FIFO would block the index and a device never end.
    struct stat info {};
    if (::stat(set.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    try {
        const SetFile file = SetFile::decode(Files::readAll(set.path()));
        std::vector<FileUrl> files;
        std::unordered_set<std::string> seen;
        for (const SetEntry& entry : file.entries) {
            if (seen.insert(entry.file.standardizedPath()).second) files.push_back(entry.file.standardized());
        }
        return files;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The folded form that search text and terms are matched in: case and diacritics folded, and
// the dotless ı (Turkish, Azerbaijani) taken as an i. Folding knows no case pair for it (the
// capital I folds to i, and İ to i once its dot goes with the other marks), so "ilik" or a
// Turkish capital "ILIK" would never find "ılık". Both sides change alike, so every match of
// the folding alone still matches; the new ones are those where an ı stands.
std::string searchFolded(std::string_view text) {
    std::string folded = Text::folded(text);
    constexpr std::string_view dotless = "\xC4\xB1";  // U+0131 in UTF-8
    for (std::size_t at = folded.find(dotless); at != std::string::npos; at = folded.find(dotless, at + 1))
        folded.replace(at, dotless.size(), "i");
    return folded;
}

}  // namespace

Item::Item(FileUrl file, TrackTags tags, std::vector<FileUrl> sets)
    : file_(std::move(file)), tags_(std::move(tags)), sets_(std::move(sets)) {
    refreshSearchText();
}

void Item::addSet(const FileUrl& set) {
    sets_.push_back(set);
    refreshSearchText();
}

std::string Item::title() const { return tags_.title ? *tags_.title : baseName(file_); }

void Item::refreshSearchText() {
    std::vector<std::string> texts;
    if (tags_.title) texts.push_back(*tags_.title);
    if (tags_.artist) texts.push_back(*tags_.artist);
    if (tags_.genre) texts.push_back(*tags_.genre);
    if (tags_.key) texts.push_back(tags_.key->description());
    if (tags_.energy) texts.push_back("E" + std::to_string(*tags_.energy));
    // A tempo without a whole-number form (infinite, or beyond 64 bits) has no text.
    if (tags_.bpm && std::isfinite(*tags_.bpm) && std::fabs(std::round(*tags_.bpm)) < 9.2e18) {
        texts.push_back(std::to_string(static_cast<long long>(std::round(*tags_.bpm))));
    }
    texts.push_back(baseName(file_));
    for (const FileUrl& set : sets_) texts.push_back(baseName(set));
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty()) joined += '\n';
        joined += text;
    }
    searchText_ = searchFolded(joined);
}

bool Item::matches(const std::vector<std::string>& terms) const {
    return std::all_of(terms.begin(), terms.end(),
                       [&](const std::string& term) { return searchText_.find(term) != std::string::npos; });
}

bool Item::isIn(const FileUrl& set) const {
    const std::string path = set.standardizedPath();
    return std::any_of(sets_.begin(), sets_.end(), [&](const FileUrl& own) { return own.standardizedPath() == path; });
}

std::vector<Item> index(const std::vector<FileUrl>& sets, const std::function<TrackTags(const FileUrl&)>& tags) {
    struct Found {
        FileUrl file;
        TrackTags tags;
        std::vector<FileUrl> sets;
    };
    std::vector<Found> found;
    std::unordered_map<std::string, std::size_t> byPath;
    std::unordered_map<std::string, std::size_t> setPosition;
    for (std::size_t position = 0; position < sets.size(); ++position) {
        const FileUrl& set = sets[position];
        setPosition.emplace(set.text(), position);
        const std::optional<std::vector<FileUrl>> files = filesOfSet(set);
        if (!files) continue;
        for (const FileUrl& file : *files) {
            auto [at, isNew] = byPath.emplace(file.standardizedPath(), found.size());
            if (isNew) found.push_back(Found{file, tags(file), {}});
            found[at->second].sets.push_back(set);
        }
    }

    // The copy in the most sets stands for its song; among equals the smallest path.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.sets.size() != b.sets.size()) return a.sets.size() > b.sets.size();
        return a.file.standardizedPath() < b.file.standardizedPath();
    });

    std::vector<Found> groups;
    std::unordered_map<std::string, std::size_t> bySong;
    for (Found& item : found) {
        auto [at, isNew] = bySong.emplace(DuplicateSongs::key({item.file, item.tags}), groups.size());
        if (isNew) {
            groups.push_back(std::move(item));
            continue;
        }
        std::vector<FileUrl>& merged = groups[at->second].sets;
        for (FileUrl& set : item.sets) {
            if (std::find(merged.begin(), merged.end(), set) == merged.end()) merged.push_back(std::move(set));
        }
        std::stable_sort(merged.begin(), merged.end(),
                         [&](const FileUrl& a, const FileUrl& b) { return setPosition.at(a.text()) < setPosition.at(b.text()); });
    }

    std::stable_sort(groups.begin(), groups.end(), [](const Found& a, const Found& b) {
        const int byArtist = Text::localizedStandardCompare(a.tags.artist.value_or(""), b.tags.artist.value_or(""));
        if (byArtist != 0) return byArtist < 0;
        const auto title = [](const Found& f) { return f.tags.title ? *f.tags.title : baseName(f.file); };
        return Text::localizedStandardCompare(title(a), title(b)) < 0;
    });

    std::vector<Item> items;
    items.reserve(groups.size());
    for (Found& group : groups) items.emplace_back(std::move(group.file), std::move(group.tags), std::move(group.sets));
    return items;
}

std::vector<std::string> terms(std::string_view query) { return Text::splitWhitespace(searchFolded(query)); }

}  // namespace TrackSearch
