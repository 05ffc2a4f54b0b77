/*
 * Holds one process-wide panel and hands it out, falling back to one that answers every question
 * with no destination.
 */
#include "app/document/ExportPanel.h"

namespace {

class NoPanel final : public ExportPanel {
public:
    std::optional<FileUrl> choose(SetExporter::Format) override { return std::nullopt; }
    std::optional<FileUrl> choosePlaylist() override { return std::nullopt; }
};

std::shared_ptr<ExportPanel>& installedPanel() {
    static std::shared_ptr<ExportPanel> panel;
    return panel;
}

}  // namespace

ExportPanel& ExportPanel::current() {
    static NoPanel none;
    if (auto& panel = installedPanel()) return *panel;
    return none;
}

// Installing null brings the `NoPanel` fallback back into use.
void ExportPanel::install(std::shared_ptr<ExportPanel> panel) { installedPanel() = std::move(panel); }
