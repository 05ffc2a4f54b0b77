#pragma once

#include "app/document/ExportPanel.h"
#include "app/document/UserDefaults.h"

#include <QString>

// The save dialogs the documents ask for export destinations: a mix as ".m4a" (AAC) or
// ".wav", a playlist as ".m3u8", the extension forced also over one the user typed. The
// proposed name is the active window's title (the loaded set's name), else "Mix" or
// "Playlist"; the confirming button says "Export". Main thread; runs window-modally over
// the active window through `FileChooser::current()`, opening where that kind of export was
// last saved (`ChooserFolder::mixExportKey` for both mix formats, `playlistExportKey`). The
// application installs one as the documents' `ExportPanel` at start.
class FileExportPanel final : public ExportPanel {
public:
    explicit FileExportPanel(UserDefaults& defaults = UserDefaults::standard());

    std::optional<FileUrl> choose(SetExporter::Format format) override;
    std::optional<FileUrl> choosePlaylist() override;

    // The file extension of a mix format: "m4a" for AAC, "wav" for WAV.
    static QString extension(SetExporter::Format format);

private:
    std::optional<FileUrl> ask(const QString& key, const QString& extension, const QString& fallbackName);

    UserDefaults& defaults_;
};
