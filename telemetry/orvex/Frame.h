#pragma once

#include "orvex/CounterSample.h"
#include "orvex/DistinctSample.h"
#include "orvex/EventSample.h"
#include "orvex/GaugeSample.h"
#include "orvex/HistogramSample.h"
#include "orvex/JSONValue.h"
#include "orvex/LogSample.h"

#include <cstdint>
#include <vector>

namespace Orvex {

// What the library reports for one aggregation window: the metric samples that changed, the
// events and log lines, within [from, to] (ms since 1970). Its rows are its samples, events
// and log lines.
struct Frame {
    std::int64_t seq = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::vector<CounterSample> counters;
    std::vector<GaugeSample> gauges;
    std::vector<HistogramSample> histograms;
    std::vector<DistinctSample> distincts;
    std::vector<EventSample> events;
    std::vector<LogSample> logs;
    std::int64_t wireBytes = 0;  // exact length of the JSON text once the splitter finished it

    std::int64_t rowCount() const;

    // {"events": [...], "from", "logs": [...], "metrics": {"counters", ["distincts",]
    // "gauges", "histograms"}, "seq", "to"}; "distincts" only when there is one.
    JSONValue wire() const;

    // The positional row arrays of the wire form.
    static JSONValue counterRow(const CounterSample& sample);
    static JSONValue gaugeRow(const GaugeSample& sample);
    static JSONValue histogramRow(const HistogramSample& sample);
    static JSONValue distinctRow(const DistinctSample& sample);
    static JSONValue eventRow(const EventSample& event);
    static JSONValue logRow(const LogSample& log);

    // Dimensions or attributes as an object, or null when empty.
    static JSONValue dimensions(const ValueMap& dims);
    static JSONValue attributes(const JSONValue::Object& attrs);

    bool operator==(const Frame&) const = default;
};

}  // namespace Orvex
