/*
 * Turns the samples of one frame into the JSON value that is sent. wire() maps each list through
 * its row function and gathers the results under metrics, events and logs, next to the sequence
 * number and time range. Rows are arrays whose meaning lies in the position of each element, so
 * changing an order or leaving out an element changes the format.
 */
#include "orvex/Frame.h"

namespace Orvex {

std::int64_t Frame::rowCount() const {
    return static_cast<std::int64_t>(counters.size() + gauges.size() + histograms.size() + distincts.size() +
                                     events.size() + logs.size());
}

// Empty dimensions become a default JSONValue instead of an empty object; the slot itself stays,
// so later elements keep their position. attributes() does the same for events and logs.
JSONValue Frame::dimensions(const ValueMap& dims) {
    if (dims.empty()) return JSONValue();
    return JSONValue(jsonObject(dims));
}

JSONValue Frame::attributes(const JSONValue::Object& attrs) {
    if (attrs.empty()) return JSONValue();
    return JSONValue(attrs);
}

JSONValue Frame::counterRow(const CounterSample& s) {
    return JSONValue::Array{s.name, dimensions(s.dims), s.value};
}

// Unlike a counter row, this one ends with the sample's timestamp.
JSONValue Frame::gaugeRow(const GaugeSample& s) {
    return JSONValue::Array{s.name, dimensions(s.dims), s.value, s.timestamp};
}

// Each bucket becomes a [bound, count] pair, in the order the body holds them. The pairs sit in an
// object with the totals, so this row has three elements like a counter row, with the object in
// the value's place.
JSONValue Frame::histogramRow(const HistogramSample& s) {
    JSONValue::Array buckets;
    buckets.reserve(s.body.buckets.size());
    for (const auto& [bound, count] : s.body.buckets) buckets.emplace_back(JSONValue::Array{bound, count});
    JSONValue::Object body{
        {"buckets", std::move(buckets)}, {"count", s.body.count}, {"max", s.body.max},
        {"min", s.body.min},             {"sum", s.body.sum},
    };
    // The member is left out entirely when there is no exemplar.
    if (s.body.exemplar) {
        body.emplace("exemplar", JSONValue::Object{{"attrs", dimensions(s.body.exemplar->attrs)},
                                                   {"value", s.body.exemplar->value}});
    }
    return JSONValue::Array{s.name, dimensions(s.dims), std::move(body)};
}

JSONValue Frame::distinctRow(const DistinctSample& s) {
    return JSONValue::Array{s.name, dimensions(s.dims),
                            JSONValue::Object{{"precision", s.body.precision}, {"registers", s.body.registers}}};
}

JSONValue Frame::eventRow(const EventSample& e) { return JSONValue::Array{e.time, e.name, attributes(e.attrs)}; }

// The level goes out as the text name() gives it, not as a number.
JSONValue Frame::logRow(const LogSample& l) {
    return JSONValue::Array{l.time, std::string(name(l.level)), l.message, attributes(l.attrs)};
}

JSONValue Frame::wire() const {
    // Shared by all lists; an empty list gives an empty array, not a missing member.
    const auto rows = [](const auto& list, auto makeRow) {
        JSONValue::Array array;
        array.reserve(list.size());
        for (const auto& item : list) array.push_back(makeRow(item));
        return JSONValue(std::move(array));
    };
    JSONValue::Object metrics{
        {"counters", rows(counters, counterRow)},
        {"gauges", rows(gauges, gaugeRow)},
        {"histograms", rows(histograms, histogramRow)},
    };
    // Distincts are the exception: the member is present only when there are rows, while the other
    // three metric lists are written even when empty.
    if (!distincts.empty()) metrics.emplace("distincts", rows(distincts, distinctRow));
    return JSONValue::Object{
        {"events", rows(events, eventRow)}, {"from", from},    {"logs", rows(logs, logRow)},
        {"metrics", std::move(metrics)},    {"seq", seq},      {"to", to},
    };
}

}  // namespace Orvex
