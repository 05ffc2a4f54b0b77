// A stand-in for the engine program in the engine link tests.
//
//   EngineStub <engine socket> <feed socket> <tap socket>
//     Writes its argument vector, one entry per line, to the file $RAVELMINT_STUB_RECORD,
//     followed by "watched gone" or "watched running" for the process $RAVELMINT_STUB_WATCH
//     when that is set; then waits 10 s without ever listening, and ends.
//     With $RAVELMINT_STUB_LISTEN set it is an engine that never answers instead: it listens
//     at the engine socket as --hang does. With $RAVELMINT_STUB_EXIT set it writes its process
//     id to the file that names instead, and ends at once.
//   EngineStub --hang <socket path>
//     Listens at the path, accepts every connection and never answers; ignores SIGTERM; ends
//     after 60 s at the latest.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool isGone(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string key;
    std::string state;
    while (status >> key) {
        if (key == "State:") {
            status >> state;
            return state == "Z" || state == "X";
        }
    }
    return true;
}

int hang(const char* path) {
    ::signal(SIGTERM, SIG_IGN);
    ::alarm(60);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    ::unlink(path);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0)
        return 1;
    std::vector<int> kept;
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection >= 0) kept.push_back(connection);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // It prints nothing: let go of the test runner's output pipe, which it would otherwise
    // hold open for as long as it lives.
    const int nothing = ::open("/dev/null", O_RDWR);
    for (int fd : {1, 2}) ::dup2(nothing, fd);
    if (argc == 3 && std::string(argv[1]) == "--hang") return hang(argv[2]);
    if (argc == 4 && std::getenv("RAVELMINT_STUB_LISTEN")) return hang(argv[1]);
    if (const char* pidFile = std::getenv("RAVELMINT_STUB_EXIT")) {
        const std::string temporary = std::string(pidFile) + ".part";
        std::ofstream(temporary) << ::getpid() << '\n';
        ::rename(temporary.c_str(), pidFile);
        return 0;
    }
    if (const char* record = std::getenv("RAVELMINT_STUB_RECORD")) {
        const std::string temporary = std::string(record) + ".part";
        {
            std::ofstream out(temporary);
            for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
            if (const char* watched = std::getenv("RAVELMINT_STUB_WATCH"))
                out << (isGone(watched) ? "watched gone" : "watched running") << '\n';
        }
        ::rename(temporary.c_str(), record);
    }
    ::sleep(10);
    return 0;
}
