// One frame body as the engine receives it from the application: the JSON envelope of a
// request (players' commands with their layouts, the show, sync and forwarding routes). A
// body that decodes is written back, as the application writes it, and reads back alike.

#include "FrameBody.h"
#include "protocol/EngineEnvelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FrameBody::check<EngineEnvelope>(data, size);
    return 0;
}
