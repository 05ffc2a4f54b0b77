// One frame body as a feed reader receives it: hello, the show or the state. A body that
// decodes is written back, as the engine writes it, and reads back alike.

#include "FrameBody.h"
#include "feed/FeedMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FrameBody::check<FeedMessage>(data, size);
    return 0;
}
