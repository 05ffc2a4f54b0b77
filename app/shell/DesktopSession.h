#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Whether the application has a desktop session to show its windows in, asked by `main` before
// the application object is made: without one, Qt's platform plugin aborts the process with
// advice about reinstalling it. A session is an X server reachable through DISPLAY or a Wayland
// compositor reachable through WAYLAND_DISPLAY (or a socket it handed over in WAYLAND_SOCKET),
// either only when Qt's platform plugin for it ("xcb", "wayland") loads: Qt tries Wayland, then
// X, and aborts when the plugin of every reachable one is missing. A user who names Qt's
// platform (QT_QPA_PLATFORM, or "-platform NAME" on the command line) is not second-guessed.
namespace DesktopSession {

// Reads one environment variable; none when it is unset or empty.
using Variables = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
std::optional<std::string> environmentVariable(const std::string& name);

// Whether Qt's platform plugin for `platform` ("xcb", "wayland") loads.
using Plugins = std::function<bool(const std::string& platform)>;

// Looks in Qt's platform plugin folders (QT_QPA_PLATFORM_PLUGIN_PATH, then "platforms" in each
// library path) for the plugin whose keys name `platform` and loads it, as Qt will (its library
// and those it needs), without making its integration.
bool pluginLoads(const std::string& platform);

// The one line to print before ending with status 1 when no session is reachable with a
// platform plugin that loads, naming the variables looked at and what was found; none when one
// is, or the platform was chosen. `arguments` is the command line, the program's name first. A
// local X display is reachable when its socket accepts a connection (the abstract one or the one
// in /tmp/.X11-unix); a display on another host is taken as reachable, since only connecting
// through the network would tell. Quick: a few local connection attempts and the loading of at
// most two plugins.
std::optional<std::string> unreachable(const std::vector<std::string>& arguments,
                                       const Variables& variables = environmentVariable,
                                       const Plugins& plugins = pluginLoads);

}  // namespace DesktopSession
