#pragma once

// The shared half of the targets for frame bodies on the local sockets: read a body as the
// sockets read one, and write a body that decodes back to bytes that read back alike.

#include "FuzzSupport.h"
#include "config/JsonCoding.h"

namespace FrameBody {

template <typename Message>
void check(const std::uint8_t* data, std::size_t size) {
    Message message;
    try {
        message = JsonCoding::decodeAs<Message>(JsonCoding::parse(FuzzSupport::text(data, size)), "message");
    } catch (const JsonCoding::Failure&) {
        return;
    }
    std::string written;
    try {
        written = JsonCoding::write(Json(message));
    } catch (const JsonCoding::Failure&) {
        FuzzSupport::require(false, "a decoded body can be written");
    }
    const auto again = JsonCoding::decodeAs<Message>(JsonCoding::parse(written), "message");
    FuzzSupport::require(JsonCoding::write(Json(again)) == written, "a written body reads back alike");
}

}  // namespace FrameBody
