// The sets sidebar's context menu, the rename alert, deleting with its move-to-Trash
// confirmation, and the alert that shows why a change of the sets folder failed.
#include "app/sidebar/SetsSidebar.h"

#include "app/library/SetLibraryModel.h"
#include "app/sidebar/SetLibraryRows.h"
#include "app/widgets/FileReveal.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

void reveal(const FileUrl& url) { FileReveal::showItems({QUrl::fromLocalFile(QString::fromStdString(url.path()))}); }

}  // namespace

// Values that no longer match an item are dropped, so a list of stale values gives the
// background's menu. Load, Rename and the file manager entries need exactly one item; Delete takes
// any number from one up. The actions capture copies of items and URLs, so they do not depend on
// the rows staying as they are while the menu is open.
QMenu* SetsSidebar::menu(const std::vector<QString>& values) {
    std::vector<SetLibrary::Item> found;
    for (const QString& value : values)
        if (auto item = find(value)) found.push_back(*item);
    const std::optional<SetLibrary::Item> single = found.size() == 1 ? std::optional(found.front()) : std::nullopt;
    // Where a new set or group goes: into the clicked group, beside the clicked set, or at the top
    // of the library. For a set at Sets/House/Friday that is Sets/House, for the group Sets/House
    // it is the group itself, and with two items found it is the library's folder.
    const FileUrl target = !single ? library_.folder() : single->isGroup() ? single->url : single->url.deletingLastPathComponent();

    auto* shown = new QMenu(this);
    shown->setObjectName(QStringLiteral("setsMenu"));
    if (single && !single->isGroup()) {
        shown->addAction(tr("Load"), this, [this, url = single->url] { library_.load(url, true); });
        shown->addSeparator();
    }
    shown->addAction(tr("New Set"), this, [this, target] { library_.createSet(target); });
    shown->addAction(tr("New Group"), this, [this, target] { createGroup(target); });
    if (single) {
        shown->addSeparator();
        shown->addAction(tr("Rename…"), this, [this, item = *single] { startRenaming(item); });
        shown->addAction(tr("Show in File Manager"), this, [url = single->url] { reveal(url); });
        if (single->folder)
            shown->addAction(tr("Show Followed Folder in File Manager"), this, [url = *single->folder] { reveal(url); });
    }
    if (!found.empty()) {
        shown->addSeparator();
        QAction* remove = shown->addAction(tr("Delete"), this, [this, found] { deleteItems(found); });
        // Shown only: the list answers the key itself while it has the focus.
        remove->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
        remove->setShortcutContext(Qt::WidgetShortcut);
    }
    return shown;
}

// The group is created before the alert opens, so cancelling the rename keeps it under its first
// name. When no item comes back, no alert opens.
void SetsSidebar::createGroup(const FileUrl& folder) { startRenaming(library_.createGroup(folder)); }

void SetsSidebar::startRenaming(const std::optional<SetLibrary::Item>& item) {
    if (!item) return;
    newName_ = QString::fromStdString(item->name());
    renaming_ = item;
    // An alert still open for another item is replaced. From here on renaming_ and newName_ belong
    // to the new item, and the old alert's finished handler must not use them.
    if (renameAlert_) renameAlert_->deleteLater();

    auto* alert = new QDialog(this);
    alert->setObjectName(QStringLiteral("renameAlert"));
    alert->setWindowTitle(tr("Rename"));
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    auto* field = new QLineEdit(newName_, alert);
    field->setPlaceholderText(tr("Name"));
    field->selectAll();
    // Keeps the typed text in a member, so the finished handler does not have to read the field.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { newName_ = text; });
    auto* buttons = new QDialogButtonBox(alert);
    QPushButton* rename = buttons->addButton(tr("Rename"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    rename->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, alert, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, alert, &QDialog::reject);
    auto* layout = new QVBoxLayout(alert);
    layout->addWidget(field);
    layout->addWidget(buttons);
    connect(alert, &QDialog::finished, this, [this, alert](int result) {
        // Only the current alert may act; one that was replaced finishes without touching the
        // state of its successor.
        if (alert != renameAlert_) return;
        renameAlert_ = nullptr;
        renameField_ = nullptr;
        const std::optional<SetLibrary::Item> item = std::move(renaming_);
        // Moving out of an optional leaves it engaged with a moved-from item, so it has to be
        // emptied explicitly. This is done before the rename, so a new alert opened as a result of
        // it finds a clean start.
        renaming_.reset();
        if (result == QDialog::Accepted && item) library_.rename(item->url, newName_);
    });
    renameAlert_ = alert;
    renameField_ = field;
    alert->open();
}

// Splits the items, because the two kinds are treated differently: groups are dissolved in one
// call without a question, while the sets are parked in trashing_ until the confirmation is
// answered.
void SetsSidebar::deleteItems(const std::vector<SetLibrary::Item>& items) {
    std::vector<FileUrl> groups;
    std::vector<SetLibrary::Item> sets;
    for (const SetLibrary::Item& item : items) {
        if (item.isGroup())
            groups.push_back(item.url);
        else
            sets.push_back(item);
    }
    if (!groups.empty()) library_.ungroup(groups);
    trashing_ = std::move(sets);
    if (trashing_.empty()) return;
    if (trashConfirmation_) trashConfirmation_->deleteLater();

    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("trashConfirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The title is built from trashing_, so the list has to be stored before this point.
    box->setText(trashTitle());
    QPushButton* confirm = box->addButton(tr("Move to Trash"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so Return and Escape leave the sets where
    // they are.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        if (box != trashConfirmation_) return;
        trashConfirmation_ = nullptr;
        std::vector<FileUrl> urls;
        for (const SetLibrary::Item& item : trashing_) urls.push_back(item.url);
        // The list is emptied before the library is called, so trashing() no longer reports these
        // sets while they are being moved.
        trashing_.clear();
        // With a custom button the box's result code is opaque, so the clicked button decides;
        // closing the window counts as Cancel.
        if (box->clickedButton() == confirm) library_.trash(urls);
    });
    trashConfirmation_ = box;
    box->open();
}

QString SetsSidebar::trashTitle() const {
    // One set is named in the question; three sets read “Move 3 sets to the Trash?”.
    if (trashing_.size() == 1)
        return tr("Move the set “%1” to the Trash?").arg(QString::fromStdString(trashing_.front().name()));
    return tr("Move %1 sets to the Trash?").arg(trashing_.size());
}

// Brings the alert in line with the model's error: no error closes an open alert, a new error
// while one is open replaces its text instead of stacking a second box, and otherwise a box is
// opened.
void SetsSidebar::showError() {
    const std::optional<QString>& error = library_.error();
    if (!error) {
        if (errorAlert_) errorAlert_->close();
        return;
    }
    if (errorAlert_) {
        errorAlert_->setInformativeText(*error);
        return;
    }
    // Shown once the pane is on screen; until then the message waits in the model.
    if (!isVisible()) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("setsFolderError"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(tr("The sets folder could not be changed"));
    box->setInformativeText(*error);
    QPushButton* ok = box->addButton(tr("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (box != errorAlert_) return;
        // Dropped before the error is cleared, so if clearing it leads back to showError, there is
        // no alert left to close.
        errorAlert_ = nullptr;
        library_.setError(std::nullopt);
    });
    errorAlert_ = box;
    box->open();
}
