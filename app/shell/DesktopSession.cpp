/*
 * Decides whether a window can be shown, and if not, words the reason. `unreachable` tries X11
 * first and Wayland second; each probe gives back a problem text, or none for success, and
 * `withoutPlugin` turns a success into a problem when Qt's plugin does not load. The environment
 * and the plugin check come in as functions, so the decision itself reads no global state. The
 * probes rely on `Variables` giving none for an empty value, since they look at the first
 * character unchecked.
 */
#include "app/shell/DesktopSession.h"

#include "platform/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QStringList>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Whether something listens on the local stream socket at `path` (a leading NUL: the abstract
// namespace). Connecting is how the clients find out; the listener sees a client come and go.
bool accepts(const std::string& path) {
    sockaddr_un address{};
    // Refusing a path that fills `sun_path` leaves at least one zero byte after it from the zeroed
    // struct, so a file path stays terminated.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return false;
    // The length covers exactly the path's bytes. In the abstract namespace every counted byte is
    // part of the name, so passing the whole struct's size would ask for a different, zero-padded
    // name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    const bool connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(socket);
    return connected;
}

// `value` fit for one line of a message: control characters become "?".
std::string shown(const std::string& value) {
    std::string line = value;
    for (char& c : line)
        if (Text::isAsciiControl(c)) c = '?';
    return line;
}

// Why DISPLAY leads to no X server; none when it does, or may (another host).
std::optional<std::string> x11Problem(const DesktopSession::Variables& variables) {
    const std::optional<std::string> display = variables("DISPLAY");
    if (!display) return "DISPLAY is not set";
    // [protocol/][host]:number[.screen]; a leading "/" names a socket path of its own.
    if (display->front() == '/') return std::nullopt;
    // Splits at the last colon, then at the first slash before it: "unix/box:1.0" gives protocol
    // "unix", host "box" and rest "1.0", hence display 1. Without a colon `rest` stays empty and
    // the value is refused below.
    const std::size_t colon = display->rfind(':');
    std::string host = colon == std::string::npos ? std::string() : display->substr(0, colon);
    std::string protocol;
    if (const std::size_t slash = host.find('/'); slash != std::string::npos) {
        protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
    }
    const std::string rest = colon == std::string::npos ? std::string() : display->substr(colon + 1);
    std::size_t digits = 0;
    while (digits < rest.size() && Text::isAsciiDigit(rest[digits])) ++digits;
    // The number must be followed by the end or a dot: ":0.0" passes with one digit, ":0x" does
    // not.
    if (digits == 0 || digits > 9 || (digits < rest.size() && rest[digits] != '.'))
        return "DISPLAY=" + shown(*display) + " is not a display name";
    // An explicit protocol other than "unix" makes the display remote even with an empty host, and
    // a remote one counts as reachable untested.
    const bool local = protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"));
    if (!local) return std::nullopt;
    const std::string socket = "/tmp/.X11-unix/X" + rest.substr(0, digits);
    if (accepts(std::string(1, '\0') + socket) || accepts(socket)) return std::nullopt;
    return "no X server answers at DISPLAY=" + shown(*display);
}

// Why the session `problem` found reachable (none) cannot be shown on after all: Qt's plugin
// for `platform` does not load.
std::optional<std::string> withoutPlugin(std::optional<std::string> problem, const std::string& platform,
                                         const std::string& where, const DesktopSession::Plugins& plugins) {
    // An existing problem is returned before `plugins` is asked, so no plugin is loaded for a
    // session that does not answer.
    if (problem || plugins(platform)) return problem;
    return where + " answers but Qt's " + platform + " platform plugin does not load";
}

// Why WAYLAND_DISPLAY leads to no compositor; none when it does.
std::optional<std::string> waylandProblem(const DesktopSession::Variables& variables) {
    // A compositor that started us may hand over a connected socket instead.
    if (variables("WAYLAND_SOCKET")) return std::nullopt;
    const std::optional<std::string> name = variables("WAYLAND_DISPLAY");
    if (!name) return "WAYLAND_DISPLAY is not set";
    std::string path = *name;
    // A relative name is looked up in the runtime folder: "wayland-0" with "/run/user/1000"
    // becomes "/run/user/1000/wayland-0". An absolute one needs no XDG_RUNTIME_DIR.
    if (path.front() != '/') {
        const std::optional<std::string> runtime = variables("XDG_RUNTIME_DIR");
        if (!runtime) return "WAYLAND_DISPLAY=" + shown(*name) + " is relative but XDG_RUNTIME_DIR is not set";
        path = *runtime + "/" + path;
    }
    if (accepts(path)) return std::nullopt;
    return "no Wayland compositor answers at WAYLAND_DISPLAY=" + shown(*name) + " (" + shown(path) + ")";
}

bool namesPlatform(const std::vector<std::string>& arguments) {
    // Starts at 1 to skip the program's name.
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i] == "-platform" || arguments[i] == "--platform") return true;
    return false;
}

}  // namespace

namespace DesktopSession {

std::optional<std::string> environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // Treating an empty value as unset is what lets callers use `front()` on the result.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

bool pluginLoads(const std::string& platform) {
    QStringList folders;
    if (const std::optional<std::string> own = environmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"))
        folders << QString::fromStdString(*own);
    for (const QString& path : QCoreApplication::libraryPaths()) folders << path + QStringLiteral("/platforms");
    const QString key = QString::fromStdString(platform);
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList({QStringLiteral("*.so")}, QDir::Files)) {
            QPluginLoader loader(dir.filePath(file));
            // Metadata is read without loading the library, so only a plugin whose keys match gets
            // loaded. When that load fails the search goes on, and a later folder may still supply
            // a working copy. A loaded library stays in memory after its loader is gone.
            const QJsonArray keys = loader.metaData().value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
            for (const auto& name : keys)
                if (name.toString().compare(key, Qt::CaseInsensitive) == 0 && loader.load()) return true;
        }
    }
    return false;
}

std::optional<std::string> unreachable(const std::vector<std::string>& arguments, const Variables& variables,
                                       const Plugins& plugins) {
    if (variables("QT_QPA_PLATFORM") || namesPlatform(arguments)) return std::nullopt;
    // The description is built before the probe's outcome is known, hence the fallback for an
    // unset DISPLAY; in that case the probe has its own problem and this text goes unused.
    const std::optional<std::string> x11 =
        withoutPlugin(x11Problem(variables), "xcb", "the X server at DISPLAY=" + shown(variables("DISPLAY").value_or("")), plugins);
    // One usable session is enough, so Wayland is not probed once X11 works.
    if (!x11) return std::nullopt;
    const std::optional<std::string> wayland = withoutPlugin(
        waylandProblem(variables), "wayland",
        variables("WAYLAND_DISPLAY") ? "the Wayland compositor at WAYLAND_DISPLAY=" + shown(*variables("WAYLAND_DISPLAY"))
                                     : std::string("the Wayland compositor that handed over WAYLAND_SOCKET"),
        plugins);
    if (!wayland) return std::nullopt;
    return "Ravelmint needs a desktop session (X11 or Wayland) and none is reachable: " + *x11 + ", " + *wayland +
           ", and QT_QPA_PLATFORM names no other platform.";
}

}  // namespace DesktopSession
