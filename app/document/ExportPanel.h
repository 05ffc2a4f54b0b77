#pragma once

#include "config/FileUrl.h"
#include "engine/SetExporter.h"

#include <memory>
#include <optional>

// Where the document asks the user for an export's destination: a save panel for the mix
// (restricted to the format's file type) and one for the playlist ("m3u8"). Absent means the
// user cancelled. The installed panel is used on the main thread only; without one, every
// question is answered as cancelled.
class ExportPanel {
public:
    virtual ~ExportPanel() = default;
    virtual std::optional<FileUrl> choose(SetExporter::Format format) = 0;
    virtual std::optional<FileUrl> choosePlaylist() = 0;

    static ExportPanel& current();
    static void install(std::shared_ptr<ExportPanel> panel);
};
