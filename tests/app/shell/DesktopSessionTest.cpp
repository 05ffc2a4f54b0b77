/*
 * Checks how DesktopSession decides, before the program goes ahead, whether a desktop session can
 * be used, and the exact line it gives when none can. Real local sockets play the X server and the
 * Wayland compositor, while the environment variables and the set of loadable platform plugins are
 * handed in as plain data, so a case depends on neither the desktop nor the plugins of the
 * machine. Tables of cases go through one helper that turns them into the two lookups the check
 * takes. The last test alone asks for the plugins that are really installed.
 */
#include "app/shell/DesktopSession.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// A listening local stream socket at `path` (a leading NUL: the abstract namespace), closed
// with the object; a file socket's file is left behind, as a crashed server leaves it.
class Listener {
public:
    // Nothing throws when a step fails: the object is still built, and listening() tells, so a
    // test has to assert it before relying on the socket.
    explicit Listener(const std::string& path) {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copied by size, since a string copy would stop at the leading NUL of an abstract name.
        std::memcpy(address.sun_path, path.data(), path.size());
        // An abstract name is made of exactly the bytes counted here. For display 43456 the name
        // has 22 bytes, the NUL included, so the length is the offset of sun_path plus 22; passing
        // the size of the whole structure would bind a longer name padded with NULs, which a
        // client looking for the short one does not find.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
        // No connection is ever accepted: a connect to a listening local socket completes as soon
        // as it is queued, which is enough to count as answered. Queued connections stay in the
        // backlog, so it limits how many one listener can take during a test.
        listening_ = socket_ >= 0 && ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                     ::listen(socket_, 4) == 0;
    }
    ~Listener() {
        if (socket_ >= 0) ::close(socket_);
    }
    // The object owns its descriptor; a copy would close the same number a second time, perhaps
    // after it had been given to something else.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool listening() const { return listening_; }

private:
    int socket_ = -1;
    bool listening_ = false;
};

struct DesktopSessionTest : ::testing::Test {
    // Holds the compositor sockets and is passed as XDG_RUNTIME_DIR.
    Fixtures::TempDir runtime;
    // A display number of this process alone, served in the abstract namespace as X servers do.
    const std::string display = std::to_string(40000 + ::getpid() % 20000);
    // Nothing listens on this one. Its range, 60000 to 64999, lies above the 40000 to 59999 of the
    // served display, so the two never coincide: process 123456 serves 43456 and leaves 63456
    // silent.
    const std::string silentDisplay = std::to_string(60000 + ::getpid() % 5000);

    // With the platform plugins in `loading` alone loading.
    static std::optional<std::string> unreachable(const std::map<std::string, std::string>& variables,
                                                  std::vector<std::string> arguments = {"Ravelmint"},
                                                  std::set<std::string> loading = {"xcb", "wayland"}) {
        // Both lookups capture by reference, which is enough because they are used only during
        // this call.
        return DesktopSession::unreachable(
            arguments,
            [&](const std::string& name) -> std::optional<std::string> {
                const auto found = variables.find(name);
                // An empty value is reported as absent here, so the case with empty variables
                // reaches the check looking just like the one with nothing set.
                if (found == variables.end() || found->second.empty()) return std::nullopt;
                return found->second;
            },
            [&](const std::string& platform) { return loading.contains(platform); });
    }
};

}  // namespace

TEST_F(DesktopSessionTest, AReachableSessionOrAChosenPlatformGoesAheadAndAnythingElseSaysWhatIsMissing) {
    // The NUL is built as a string of its own because a literal that starts with one would convert
    // to an empty string.
    const Listener x11(std::string(1, '\0') + "/tmp/.X11-unix/X" + display);
    const Listener wayland((runtime.path() / "wayland-test").string());
    // Left behind by a compositor that is gone: the file is there, nobody answers.
    { const Listener stale((runtime.path() / "wayland-stale").string()); }
    // Stops here if a socket could not be set up; otherwise the cases below would fail with
    // misleading lines about a silent server.
    ASSERT_TRUE(x11.listening());
    ASSERT_TRUE(wayland.listening());
    const std::string folder = runtime.path().string();

    // `arguments` leaves out the program name, which the loop puts in front.
    struct Case {
        const char* what;
        std::map<std::string, std::string> variables;
        std::vector<std::string> arguments;
        std::optional<std::string> line;  // none: the program goes ahead
    };
    const std::string prefix = "Ravelmint needs a desktop session (X11 or Wayland) and none is reachable: ";
    const std::string suffix = ", and QT_QPA_PLATFORM names no other platform.";
    // One usable session is enough to go ahead. When there is none, the line gives a reason for
    // each side, DISPLAY first: with only a silent DISPLAY=:63456 it says that no X server answers
    // there and then that WAYLAND_DISPLAY is not set. Both plugins load in all these cases, so the
    // variables, arguments and sockets alone decide.
    const std::vector<Case> cases{
        {"nothing set", {}, {}, prefix + "DISPLAY is not set, WAYLAND_DISPLAY is not set" + suffix},
        {"empty values count as unset", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {},
         prefix + "DISPLAY is not set, WAYLAND_DISPLAY is not set" + suffix},
        {"a platform chosen by variable", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, std::nullopt},
        {"a platform chosen on the command line", {}, {"-platform", "offscreen"}, std::nullopt},
        {"a platform chosen with two dashes", {}, {"--platform", "vnc"}, std::nullopt},
        {"an X server", {{"DISPLAY", ":" + display}}, {}, std::nullopt},
        {"an X server with a screen", {{"DISPLAY", ":" + display + ".0"}}, {}, std::nullopt},
        {"an X server named unix", {{"DISPLAY", "unix:" + display}}, {}, std::nullopt},
        {"an X server by protocol", {{"DISPLAY", "unix/:" + display}}, {}, std::nullopt},
        {"a display on another host", {{"DISPLAY", "studio.example:0"}}, {}, std::nullopt},
        {"a display of nobody", {{"DISPLAY", ":" + silentDisplay}}, {},
         prefix + "no X server answers at DISPLAY=:" + silentDisplay + ", WAYLAND_DISPLAY is not set" + suffix},
        {"no display name", {{"DISPLAY", "studio"}}, {},
         prefix + "DISPLAY=studio is not a display name, WAYLAND_DISPLAY is not set" + suffix},
        {"a line break stays out of the line", {{"DISPLAY", "a\nb"}}, {},
         prefix + "DISPLAY=a?b is not a display name, WAYLAND_DISPLAY is not set" + suffix},
        {"a compositor", {{"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_RUNTIME_DIR", folder}}, {}, std::nullopt},
        {"a compositor by path", {{"WAYLAND_DISPLAY", folder + "/wayland-test"}}, {}, std::nullopt},
        {"a compositor beside a silent display",
         {{"DISPLAY", ":" + silentDisplay}, {"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_RUNTIME_DIR", folder}}, {}, std::nullopt},
        {"a handed-over compositor socket", {{"WAYLAND_SOCKET", "5"}}, {}, std::nullopt},
        {"a compositor that is gone", {{"WAYLAND_DISPLAY", "wayland-stale"}, {"XDG_RUNTIME_DIR", folder}}, {},
         prefix + "DISPLAY is not set, no Wayland compositor answers at WAYLAND_DISPLAY=wayland-stale (" + folder +
             "/wayland-stale)" + suffix},
        {"a relative socket without its folder", {{"WAYLAND_DISPLAY", "wayland-test"}}, {},
         prefix + "DISPLAY is not set, WAYLAND_DISPLAY=wayland-test is relative but XDG_RUNTIME_DIR is not set" + suffix},
    };
    for (const Case& c : cases) {
        // The arguments take the shape of a real command line, for example Ravelmint, -platform,
        // offscreen.
        std::vector<std::string> arguments{"Ravelmint"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(unreachable(c.variables, arguments), c.line) << c.what;
    }
}

// Qt aborts when the plugin of every reachable session is missing, as on a Wayland desktop
// without XWayland and without Qt's Wayland plugin: that is a session the program cannot use.
TEST_F(DesktopSessionTest, AReachableSessionCountsOnlyWhenItsPlatformPluginLoads) {
    // The same abstract name can be bound again because it disappears with the socket that held
    // it.
    const Listener x11(std::string(1, '\0') + "/tmp/.X11-unix/X" + display);
    const Listener wayland((runtime.path() / "wayland-test").string());
    ASSERT_TRUE(x11.listening());
    ASSERT_TRUE(wayland.listening());
    const std::string folder = runtime.path().string();
    const std::map<std::string, std::string> both{{"DISPLAY", ":" + display}, {"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_RUNTIME_DIR", folder}};
    const std::map<std::string, std::string> waylandOnly{{"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_RUNTIME_DIR", folder}};
    const std::map<std::string, std::string> x11Only{{"DISPLAY", ":" + display}};
    const std::string prefix = "Ravelmint needs a desktop session (X11 or Wayland) and none is reachable: ";
    const std::string suffix = ", and QT_QPA_PLATFORM names no other platform.";
    const std::string noXcb = "the X server at DISPLAY=:" + display + " answers but Qt's xcb platform plugin does not load";
    const std::string noWayland = "the Wayland compositor at WAYLAND_DISPLAY=wayland-test answers but Qt's wayland platform plugin does not load";

    // `loading` names the plugins that load in this case; an empty set means that none does.
    struct Case {
        const char* what;
        std::map<std::string, std::string> variables;
        std::set<std::string> loading;
        std::optional<std::string> line;
    };
    // Both servers answer throughout, so a refusal comes from the plugins or from an unset
    // variable. With both variables set and only xcb loading, X carries the program; with neither
    // loading, both reasons appear. No descriptor 5 is prepared for WAYLAND_SOCKET: its being set
    // is expected to count as a compositor that answers.
    const std::vector<Case> cases{
        {"Wayland alone, its plugin missing", waylandOnly, {"xcb"}, prefix + "DISPLAY is not set, " + noWayland + suffix},
        {"Wayland alone with its plugin", waylandOnly, {"wayland"}, std::nullopt},
        {"X alone, its plugin missing", x11Only, {"wayland"}, prefix + noXcb + ", WAYLAND_DISPLAY is not set" + suffix},
        {"both, the Wayland plugin missing: X is used", both, {"xcb"}, std::nullopt},
        {"both, the X plugin missing: Wayland is used", both, {"wayland"}, std::nullopt},
        {"both, no plugin at all", both, {}, prefix + noXcb + ", " + noWayland + suffix},
        {"a handed-over socket, its plugin missing", {{"WAYLAND_SOCKET", "5"}}, {"xcb"},
         prefix + "DISPLAY is not set, the Wayland compositor that handed over WAYLAND_SOCKET answers but Qt's wayland platform "
                  "plugin does not load" + suffix},
        {"a chosen platform is not second-guessed", {{"QT_QPA_PLATFORM", "wayland"}}, {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(unreachable(c.variables, {"Ravelmint"}, c.loading), c.line) << c.what;
}

// The plugins Qt itself finds: those scripts/install-deps installs load, a made-up one does not.
TEST(DesktopSessionPlugins, QtsOwnPluginsAreFoundByTheirKeys) {
    for (const char* platform : {"xcb", "wayland", "offscreen"}) EXPECT_TRUE(DesktopSession::pluginLoads(platform)) << platform;
    // Without a name that must fail, a check that said yes to everything would pass the loop
    // above.
    EXPECT_FALSE(DesktopSession::pluginLoads("no-such-platform"));
}
