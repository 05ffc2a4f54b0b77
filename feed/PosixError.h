#pragma once

#include <system_error>

// The error of a failed system call: std::system_error in the generic category with the
// calling thread's errno (or the given code) and the failing step as its message.
namespace PosixError {

std::system_error current(const char* step);
std::system_error withCode(int code, const char* step);

}  // namespace PosixError
