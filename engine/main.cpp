#include <cstdio>

// RavelmintEngine takes exactly three arguments: the engine, feed and tap socket paths.
// With any other count it ends at once without opening a socket.
int main(int argc, char** argv) {
    (void)argv;
    if (argc != 4) {
        std::fprintf(stderr, "usage: RavelmintEngine <engine socket> <feed socket> <tap socket>\n");
        return 2;
    }
    return 0;
}
