#pragma once

#include "orvex/EventRecord.h"
#include "orvex/FrameRecord.h"
#include "orvex/LogRecord.h"
#include "orvex/MeasureRecord.h"
#include "orvex/SyncRecord.h"

namespace Orvex {

// Receiver of trace records, for watching what a client records and sends. Every operation
// does nothing by default, so a tracer implements only what it wants. Called from whichever
// thread records or syncs; implementations must be safe for that and must not throw.
class OrvexTracer {
public:
    virtual ~OrvexTracer() = default;
    virtual void measure(const MeasureRecord&) {}
    virtual void event(const EventRecord&) {}
    virtual void log(const LogRecord&) {}
    virtual void frame(const FrameRecord&) {}
    virtual void sync(const SyncRecord&) {}
};

}  // namespace Orvex
