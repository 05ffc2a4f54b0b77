/*
 * Checks that a socket name resolves to a path in the runtime folder and that a message sent there
 * arrives. The environment variable is redirected to a temporary folder first, as the path is
 * derived from it.
 */
#include "feed/EngineSocket.h"
#include "feed/SocketListener.h"
#include "SocketTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace {

// Points XDG_RUNTIME_DIR at a folder for the life of the object.
class RuntimeFolder {
public:
    explicit RuntimeFolder(const std::filesystem::path& folder) {
        // Copied into a string, because setenv may invalidate the pointer from getenv.
        if (const char* value = std::getenv("XDG_RUNTIME_DIR")) saved_ = value;
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    ~RuntimeFolder() {
        if (saved_)
            ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::optional<std::string> saved_;
};

}  // namespace

TEST(EngineSocket, PathIsTheNameInThePrivateRuntimeFolder) {
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0700);
    RuntimeFolder runtime(folder.path());
    const std::string path = EngineSocket::path("ravelmint-engine.sock");
    EXPECT_EQ(path, (folder.path() / "ravelmint-engine.sock").string());

    SocketListener listener(path);
    // Connecting before accept works on one thread, as the connection waits in the listener's
    // queue.
    auto client = MessageSocket::connect(EngineSocket::path("ravelmint-engine.sock"));
    client->send(Json("hello"));
    EXPECT_EQ(listener.accept()->receive<std::string>(), "hello");
}
