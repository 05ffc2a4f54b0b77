/*
 * The caller throws what these return; current() reads errno at the moment of the call.
 */
#include "feed/PosixError.h"

#include <cerrno>

namespace PosixError {

std::system_error current(const char* step) { return withCode(errno, step); }

std::system_error withCode(int code, const char* step) { return std::system_error(code, std::generic_category(), step); }

}  // namespace PosixError
