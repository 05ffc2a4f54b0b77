#pragma once

#include "app/document/ExportPanel.h"

#include <QString>

// The save dialogs the documents ask for export destinations: a mix as ".m4a" (AAC) or
// ".wav", a playlist as ".m3u8", the extension forced also over one the user typed. The
// proposed name is the active window's title (the loaded set's name), else "Mix" or
// "Playlist"; the confirming button says "Export". Main thread; runs window-modally over
// the active window through `FileChooser::current()`. The application installs one as the
// documents' `ExportPanel` at start.
class FileExportPanel final : public ExportPanel {
public:
    std::optional<FileUrl> choose(SetExporter::Format format) override;
    std::optional<FileUrl> choosePlaylist() override;

    // The file extension of a mix format: "m4a" for AAC, "wav" for WAV.
    static QString extension(SetExporter::Format format);

private:
    static std::optional<FileUrl> ask(const QString& extension, const QString& fallbackName);
};
