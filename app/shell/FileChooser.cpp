#include "app/shell/FileChooser.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace {

std::shared_ptr<FileChooser>& installed() {
    static std::shared_ptr<FileChooser> chooser;
    return chooser;
}

// Qt's open dialog takes either files or one folder. This one answers its confirming button
// with the items selected in its views, files and folders together, in the views' order;
// with nothing selected, with what was typed when it exists.
class ItemsDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    QStringList chosen;

    void accept() override {
        std::vector<std::pair<int, QString>> picked;
        auto* list = findChild<QListView*>(QStringLiteral("listView"));
        if (list != nullptr && list->selectionModel() != nullptr) {
            for (const QModelIndex& index : list->selectionModel()->selectedRows())
                picked.emplace_back(index.row(), index.data(QFileSystemModel::FilePathRole).toString());
        }
        std::sort(picked.begin(), picked.end());
        chosen.clear();
        for (const auto& [row, path] : picked) chosen.push_back(path);
        if (chosen.isEmpty()) {
            for (const QString& path : selectedFiles())
                if (QFileInfo::exists(path)) chosen.push_back(path);
        }
        if (chosen.isEmpty()) return;
        QDialog::accept();
    }
};

// Qt's save dialog adds its default suffix only to a name typed without one; this one gives
// every name the extension before the dialog asks about replacing an existing file, so the
// question is about the file that will be written.
class ExtensionDialog final : public QFileDialog {
public:
    ExtensionDialog(QWidget* parent, QString extension) : QFileDialog(parent), extension_(std::move(extension)) {}

    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) {
            const QString forced = FileChooser::forcingExtension(files.first(), extension_);
            if (forced != files.first()) selectFile(forced);
        }
        QFileDialog::accept();
    }

private:
    QString extension_;
};

void prepare(QFileDialog& dialog, const QString& folder, const QString& prompt) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Qt's dialog sets "Look in:" and "Files of type:" beside their pickers without making
    // them the pickers' labels; made so, screen readers name the pickers by them.
    for (const auto& [label, picker] : {std::pair{"lookInLabel", "lookInCombo"}, std::pair{"fileTypeLabel", "fileTypeCombo"}})
        if (auto* title = dialog.findChild<QLabel*>(QLatin1String(label)))
            title->setBuddy(dialog.findChild<QComboBox*>(QLatin1String(picker)));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    if (!folder.isEmpty()) dialog.setDirectory(folder);
}

}  // namespace

FileChooser& FileChooser::current() {
    static DialogFileChooser dialogs;
    if (auto& chooser = installed()) return *chooser;
    return dialogs;
}

void FileChooser::install(std::shared_ptr<FileChooser> chooser) { installed() = std::move(chooser); }

QString FileChooser::forcingExtension(const QString& path, const QString& extension) {
    const QString suffix = QLatin1Char('.') + extension;
    if (path.endsWith(suffix, Qt::CaseInsensitive) && path.size() > suffix.size()) return path;
    return path + suffix;
}

std::vector<FileUrl> DialogFileChooser::open(const OpenRequest& request) {
    ItemsDialog dialog(request.parent);
    prepare(dialog, request.folder, request.prompt);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    QStringList patterns;
    for (const QString& extension : request.extensions) {
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    }
    dialog.setNameFilter(QStringLiteral("%1 (%2)").arg(request.filterName, patterns.join(QLatin1Char(' '))));
    if (dialog.exec() != QDialog::Accepted) return {};
    std::vector<FileUrl> urls;
    for (const QString& path : dialog.chosen) {
        const QFileInfo info(path);
        urls.push_back(FileUrl::fromPath(info.absoluteFilePath().toStdString(), info.isDir()));
    }
    return urls;
}

std::optional<FileUrl> DialogFileChooser::save(const SaveRequest& request) {
    // With a folder that may not answer, the dialog is let go rather than destroyed once it is
    // answered.
    auto* made = new ExtensionDialog(request.parent, request.extension);
    const auto ended = qScopeGuard([made, letGo = request.mayNotAnswer] {
        if (letGo)
            made->hide();
        else
            delete made;
    });
    ExtensionDialog& dialog = *made;
    prepare(dialog, request.folder, request.prompt);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.extension);
    dialog.setNameFilter(QStringLiteral("*.") + request.extension);
    dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    const QString path = forcingExtension(QFileInfo(files.first()).absoluteFilePath(), request.extension);
    return FileUrl::fromPath(path.toStdString());
}
