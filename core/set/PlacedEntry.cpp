#include "set/PlacedEntry.h"

#include "set/BarArithmetic.h"

#include <utility>

PlacedEntry::PlacedEntry(Uuid id, FileUrl file, std::int64_t startBar, std::int64_t cueInBar, std::int64_t cueOutBar,
                         std::int64_t overlapBars, const Swaps& swaps, SwapBands unswappedBands, std::int64_t fadeInBars,
                         std::int64_t fadeOutBars, std::int64_t barCount, std::optional<BeatGrid> grid)
    : id(id),
      file(std::move(file)),
      startBar(startBar),
      cueInBar(cueInBar),
      cueOutBar(cueOutBar),
      overlapBars(overlapBars),
      bassSwapBar(swaps.bass),
      midSwapBar(swaps.mid),
      highSwapBar(swaps.high),
      unswappedBands(std::move(unswappedBands)),
      fadeInBars(fadeInBars),
      fadeOutBars(fadeOutBars),
      barCount(barCount),
      grid(grid) {}

std::int64_t PlacedEntry::trackOrigin() const { return BarArithmetic::difference(startBar, cueInBar); }

std::int64_t PlacedEntry::endBar() const { return BarArithmetic::sum(startBar, lengthBars()); }

std::int64_t PlacedEntry::lengthBars() const { return BarArithmetic::difference(cueOutBar, cueInBar); }

void to_json(Json& json, const PlacedEntry& entry) {
    json = Json::object();
    json["id"] = entry.id;
    json["file"] = entry.file;
    json["startBar"] = entry.startBar;
    json["cueInBar"] = entry.cueInBar;
    json["cueOutBar"] = entry.cueOutBar;
    json["overlapBars"] = entry.overlapBars;
    JsonCoding::putOptional(json, "bassSwapBar", entry.bassSwapBar);
    JsonCoding::putOptional(json, "midSwapBar", entry.midSwapBar);
    JsonCoding::putOptional(json, "highSwapBar", entry.highSwapBar);
    json["unswappedBands"] = entry.unswappedBands;
    json["fadeInBars"] = entry.fadeInBars;
    json["fadeOutBars"] = entry.fadeOutBars;
    json["barCount"] = entry.barCount;
    JsonCoding::putOptional(json, "grid", entry.grid);
}

void from_json(const Json& json, PlacedEntry& entry) {
    PlacedEntry decoded;
    decoded.id = JsonCoding::required<Uuid>(json, "id");
    decoded.file = JsonCoding::required<FileUrl>(json, "file");
    decoded.startBar = JsonCoding::required<std::int64_t>(json, "startBar");
    decoded.cueInBar = JsonCoding::required<std::int64_t>(json, "cueInBar");
    decoded.cueOutBar = JsonCoding::required<std::int64_t>(json, "cueOutBar");
    decoded.overlapBars = JsonCoding::required<std::int64_t>(json, "overlapBars");
    decoded.bassSwapBar = JsonCoding::optional<std::int64_t>(json, "bassSwapBar");
    decoded.midSwapBar = JsonCoding::optional<std::int64_t>(json, "midSwapBar");
    decoded.highSwapBar = JsonCoding::optional<std::int64_t>(json, "highSwapBar");
    decoded.unswappedBands = JsonCoding::required<SwapBands>(json, "unswappedBands");
    decoded.fadeInBars = JsonCoding::required<std::int64_t>(json, "fadeInBars");
    decoded.fadeOutBars = JsonCoding::required<std::int64_t>(json, "fadeOutBars");
    decoded.barCount = JsonCoding::required<std::int64_t>(json, "barCount");
    decoded.grid = JsonCoding::optional<BeatGrid>(json, "grid");
    entry = std::move(decoded);
}
