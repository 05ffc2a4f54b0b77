/*
 * Turns a file's modification time into a text that can be compared for equality. The time comes
 * from stat, is moved from the 1970 epoch to the 2001 one and is then written as decimal text; a
 * failed stat becomes a typed exception.
 */
#include "engine/EngineBuild.h"

#include "platform/Files.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace {

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr double referenceDateOffset = 978'307'200;

// Fixed notation keeps exponents out, and 400 characters hold any finite double written this way.
// A whole number comes out without a point, so 787000000 gets ".0" added.
std::string shortestText(double value) {
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    std::string text(buffer.data(), error == std::errc() ? end : buffer.data());
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace

namespace EngineBuild {

std::string identity(const FileUrl& executable) {
    const std::string path = executable.path();
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // Saved first, because building the message below may change errno.
        const int error = errno;
        const auto failureCase = (error == ENOENT || error == ENOTDIR) ? Files::Failure::Case::notFound
                                 : (error == EACCES || error == EPERM) ? Files::Failure::Case::permission
                                                                       : Files::Failure::Case::io;
        throw Files::Failure(failureCase, error, "cannot read the modification date of " + path + ": " + std::strerror(error));
    }
    // Seconds and nanoseconds are added after the shift so the fraction keeps every digit the
    // double can hold at this magnitude.
    const double seconds = static_cast<double>(status.st_mtim.tv_sec) - referenceDateOffset;
    return shortestText(seconds + static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
}

}  // namespace EngineBuild
