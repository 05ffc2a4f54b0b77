#pragma once

#include "orvex/Clock.h"
#include "orvex/Counter.h"
#include "orvex/Distinct.h"
#include "orvex/JSONValue.h"
#include "orvex/MetricSnapshot.h"
#include "orvex/MetricsRegistry.h"
#include "orvex/Settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

namespace Orvex {

// Counters and distinct counts that survive the process: what they accumulate ("pending")
// and the snapshot being sent ("flight") are mirrored in a JSON file, and sent on a later run
// when sending did not succeed in this one. Not locked: every call, the handles included,
// comes under the client's gate. Create with std::make_shared (handles keep their store).
//
// File: {"flight": null or snapshot, "pending": snapshot, "version": 1}, where a snapshot is
// {"counters": [[name, dims, value]...], "distincts": [[name, dims, {"precision", "registers"}]...]}.
class RetainedMetrics : public std::enable_shared_from_this<RetainedMetrics> {
public:
    // Builds the store and loads the file at once: an unconfirmed flight is folded back into
    // pending and the file rewritten; a damaged or foreign file is replaced by an empty store;
    // a missing or unreadable one leaves the store empty and writes nothing.
    RetainedMetrics(const Settings& settings, std::string path, std::function<void()> onCardinalityDropped,
                    std::shared_ptr<const Clock> clock = Clock::system());

    // A handle on the retained series, or nullptr when the registry's limits or the store's
    // `maxSeries` refuse it (the latter calls the callback on every request). Throws OrvexError
    // for an invalid name or dimensions.
    std::shared_ptr<Counter> counter(const std::string& name, const ValueMap& dims = {});
    std::shared_ptr<Distinct> distinct(const std::string& name, const ValueMap& dims = {});

    // When no flight is open and something is pending: moves pending into a new flight, saves
    // and returns it. Otherwise absent.
    std::optional<MetricSnapshot> beginFlight();

    // Adds a snapshot's counters and sketches into pending. Throws the first error (registry
    // or merge); what was restored before it stays. Neither marks dirty nor saves.
    void restore(const MetricSnapshot& snapshot);

    // Writes the file atomically. A failure leaves `dirty` set so a later save tries again.
    void save();

    // The snapshot object of the file.
    static JSONValue wire(const MetricSnapshot& snapshot);
    // A snapshot object read back; throws OrvexError naming what is wrong.
    static MetricSnapshot parse(const JSONValue& value);

    const std::string path;
    const std::int64_t maxSeries;
    std::optional<MetricSnapshot> flight;
    bool dirty = false;

private:
    void load();
    bool admit(const void* series);
    static const JSONValue& field(const JSONValue& value, const std::string& key);
    static const JSONValue::Array& rows(const JSONValue& value, const std::string& key);
    static ValueMap dims(const JSONValue& cell);

    std::function<void()> onCardinalityDropped_;
    std::unique_ptr<MetricsRegistry> pending_;
    std::unordered_set<const void*> series_;
};

}  // namespace Orvex
