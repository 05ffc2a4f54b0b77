#include "app/document/ExportPanel.h"

namespace {

class NoPanel final : public ExportPanel {
public:
    std::optional<FileUrl> choose(SetExporter::Format) override { return std::nullopt; }
    std::optional<FileUrl> choosePlaylist() override { return std::nullopt; }
};

std::shared_ptr<ExportPanel>& installed() {
    static std::shared_ptr<ExportPanel> panel;
    return panel;
}

}  // namespace

ExportPanel& ExportPanel::current() {
    static NoPanel none;
    if (auto& panel = installed()) return *panel;
    return none;
}

void ExportPanel::install(std::shared_ptr<ExportPanel> panel) { installed() = std::move(panel); }
