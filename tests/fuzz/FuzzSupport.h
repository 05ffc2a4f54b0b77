#pragma once

// What the fuzz targets share: a private scratch folder for parsers that read files, and a
// check that stops the run with a message when a property every input must keep is broken.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace FuzzSupport {

// The input as text.
inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Stops the run (libFuzzer saves the input) when `holds` is false.
inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

// A folder of this process (in /dev/shm when there is one, so that writing an input per run
// stays cheap), removed at exit.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code error;
        std::filesystem::path parent = "/dev/shm";
        if (!std::filesystem::is_directory(parent, error) || ::access(parent.c_str(), W_OK) != 0)
            parent = std::filesystem::temp_directory_path();
        path_ = parent / ("ravelmint-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `bytes` to the file `name` in the folder, replacing it, and returns its path.
    std::filesystem::path write(std::string_view name, std::string_view bytes) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        require(out.good(), "the scratch file was written");
        return file;
    }

private:
    std::filesystem::path path_;
};

// The folder of this process, made on first use.
inline const ScratchFolder& scratch() {
    static const ScratchFolder folder;
    return folder;
}

// Keeps the user defaults' files (XDG_CONFIG_HOME) in the scratch folder from the first call.
inline void settingsInScratch() {
    static const bool moved = [] { return ::setenv("XDG_CONFIG_HOME", scratch().path().c_str(), 1) == 0; }();
    (void)moved;
}

}  // namespace FuzzSupport
