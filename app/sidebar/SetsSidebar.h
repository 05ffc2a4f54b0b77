#pragma once

#include "set/SetLibrary.h"

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QMenu;
class SetLibraryModel;
class SetLibraryRows;
class SetsSidebarList;

// The "Sets" pane: a header with the title and the "New Group" and "New Set" buttons, then the
// outline list of the sets folder (`SetsSidebarList`). A click on a set browses it (the track
// list shows it, the loaded set plays on); a double click loads it, asking while music plays;
// a group is never selected. It hosts the list's context menu, the rename alert, the
// move-to-Trash confirmation, Ctrl+Backspace and the alert that shows why a change of the sets
// folder failed (`SetLibraryModel::error`, shown whenever the pane is on screen). Everything
// it changes goes through the library model. The alerts are window-modal and never block.
// Main thread.
class SetsSidebar : public QWidget {
    Q_OBJECT
public:
    explicit SetsSidebar(SetLibraryModel& library, QWidget* parent = nullptr);
    ~SetsSidebar() override;

    SetLibraryModel& library() const { return library_; }
    SetLibraryRows& rows() const { return *rows_; }
    SetsSidebarList* list() const { return list_; }
    QWidget* header() const;
    // A drag the header takes hovers over it (it shows the hover colour).
    bool isHeaderTargeted() const;

    // The list's selection: the browsed set's value (the pseudo-URL for a set outside the sets
    // folder), or empty. Writing a set's value browses it; a group's value or the pseudo-URL
    // while nothing is loaded changes nothing, and the highlight stays on the browsed set.
    QString browsingSelection() const;
    void setBrowsingSelection(const QString& value);
    // The list's double click: loads a set's value asking; the loaded-set row and groups do
    // nothing.
    void load(const QString& value);
    // The first item of the library depth first whose value is `value`.
    std::optional<SetLibrary::Item> find(const QString& value) const;

    // The context menu for the rows of `values` (empty: the list's background); the caller
    // owns it.
    QMenu* menu(const std::vector<QString>& values);
    // Opens the rename alert for the item, its name in the field; nothing for none.
    void startRenaming(const std::optional<SetLibrary::Item>& item);
    // Dissolves the groups among `items` at once and asks to move the sets among them to the
    // Trash.
    void deleteItems(const std::vector<SetLibrary::Item>& items);
    // The sets waiting for the move-to-Trash confirmation, and its title.
    const std::vector<SetLibrary::Item>& trashing() const { return trashing_; }
    QString trashTitle() const;

    // The open alerts, null when not shown.
    QDialog* renameAlert() const { return renameAlert_; }
    QLineEdit* renameField() const { return renameField_; }
    QMessageBox* trashConfirmation() const { return trashConfirmation_; }
    QMessageBox* errorAlert() const { return errorAlert_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Header;

    void buildHeader();
    void createGroup(const FileUrl& folder);
    // Selects the browsed set's row; scrolls it into view when asked.
    void syncSelection(bool scroll);
    void selectionChanged();
    void showError();
    void focusPane();

    SetLibraryModel& library_;
    SetLibraryRows* rows_ = nullptr;
    Header* header_ = nullptr;
    SetsSidebarList* list_ = nullptr;
    bool syncing_ = false;

    std::optional<SetLibrary::Item> renaming_;
    QString newName_;
    std::vector<SetLibrary::Item> trashing_;
    QPointer<QDialog> renameAlert_;
    QPointer<QLineEdit> renameField_;
    QPointer<QMessageBox> trashConfirmation_;
    QPointer<QMessageBox> errorAlert_;
};
