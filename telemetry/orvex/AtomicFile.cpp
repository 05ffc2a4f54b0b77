/*
 * Reads a whole file into a string, and replaces a whole file by way of a temporary one that takes
 * over its name as the last step.
 */
#include "orvex/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Orvex::AtomicFile {

std::optional<std::string> read(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // An empty file passes this check and gives an empty string, not an absent result.
    if (in.bad()) return std::nullopt;
    return buffer.str();
}

bool write(const std::string& path, std::string_view contents) {
    const std::filesystem::path target(path);
    std::error_code ec;
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;

    // The same folder means the same file system, which rename needs. mkstemp fills in the six X's
    // in place, so temp then holds the real name.
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    std::size_t written = 0;
    while (ok && written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR) ok = false;
    }
    ok = ok && ::fsync(fd) == 0;
    // Close comes first in the expression so that the descriptor is released even after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace Orvex::AtomicFile
