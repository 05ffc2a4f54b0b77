#pragma once

#include "orvex/OrvexTracer.h"

#include <functional>
#include <string>

namespace Orvex {

// A tracer that turns each record into one text line ("orvex  <kind> <body>", kind widened to
// 10 characters) and hands it to `write` (no line terminator). Stateless; `write` must be safe
// to call from any thread.
class ConsoleTracer final : public OrvexTracer {
public:
    using Writer = std::function<void(const std::string& line)>;

    explicit ConsoleTracer(Writer write) : write(std::move(write)) {}

    void measure(const MeasureRecord& record) override;
    void event(const EventRecord& record) override;
    void log(const LogRecord& record) override;
    void frame(const FrameRecord& record) override;
    void sync(const SyncRecord& record) override;

    // The line of each record, as written.
    static std::string line(const MeasureRecord& record);
    static std::string line(const EventRecord& record);
    static std::string line(const LogRecord& record);
    static std::string line(const FrameRecord& record);
    static std::string line(const SyncRecord& record);

    const Writer write;
};

}  // namespace Orvex
