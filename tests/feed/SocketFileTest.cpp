#include "feed/SocketFile.h"
#include "feed/SocketListener.h"

#include "SocketTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

// An ending listener removes its own socket file, but never the file of a listener that took
// the path over since, nor a file that is not a socket.
TEST(SocketFile, RemovesOnlyTheSocketItRemembered) {
    TempFolder folder;
    const std::string path = (folder.path() / "engine.sock").string();

    {
        SocketListener listener(path);
        const SocketFile file(path);
        file.remove();
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        file.remove();  // again: nothing there, nothing happens
    }

    {
        std::optional<SocketListener> older(std::in_place, path);
        const SocketFile olderFile(path);
        SocketListener newer(path);  // takes the path over
        older.reset();
        olderFile.remove();
        EXPECT_TRUE(fs::is_socket(path));
        SocketFile(path).remove();
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    }

    {
        std::ofstream(path) << "a user's file";
        const SocketFile notASocket(path);
        notASocket.remove();
        EXPECT_TRUE(fs::is_regular_file(path));
    }
}
