#include "set/SetLayout.h"

#include "set/BarArithmetic.h"
#include "set/SetPlan.h"

#include <algorithm>
#include <cmath>
#include <iterator>

SetLayout SetLayout::planned(double bpm, const std::vector<SetEntry>& entries, const Tracks& tracks,
                             std::int64_t phraseBars, const SwapBands& swapBands) {
    static const TrackInfo unknownTrack{};
    SetPlan::Source source;
    source.count = entries.size();
    source.entry = [&](std::size_t index) -> const SetEntry& { return entries[index]; };
    source.track = [&](std::size_t index) {
        const auto found = tracks.find(entries[index].id);
        return found == tracks.end() ? unknownTrack : found->second;
    };
    return SetPlan::planned(bpm, source, phraseBars, swapBands).layout();
}

void to_json(Json& json, const SetLayout& layout) {
    json = Json::object();
    json["bpm"] = layout.bpm;
    json["entries"] = layout.entries;
}

void from_json(const Json& json, SetLayout& layout) {
    SetLayout decoded;
    decoded.bpm = JsonCoding::required<double>(json, "bpm");
    decoded.entries = JsonCoding::required<std::vector<PlacedEntry>>(json, "entries");
    layout = std::move(decoded);
}

double SetLayout::barDuration(double bpm) { return 240 / bpm; }

double SetLayout::time(double bar) const { return bar * (240 / bpm); }

double SetLayout::bar(double seconds) const { return seconds / (240 / bpm); }

std::int64_t SetLayout::totalBars() const {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::int64_t end = entries[i].endBar();
        if (i == 0 || end > total) total = end;
    }
    return total;
}

SetLayout SetLayout::playable() const {
    SetLayout result{bpm, {}};
    result.entries.reserve(entries.size());
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(result.entries), [](const PlacedEntry& entry) { return entry.sounds(); });
    return result;
}

std::optional<std::size_t> SetLayout::previousSounding(const std::vector<PlacedEntry>& entries, std::size_t index) {
    for (std::size_t i = std::min(index, entries.size()); i-- > 0;) {
        if (entries[i].sounds()) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> SetLayout::nextSounding(const std::vector<PlacedEntry>& entries, std::size_t index) {
    if (index >= entries.size()) return std::nullopt;
    for (std::size_t i = index + 1; i < entries.size(); ++i) {
        if (entries[i].sounds()) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> SetLayout::transitionFrom(const std::vector<PlacedEntry>& entries, std::size_t index) {
    if (index >= entries.size() || !entries[index].sounds()) return std::nullopt;
    return previousSounding(entries, index);
}

double SetLayout::duration() const { return (240 / bpm) * static_cast<double>(totalBars()); }

std::vector<PlacedEntry> SetLayout::heard(double bar) const {
    std::vector<PlacedEntry> result;
    for (const PlacedEntry& entry : entries) {
        if (entry.grid && static_cast<double>(entry.startBar) <= bar && bar < static_cast<double>(entry.endBar())) {
            result.push_back(entry);
        }
    }
    return result;
}

std::optional<std::int64_t> SetLayout::trackStart(double bar, bool forward) const {
    const std::int64_t r = BarArithmetic::truncated(std::round(bar));
    // A track that cannot sound starts nowhere: the last one's place is the set's end.
    if (forward) {
        std::optional<std::int64_t> next;
        for (const PlacedEntry& entry : entries) {
            if (entry.sounds() && entry.startBar > r && (!next || entry.startBar < *next)) next = entry.startBar;
        }
        return next;
    }
    std::optional<std::int64_t> current;
    for (const PlacedEntry& entry : entries) {
        if (entry.sounds() && entry.startBar <= r && (!current || entry.startBar > *current)) current = entry.startBar;
    }
    if (!current) return std::nullopt;
    std::optional<std::int64_t> before;
    for (const PlacedEntry& entry : entries) {
        if (entry.sounds() && entry.startBar < *current && (!before || entry.startBar > *before)) before = entry.startBar;
    }
    return before ? before : current;
}

std::int64_t SetLayout::transitionToEdit(std::int64_t index, const std::vector<PlacedEntry>& entries, double visibleLower,
                                         double visibleUpper) {
    if (index < 0 || index >= static_cast<std::int64_t>(entries.size())) return index;
    const auto at = static_cast<std::size_t>(index);
    const std::optional<std::size_t> following = nextSounding(entries, at);
    if (!transitionFrom(entries, at) || !following) return index;
    const PlacedEntry& entry = entries[at];
    const PlacedEntry& next = entries[*following];
    if (entry.overlapBars < 1) return index;
    const auto start = static_cast<double>(entry.startBar);
    if (visibleUpper > start && visibleLower < start + static_cast<double>(entry.overlapBars)) return index;
    const auto nextStart = static_cast<double>(next.startBar);
    if (next.overlapBars < 1 || visibleUpper <= nextStart) return index;
    return visibleLower < nextStart + static_cast<double>(next.overlapBars) ? static_cast<std::int64_t>(*following) : index;
}

std::optional<double> SetLayout::suggestedBPM(std::vector<double> tempos) {
    // Only damaged analysis records hold such tempos, and the planner needs a positive one.
    std::erase_if(tempos, [](double tempo) {
        const double halves = tempo + tempo;
        return !(std::isfinite(halves) && std::round(halves) > 0);
    });
    if (tempos.empty()) return std::nullopt;
    std::sort(tempos.begin(), tempos.end());
    const double x = tempos[tempos.size() / 2];
    return std::round(x + x) * 0.5;
}

std::optional<std::int64_t> SetLayout::shift(const SetLayout& older, double bar) const {
    const std::vector<PlacedEntry> before = older.heard(bar);
    std::unordered_map<Uuid, const PlacedEntry*> byId;
    for (const PlacedEntry& entry : entries) byId.emplace(entry.id, &entry);

    std::optional<std::int64_t> common;
    for (const PlacedEntry& old : before) {
        const auto found = byId.find(old.id);
        if (found == byId.end()) return std::nullopt;
        const PlacedEntry& now = *found->second;
        if (!(now.file == old.file) || now.grid != old.grid) return std::nullopt;
        const std::int64_t moved = difference(now.trackOrigin(), old.trackOrigin());
        if (common && *common != moved) return std::nullopt;
        common = moved;
    }
    const std::int64_t s = common.value_or(0);

    std::vector<Uuid> wanted;
    for (const PlacedEntry& entry : before) wanted.push_back(entry.id);
    std::vector<Uuid> found;
    for (const PlacedEntry& entry : heard(bar + static_cast<double>(s))) found.push_back(entry.id);
    std::sort(wanted.begin(), wanted.end());
    std::sort(found.begin(), found.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (wanted != found) return std::nullopt;
    return s;
}

std::optional<SetLayout::Place> SetLayout::place(double bar) const {
    const PlacedEntry* found = nullptr;
    for (const PlacedEntry& entry : entries)
        if (static_cast<double>(entry.startBar) <= bar && bar < static_cast<double>(entry.endBar()) &&
            (!found || entry.startBar >= found->startBar))
            found = &entry;
    if (!found) return std::nullopt;
    return Place{found->id, bar - static_cast<double>(found->startBar)};
}

std::optional<double> SetLayout::barOf(const Place& place) const {
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const PlacedEntry& e) { return e.id == place.entry; });
    if (entry == entries.end() || !entry->sounds()) return std::nullopt;
    return static_cast<double>(entry->startBar) +
           std::clamp(place.offsetBars, 0.0, static_cast<double>(entry->lengthBars()));
}

std::optional<double> SetLayout::followed(const SetLayout& older, double bar) const {
    const std::optional<Place> held = older.place(bar);
    if (!held) return std::nullopt;
    if (const std::optional<double> here = barOf(*held)) return here;
    const auto gone = std::find_if(older.entries.begin(), older.entries.end(), [&](const PlacedEntry& e) { return e.id == held->entry; });
    for (auto after = std::next(gone); after != older.entries.end(); ++after)
        if (const std::optional<double> here = barOf(Place{after->id, 0})) return here;
    return std::nullopt;
}
