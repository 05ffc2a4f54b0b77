#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whole-file reads and crash-safe whole-file writes.
namespace Orvex::AtomicFile {

// The file's bytes; absent when it cannot be read (missing, a folder, no permission).
std::optional<std::string> read(const std::string& path);

// Writes `contents` to a temporary file beside `path` (mode 0600), flushes it to disk and
// renames it over `path`, so readers see the old file or the new one, never half of either.
// Creates missing parent folders. False on any failure; no temporary file is left behind.
bool write(const std::string& path, std::string_view contents);

}  // namespace Orvex::AtomicFile
