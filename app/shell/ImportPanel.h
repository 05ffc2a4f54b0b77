#pragma once

#include "app/document/UserDefaults.h"
#include "config/FileUrl.h"

#include <vector>

// The open dialog through which the user picks audio files, folders and playlists to import;
// the toolbar's Import button and "Import Tracks…" hand its result to the loaded set's
// `importItems` with no position. Folders and playlists are returned as they are: the
// document expands them when it imports. Main thread; runs window-modally over the active
// window through `FileChooser::current()`, opening in the folder of the last accepted import
// (`ChooserFolder::importKey` in `defaults`).
namespace ImportPanel {

// The chosen items in the dialog's order; empty when the user cancelled.
std::vector<FileUrl> choose(UserDefaults& defaults = UserDefaults::standard());

}  // namespace ImportPanel
