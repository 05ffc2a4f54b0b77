/*
 * Formats each record as a single text line and passes it to the writer. Each tracing callback
 * calls the line() overload for its record type, which builds a body from the helpers below and
 * lets prefixed() put the common head in front. Numbers go through numberText() or tenths(), so
 * non-finite values stay readable. The formatting keeps no state between calls.
 */
#include "orvex/ConsoleTracer.h"

#include "orvex/JSON.h"

#include <charconv>
#include <cmath>

namespace Orvex {

namespace {

// Pads with spaces to 10 characters so columns line up; a longer word is kept whole, not cut.
// "event" gets five spaces.
std::string widened(std::string word) {
    if (word.size() < 10) word.resize(10, ' ');
    return word;
}

// Numbers as the wire writes them; a non-finite one (which a traced histogram still reports)
// is spelled out rather than printed as null.
std::string numberText(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    return JSON::number(x);
}

// One digit after ".", whatever the process locale.
std::string tenths(double x) {
    if (!std::isfinite(x)) return numberText(x);
    char buffer[400];  // the largest double has 309 digits
    // Cannot run out of room: sign, 309 digits, point and one decimal make 312 characters, which
    // is why the error is ignored. 12.34 gives "12.3".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 1);
    (void)error;
    return std::string(buffer, end);
}

// Numbers take the numberText() path so that NaN and infinities are spelled the same way here as
// in the value column.
std::string valueText(const OrvexValue& value) {
    if (const auto* n = value.asNumber()) return numberText(*n);
    return value.text();
}

// Brings its own leading space, so callers append it directly and an empty map leaves no gap. Two
// entries give " host=a,zone=b".
std::string attributeText(const ValueMap& attrs) {
    if (attrs.empty()) return {};
    std::string text = " ";
    bool first = true;
    for (const auto& [key, value] : attrs) {
        if (!first) text += ",";
        first = false;
        text += key + "=" + valueText(value);
    }
    return text;
}

std::string prefixed(const char* kind, const std::string& body) { return "orvex  " + widened(kind) + " " + body; }

}  // namespace

// The type is padded like the kind, and two spaces set the dimensions apart from the operation and
// its value; attributes follow the value.
std::string ConsoleTracer::line(const MeasureRecord& r) {
    std::string body = widened(r.type) + " " + r.name + attributeText(r.dims) + "  " + r.op + " " + numberText(r.value) +
                       attributeText(r.attrs);
    if (r.noop) body += " noop";
    return prefixed("measure", body);
}

std::string ConsoleTracer::line(const EventRecord& r) {
    return prefixed("event", r.name + attributeText(r.attrs) + (r.dropped ? " dropped" : ""));
}

std::string ConsoleTracer::line(const LogRecord& r) {
    return prefixed("log", r.level + " " + r.message + attributeText(r.attrs) + (r.dropped ? " dropped" : ""));
}

std::string ConsoleTracer::line(const FrameRecord& r) {
    std::string body = "seq=" + std::to_string(r.seq) + "  counters=" + std::to_string(r.counters) +
                       " gauges=" + std::to_string(r.gauges) + " histograms=" + std::to_string(r.histograms) +
                       " events=" + std::to_string(r.events) + " logs=" + std::to_string(r.logs);
    // Drop counts appear only when non-zero, so their presence in a line signals loss.
    if (r.droppedLogs != 0) body += "  droppedLogs=" + std::to_string(r.droppedLogs);
    if (r.droppedEvents != 0) body += "  droppedEvents=" + std::to_string(r.droppedEvents);
    return prefixed("frame", body);
}

std::string ConsoleTracer::line(const SyncRecord& r) {
    std::string body = r.phase + " frames=" + std::to_string(r.frames) + " gzip=" + std::to_string(r.bytesCompressed) +
                       "B " + tenths(r.ms) + "ms " + (r.ok ? "ok" : "fail");
    // Status and config version are tested for presence, not for value, so a present 0 is still
    // printed.
    if (r.status) body += " status=" + std::to_string(*r.status);
    if (r.configVersion) body += " config=" + std::to_string(*r.configVersion);
    if (r.appliedConfig) body += " +config";
    return prefixed("sync", body);
}

void ConsoleTracer::measure(const MeasureRecord& r) { write(line(r)); }
void ConsoleTracer::event(const EventRecord& r) { write(line(r)); }
void ConsoleTracer::log(const LogRecord& r) { write(line(r)); }
void ConsoleTracer::frame(const FrameRecord& r) { write(line(r)); }
void ConsoleTracer::sync(const SyncRecord& r) { write(line(r)); }

}  // namespace Orvex
