/*
 * Opens the tap connection with one byte that chooses muting, then fills the caller's buffers from
 * the little-endian float stream until it ends.
 */
#include "engine/TapClient.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559, "the tap stream carries IEEE floats");

TapClient::TapClient(const std::string& socketPath, bool mutingOutput) : socket_(MessageSocket::connect(socketPath)) {
    const std::byte opening{static_cast<unsigned char>(mutingOutput ? 1 : 0)};
    socket_->sendBytes(std::span(&opening, 1));
}

bool TapClient::read(std::span<float> samples) {
    const std::span<float> frames = samples.first(samples.size() - samples.size() % 2);
    // Of 5 samples, 4 come from the stream and the last is zeroed; taking 5 would make the next
    // read begin with a right sample.
    if (frames.size() != samples.size()) samples.back() = 0.0f;
    if (!socket_->receiveInto(std::as_writable_bytes(frames))) return false;
    if constexpr (std::endian::native == std::endian::big) {
        for (float& sample : frames) sample = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<std::uint32_t>(sample)));
    }
    return true;
}

void TapClient::close() { socket_->shutDown(); }
