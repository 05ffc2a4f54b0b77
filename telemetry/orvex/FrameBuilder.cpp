/*
 * Adds the library's own measurements to a captured frame, moves its times, and cuts it into
 * frames that keep to a byte and a row limit. The split feeds the source's rows, kind by kind, to
 * one splitter, which holds a single open frame and a running count of its JSON bytes. A row that
 * does not fit closes the open frame and is tried once more in a fresh one; a row refused there is
 * counted as dropped. Finishing reports the drops, closes the last frame and checks each measured
 * size against the limit.
 */
#include "orvex/FrameBuilder.h"

#include "orvex/JSON.h"
#include "orvex/OrvexError.h"

namespace Orvex::FrameBuilder {

// Appending rows changes the JSON length, so a `wireBytes` set earlier no longer matches the frame
// afterwards.
void mergeInternal(Frame& frame, const InternalMetrics& m, std::int64_t nowMs) {
    const std::pair<const char*, double> counters[] = {
        {"orvex.internal.events_dropped", m.eventsDropped},
        {"orvex.internal.logs_dropped", m.logsDropped},
        {"orvex.internal.cardinality_dropped", m.cardinalityDropped},
        {"orvex.internal.frames_sent", m.framesSent},
        {"orvex.internal.frames_failed", m.framesFailed},
        {"orvex.internal.bytes_uncompressed", m.bytesUncompressed},
        {"orvex.internal.bytes_compressed", m.bytesCompressed},
    };
    // A count of 0 adds no row, whereas a gauge such as events_buffered is written even at 0,
    // because an empty buffer is a level worth reporting.
    for (const auto& [name, value] : counters)
        if (value != 0) frame.counters.push_back({name, {}, value});
    const auto gauge = [&](const char* name, double value) { frame.gauges.push_back({name, {}, value, nowMs}); };
    gauge("orvex.internal.events_buffered", m.eventsBuffered);
    gauge("orvex.internal.logs_buffered", m.logsBuffered);
    if (m.lastSyncMs != 0) gauge("orvex.internal.last_sync_ms", m.lastSyncMs);
    gauge("orvex.internal.config_version", m.configVersion);
    if (m.processRssBytes != 0) gauge("orvex.internal.process_rss_bytes", m.processRssBytes);
}

// The window keeps its width and the rows keep their distance from it, since all are moved by the
// same amount. A negative delta moves them back.
void shiftTime(Frame& frame, std::int64_t delta) {
    if (delta == 0) return;
    frame.from += delta;
    frame.to += delta;
    for (auto& g : frame.gauges) g.timestamp += delta;
    for (auto& e : frame.events) e.time += delta;
    for (auto& l : frame.logs) l.time += delta;
}

namespace {

// Length of ",", "\"distincts\"", ":" and "[]": what the first distinct row adds besides itself.
constexpr std::int64_t distinctsPropertyBytes = 15;

enum class Kind { counter, gauge, histogram, distinct, event, log };

std::int64_t length(const JSONValue& value) { return static_cast<std::int64_t>(JSON::byteCount(value)); }

// Between calls, `currentBytes_` equals the JSON length of `current_`: the empty frame's length
// plus the cost of each row appended since. This avoids serializing the whole frame again for
// every row.
class FrameSplitter {
public:
    FrameSplitter(const Frame& source, std::int64_t maxFrameBytes, std::int64_t maxFrameRows)
        : startingSeq_(source.seq), from_(source.from), to_(source.to), maxFrameBytes_(maxFrameBytes),
          maxFrameRows_(maxFrameRows) {
        startFrame(source.seq);
    }

    // Returns false when the row cannot be placed, and leaves the counting of the drop to the
    // caller. `row` must be the wire form of `sample`, because only its length is used here while
    // the sample itself is stored.
    template <typename Sample>
    bool add(Kind kind, const Sample& sample, const JSONValue& row) {
        const std::int64_t rowBytes = length(row);
        std::int64_t cost = costIn(kind, rowBytes);
        if (fits(cost)) {
            append(kind, sample, cost);
            return true;
        }
        // The frame was already empty, so closing it would gain no room and would only emit a
        // frame without rows.
        if (current_.rowCount() == 0) return false;
        finishCurrent();
        // The cost is worked out again because it depends on the frame: in a fresh one the row
        // needs no comma, but a distinct row has to pay for its property again.
        cost = costIn(kind, rowBytes);
        if (!fits(cost)) return false;
        append(kind, sample, cost);
        return true;
    }

    // Gives access to the batch being built, so that the caller can raise its drop counts. They
    // must be final before `finish`, which reads them and then moves the batch out.
    FrameBatch& batch() { return batch_; }

    // Call once, after the last row. The drop counter goes through `add` like any other row, so it
    // can itself close a full frame and open one more.
    FrameBatch finish() {
        const std::int64_t dropped = batch_.droppedTotal();
        if (dropped >= 1) {
            const CounterSample drop{"orvex.internal.frame_rows_dropped", {}, static_cast<double>(dropped)};
            if (!add(Kind::counter, drop, Frame::counterRow(drop)))
                throw OrvexError("maxFrameBytes cannot contain the frame drop metric");
        }
        // A source without rows still gives one empty frame, while an empty frame left over after
        // others is not sent out.
        if (batch_.frames.empty() || current_.rowCount() > 0) finishCurrent();
        // Compares the fully serialized length with the limit, so a mistake in the running count
        // ends in an exception instead of an oversized frame.
        for (const auto& frame : batch_.frames)
            if (frame.wireBytes > maxFrameBytes_) throw OrvexError("frame splitter produced an oversized frame");
        return std::move(batch_);
    }

private:
    // Bytes the row adds to the open frame. The other arrays are present even when empty, so a
    // 40-byte counter row costs 40 bytes first and 41 with its comma later. A 40-byte distinct row
    // costs 55 first, as it brings its property along, then 41.
    std::int64_t costIn(Kind kind, std::int64_t rowBytes) const {
        if (kind == Kind::distinct) return rowBytes + (current_.distincts.empty() ? distinctsPropertyBytes : 1);
        return rowBytes + (countOf(kind) > 0 ? 1 : 0);
    }

    bool fits(std::int64_t cost) const {
        return currentBytes_ + cost <= maxFrameBytes_ && current_.rowCount() < maxFrameRows_;
    }

    std::size_t countOf(Kind kind) const {
        switch (kind) {
        case Kind::counter: return current_.counters.size();
        case Kind::gauge: return current_.gauges.size();
        case Kind::histogram: return current_.histograms.size();
        case Kind::distinct: return current_.distincts.size();
        case Kind::event: return current_.events.size();
        case Kind::log: return current_.logs.size();
        }
        return 0;
    }

    // The sample's type picks the list, not the kind, so callers must pass a matching pair.
    // Otherwise the comma would be counted for a different list than the one that grows.
    template <typename Sample>
    void append(Kind, const Sample& sample, std::int64_t cost) {
        if constexpr (std::is_same_v<Sample, CounterSample>) current_.counters.push_back(sample);
        else if constexpr (std::is_same_v<Sample, GaugeSample>) current_.gauges.push_back(sample);
        else if constexpr (std::is_same_v<Sample, HistogramSample>) current_.histograms.push_back(sample);
        else if constexpr (std::is_same_v<Sample, DistinctSample>) current_.distincts.push_back(sample);
        else if constexpr (std::is_same_v<Sample, EventSample>) current_.events.push_back(sample);
        else current_.logs.push_back(sample);
        currentBytes_ += cost;
    }

    // The empty frame is measured each time because its length depends on the number of digits in
    // `seq`.
    void startFrame(std::int64_t seq) {
        current_ = Frame{};
        current_.seq = seq;
        current_.from = from_;
        current_.to = to_;
        currentBytes_ = length(current_.wire());
    }

    void finishCurrent() {
        current_.wireBytes = length(current_.wire());
        batch_.frames.push_back(std::move(current_));
        // The batch already contains the closed frame here: with a source seq of 7, the first
        // close leaves one frame and opens number 8.
        startFrame(startingSeq_ + static_cast<std::int64_t>(batch_.frames.size()));
    }

    const std::int64_t startingSeq_;
    const std::int64_t from_;
    const std::int64_t to_;
    const std::int64_t maxFrameBytes_;
    const std::int64_t maxFrameRows_;
    FrameBatch batch_;
    Frame current_;
    std::int64_t currentBytes_ = 0;
};

}  // namespace

// Rows keep their order within a kind. With room for 2 rows per frame, 5 small counters give
// frames of 2, 2 and 1, and the gauges that follow fill up the third.
FrameBatch split(const Frame& source, std::int64_t maxFrameBytes, std::int64_t maxFrameRows) {
    if (maxFrameBytes < 1024) throw OrvexError("maxFrameBytes must be an integer at least 1024");
    if (maxFrameRows < 1) throw OrvexError("maxFrameRows must be an integer at least 1");
    FrameSplitter splitter(source, maxFrameBytes, maxFrameRows);
    FrameBatch& batch = splitter.batch();
    for (const auto& s : source.counters)
        if (!splitter.add(Kind::counter, s, Frame::counterRow(s))) ++batch.droppedCounters;
    for (const auto& s : source.gauges)
        if (!splitter.add(Kind::gauge, s, Frame::gaugeRow(s))) ++batch.droppedGauges;
    for (const auto& s : source.histograms)
        if (!splitter.add(Kind::histogram, s, Frame::histogramRow(s))) ++batch.droppedHistograms;
    for (const auto& s : source.distincts)
        if (!splitter.add(Kind::distinct, s, Frame::distinctRow(s))) ++batch.droppedDistincts;
    for (const auto& e : source.events)
        if (!splitter.add(Kind::event, e, Frame::eventRow(e))) ++batch.droppedEvents;
    for (const auto& l : source.logs)
        if (!splitter.add(Kind::log, l, Frame::logRow(l))) ++batch.droppedLogs;
    return splitter.finish();
}

}  // namespace Orvex::FrameBuilder
