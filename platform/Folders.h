#pragma once

#include <filesystem>

struct stat;

// The user's standard folders (XDG base and user directories). Every call reads the
// environment afresh, so a changed HOME or XDG_* variable takes effect at once. None of
// them creates a folder except `runtime`.
namespace Folders {

// $HOME, or the home folder of the user's password entry when HOME is unset or empty.
std::filesystem::path home();

// XDG_MUSIC_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else ~/Music.
std::filesystem::path music();

// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configuration();

// $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path caches();

// $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path applicationSupport();

// The private per-user folder for sockets: $XDG_RUNTIME_DIR when it is a folder of ours with
// mode 0700; otherwise /tmp/ravelmint-<uid>, created when missing. Throws
// Files::Failure(permission) when that folder is not a real folder of ours closed to others,
// so a folder another user controls is never used.
std::filesystem::path runtime();

// Whether only this user can open what `info` describes: it is theirs and grants the group
// and others nothing.
bool closedToOthers(const struct stat& info);

// `folder` created with mode 0700 when missing (its parent must exist), then checked: a real
// folder (not a link) owned by this user with no group or other permissions; otherwise
// Files::Failure(permission). Returns `folder`.
std::filesystem::path privateFolder(const std::filesystem::path& folder);

}  // namespace Folders
