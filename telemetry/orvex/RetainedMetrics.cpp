/*
 * Keeps counters and distinct-count sketches across runs by mirroring them in a JSON file.
 * Construction loads the file and folds both its halves into the pending registry; handles then
 * record into that registry and set `dirty`. beginFlight() moves the pending amounts into
 * `flight`, and save() writes both halves together. Reading goes through parse(), which checks the
 * structure of a snapshot before restore() applies it.
 */
#include "orvex/RetainedMetrics.h"

#include "orvex/AtomicFile.h"
#include "orvex/Frame.h"
#include "orvex/JSON.h"
#include "orvex/OrvexError.h"
#include "orvex/RetainedCounter.h"
#include "orvex/RetainedDistinct.h"

#include <cmath>

namespace Orvex {

// Members are initialised in declaration order, so `onCardinalityDropped_` must stay declared
// before `pending_`, which is built from it.
RetainedMetrics::RetainedMetrics(const Settings& settings, std::string path, std::function<void()> onCardinalityDropped,
                                 std::shared_ptr<const Clock> clock)
    : path(std::move(path)),
      maxSeries(settings.maxRetainedSeries),
      onCardinalityDropped_(std::move(onCardinalityDropped)),
      pending_(MetricsRegistry::fromSettings(settings, onCardinalityDropped_, std::move(clock))) {
    // No shared_ptr owns the object yet, so shared_from_this() would throw here. Loading therefore
    // works on `pending_` directly and not through counter() or distinct().
    load();
}

// Counters and sketches share one budget, counted by address. With a maxSeries of 64, the 65th new
// series is refused while the 64 known ones still pass. The set does not own the series, so it
// relies on the registry keeping them alive.
bool RetainedMetrics::admit(const void* series) {
    if (series_.count(series)) return true;
    if (static_cast<std::int64_t>(series_.size()) >= maxSeries) {
        if (onCardinalityDropped_) onCardinalityDropped_();
        return false;
    }
    series_.insert(series);
    return true;
}

std::shared_ptr<Counter> RetainedMetrics::counter(const std::string& name, const ValueMap& dims) {
    auto series = pending_->counter(name, dims);
    // A series the registry refuses never reaches admit(), so it takes no place under `maxSeries`.
    if (!series || !admit(series.get())) return nullptr;
    return std::make_shared<RetainedCounter>(shared_from_this(), std::move(series));
}

std::shared_ptr<Distinct> RetainedMetrics::distinct(const std::string& name, const ValueMap& dims) {
    auto series = pending_->distinct(name, dims);
    if (!series || !admit(series.get())) return nullptr;
    return std::make_shared<RetainedDistinct>(shared_from_this(), std::move(series));
}

std::optional<MetricSnapshot> RetainedMetrics::beginFlight() {
    // One flight at a time: a second would overwrite the first, whose amounts have already left
    // pending.
    if (flight || !pending_->isDirty()) return std::nullopt;
    flight = pending_->snapshot(true);
    // The file now holds these amounts under "flight", so if the process ends before they are
    // confirmed, the next load() adds them back into pending. A failed write still returns the
    // flight, with `dirty` set.
    save();
    return flight;
}

// Values are added, not assigned, so load() can call this once for each half of the file: a
// counter with 3 in pending and 5 in flight ends at 8. A sample whose series is refused is skipped
// and the rest go on.
void RetainedMetrics::restore(const MetricSnapshot& snapshot) {
    for (const auto& sample : snapshot.counters) {
        auto series = pending_->counter(sample.name, sample.dims);
        if (!series || !admit(series.get())) continue;
        series->add(sample.value);  // ignores a non-finite value
    }
    for (const auto& sample : snapshot.distincts) {
        auto series = pending_->distinct(sample.name, sample.dims);
        if (!series || !admit(series.get())) continue;
        series->merge(sample.body);
    }
}

// Both arrays are written even when empty, because rows() throws on a missing key.
JSONValue RetainedMetrics::wire(const MetricSnapshot& snapshot) {
    JSONValue::Array counters, distincts;
    for (const auto& s : snapshot.counters) counters.push_back(Frame::counterRow(s));
    for (const auto& s : snapshot.distincts) distincts.push_back(Frame::distinctRow(s));
    return JSONValue::Object{{"counters", std::move(counters)}, {"distincts", std::move(distincts)}};
}

void RetainedMetrics::save() {
    dirty = false;
    // snapshot(false) leaves the pending amounts in place, unlike the snapshot(true) in
    // beginFlight().
    const JSONValue file = JSONValue::Object{
        {"flight", flight ? wire(*flight) : JSONValue()},
        {"pending", wire(pending_->snapshot(false))},
        {"version", 1},
    };
    if (!AtomicFile::write(path, JSON::encode(file))) dirty = true;
}

void RetainedMetrics::load() {
    const auto text = AtomicFile::read(path);
    if (!text) return;
    // Only OrvexError is handled; an exception of another type leaves the constructor.
    try {
        const auto parsed = JSON::parse(*text);
        if (!parsed) throw OrvexError("retained metrics are not JSON");
        const JSONValue* version = parsed->member("version");
        if (!version || !version->asNumber() || *version->asNumber() != 1)
            throw OrvexError("unsupported retained metrics version");
        // Pending is already restored when the flight is examined, so a damaged flight also makes
        // the handler discard the pending half.
        restore(parse(field(*parsed, "pending")));
        const JSONValue& flightValue = field(*parsed, "flight");
        if (!flightValue.isNull()) restore(parse(flightValue));
        // `flight` is still empty here, so the rewritten file has a null flight and carries its
        // amounts under pending.
        save();
    } catch (const OrvexError&) {
        // Whatever was restored is discarded; the series stay registered, empty.
        pending_->snapshot(true);
        // The admitted addresses stay in `series_`, so these series keep their places under
        // `maxSeries`.
        save();
    }
}

// The reference points into `value`, which must outlive its use.
const JSONValue& RetainedMetrics::field(const JSONValue& value, const std::string& key) {
    const JSONValue* member = value.member(key);
    if (!member) throw OrvexError("retained metrics are missing " + key);
    return *member;
}

// Every row is checked before returning, so parse() can dereference row.asArray() and index cells
// 0 to 2 without testing again.
const JSONValue::Array& RetainedMetrics::rows(const JSONValue& value, const std::string& key) {
    const auto* array = field(value, key).asArray();
    if (!array) throw OrvexError("retained " + key + " must be an array");
    for (const auto& row : *array) {
        const auto* cells = row.asArray();
        if (!cells || cells->size() != 3) throw OrvexError("retained metric rows must have 3 cells");
    }
    return *array;
}

ValueMap RetainedMetrics::dims(const JSONValue& cell) {
    if (cell.isNull()) return {};
    const auto* object = cell.asObject();
    if (!object) throw OrvexError("retained dimensions must be an object");
    ValueMap out;
    for (const auto& [key, value] : *object) {
        if (const auto* s = value.asString()) out.emplace(key, *s);
        else if (const auto* n = value.asNumber()) out.emplace(key, *n);
        else if (const auto* b = value.asBool()) out.emplace(key, *b);
        else throw OrvexError("retained dimension values must be scalars");
    }
    return out;
}

// The whole snapshot is built before it is returned, so a bad row throws before restore() has
// applied anything from it.
MetricSnapshot RetainedMetrics::parse(const JSONValue& value) {
    const auto text = [](const JSONValue& cell) -> const std::string& {
        const auto* s = cell.asString();
        if (!s) throw OrvexError("retained metrics expected a string");
        return *s;
    };
    MetricSnapshot snapshot;
    for (const auto& row : rows(value, "counters")) {
        const auto& cells = *row.asArray();
        const auto* number = cells[2].asNumber();
        if (!number) throw OrvexError("retained counter value must be a number");
        const std::string& name = text(cells[0]);
        snapshot.counters.push_back({name, dims(cells[1]), *number});
    }
    for (const auto& row : rows(value, "distincts")) {
        const auto& cells = *row.asArray();
        const auto* body = cells[2].asObject();
        const JSONValue* precision = cells[2].member("precision");
        if (!body || body->empty() || !precision || !precision->asNumber())
            throw OrvexError("retained distinct body must be an object");
        const std::string& name = text(cells[0]);
        ValueMap rowDims = dims(cells[1]);
        const double whole = std::trunc(*precision->asNumber());
        // The bounds are -2^63 and 2^63. The upper one is exclusive because 2^63 does not fit in
        // int64_t, and casting it would be undefined. The negated form also rejects NaN. A
        // fraction is cut before this, so 14.9 becomes 14.
        if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0))
            throw OrvexError("retained distinct precision is out of range");
        const JSONValue* registers = cells[2].member("registers");
        if (!registers) throw OrvexError("retained metrics expected a string");
        snapshot.distincts.push_back({name, std::move(rowDims), HllBody{static_cast<std::int64_t>(whole), text(*registers)}});
    }
    return snapshot;
}

}  // namespace Orvex
