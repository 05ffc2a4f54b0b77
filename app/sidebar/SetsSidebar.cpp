// The sets sidebar: its layout, header, selection and loading. The menu, renaming, deleting
// and the error alert are in SetsSidebarMenu.cpp.
#include "app/sidebar/SetsSidebar.h"

#include "app/library/SetLibraryModel.h"
#include "app/sidebar/LibraryDrop.h"
#include "app/sidebar/SetLibraryRows.h"
#include "app/sidebar/SetsSidebarList.h"
#include "app/widgets/Caption.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/Theme.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Whether a row value names a set file (its extension in any case).
bool isSetValue(const QString& value) {
    // Keeps only absolute paths, so an empty value and the loaded-set pseudo-URL are refused
    // before a FileUrl is made of them.
    if (!value.startsWith(QLatin1Char('/'))) return false;
    return SetLibrary::isSetFile(FileUrl::fromPath(value.toStdString()));
}

// Searches depth first, testing a group before its children, and returns a copy that stays valid
// when the library's list changes.
std::optional<SetLibrary::Item> findIn(const std::vector<SetLibrary::Item>& items, const QString& value) {
    for (const SetLibrary::Item& item : items) {
        if (SetLibraryRows::value(item.url) == value) return item;
        if (item.children)
            if (auto found = findIn(*item.children, value)) return found;
    }
    return std::nullopt;
}

}  // namespace

// The header row: a drop target for the top level of the sets folder, lit while a drag it
// takes hovers over it.
class SetsSidebar::Header : public QWidget {
public:
    Header(SetLibraryModel& library, QWidget* parent) : QWidget(parent), library_(library) {
        setObjectName(QStringLiteral("setsHeader"));
        setAcceptDrops(true);
        setFixedHeight(30);
    }
    bool isTargeted = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), isTargeted ? Theme::controlHover : Theme::panel);
    }
    void dragEnterEvent(QDragEnterEvent* event) override { hover(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { hover(event); }
    void dragLeaveEvent(QDragLeaveEvent* event) override {
        setTargeted(false);
        event->accept();
    }
    void dropEvent(QDropEvent* event) override {
        // Qt sends no leave event after a drop, so the highlight has to be cleared here as well.
        setTargeted(false);
        LibraryDrop(std::nullopt, library_).take(*event);
    }

private:
    void hover(QDropEvent* event) {
        // Asked anew on each enter and move event with no target row, which means the top level of
        // the sets folder.
        const Qt::DropAction action = LibraryDrop(std::nullopt, library_).proposal(*event->mimeData());
        setTargeted(action != Qt::IgnoreAction);
        if (action == Qt::IgnoreAction) {
            event->ignore();
            return;
        }
        // Sets the action before accepting, so the drag shows a move for sidebar rows and a copy
        // for files, whatever the source proposed.
        event->setDropAction(action);
        event->accept();
    }
    void setTargeted(bool targeted) {
        // Move events arrive in quick succession; only a real change repaints.
        if (isTargeted == targeted) return;
        isTargeted = targeted;
        update();
    }

    SetLibraryModel& library_;
};

SetsSidebar::SetsSidebar(SetLibraryModel& library, QWidget* parent) : QWidget(parent), library_(library) {
    setObjectName(QStringLiteral("setsSidebarView"));
    // Must exist before the list, which takes it by reference.
    rows_ = new SetLibraryRows(library_, this);
    buildHeader();
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    // A plain child widget doesn't paint its palette's window colour without this.
    divider->setAutoFillBackground(true);
    QPalette hairline = divider->palette();
    hairline.setColor(QPalette::Window, Theme::hairline);
    divider->setPalette(hairline);
    list_ = new SetsSidebarList(*rows_, this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(header_);
    stack->addWidget(divider);
    stack->addWidget(list_, 1);

    // Deletes the browsed entry, looked up by value. The loaded-set value matches no library path,
    // so the key does nothing on that row.
    list_->deleteKey = [this] {
        if (auto item = find(browsingSelection())) deleteItems({*item});
    };
    list_->focused = [this] { library_.setBrowsePane(SetLibraryModel::BrowsePane::sets); };
    // An empty value means no row was hit, and the menu is built for an empty list. As popup
    // returns at once, the menu has to delete itself on closing.
    list_->contextMenu = [this](const QString& value, const QPoint& at) {
        std::vector<QString> values;
        if (!value.isEmpty()) values.push_back(value);
        QMenu* shown = menu(values);
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->popup(at);
    };
    list_->doubleClicked = [this](const QString& value) { load(value); };
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SetsSidebar::selectionChanged);
    // A model reset empties the selection, so it is set again from the library. This one doesn't
    // scroll, so a rebuild leaves the view where the user had it.
    connect(rows_, &QAbstractItemModel::modelReset, this, [this] { syncSelection(false); });
    connect(&library_, &SetLibraryModel::browsedChanged, this, [this] { syncSelection(true); });
    connect(&library_, &SetLibraryModel::openingChanged, this, [this] { syncSelection(true); });
    connect(&library_, &SetLibraryModel::errorChanged, this, &SetsSidebar::showError);
    connect(&library_, &SetLibraryModel::browsePaneChanged, this, &SetsSidebar::focusPane);
    // The rows were first built in their constructor, before the reset connection existed, so the
    // initial highlight is set by hand.
    syncSelection(false);
}

SetsSidebar::~SetsSidebar() = default;

void SetsSidebar::buildHeader() {
    header_ = new Header(library_, this);
    auto* title = makeCaption(tr("Sets").toUpper(), 10, QFont::Black, 0.8, header_);
    auto* newGroup = new IconButton(tr("New Group"), QStringLiteral("folder.badge.plus"), Theme::secondaryText, 24,
                                    [this] { createGroup(library_.folder()); }, header_);
    newGroup->setToolTip(tr("New Group"));
    newGroup->setObjectName(QStringLiteral("newGroup"));
    auto* newSet = new IconButton(tr("New Set"), QStringLiteral("plus"), Theme::secondaryText, 24,
                                  [this] { library_.createSet(library_.folder()); }, header_);
    newSet->setToolTip(tr("New Set"));
    newSet->setObjectName(QStringLiteral("newSet"));
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(4);
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(newGroup, 0, Qt::AlignVCenter);
    row->addWidget(newSet, 0, Qt::AlignVCenter);
}

QWidget* SetsSidebar::header() const { return header_; }

bool SetsSidebar::isHeaderTargeted() const { return header_->isTargeted; }

void SetsSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel);
}

// Selection

QString SetsSidebar::browsingSelection() const {
    // The set being opened is highlighted at once, so that stepping through the list goes on
    // from it.
    const std::optional<FileUrl> browsing = library_.browsing();
    if (!browsing) return {};
    // A set in the library is highlighted under its own path, anything else under the loaded-set
    // value. If that row isn't there, syncSelection finds no index and clears the highlight.
    if (library_.contains(*browsing)) return SetLibraryRows::value(*browsing);
    return SetLibraryModel::loadedSet;
}

void SetsSidebar::setBrowsingSelection(const QString& value) {
    if (value.isEmpty()) return;
    if (value == SetLibraryModel::loadedSet) {
        if (library_.loaded()) library_.browse(library_.loaded()->fileURL());
        return;
    }
    // A group's path fails the test, so clicking a group browses nothing.
    if (isSetValue(value)) library_.browse(FileUrl::fromPath(value.toStdString()));
}

void SetsSidebar::load(const QString& value) {
    // Double-clicking a group or the loaded-set row does nothing; only set files of the library
    // list get through.
    if (value == SetLibraryModel::loadedSet || !isSetValue(value)) return;
    library_.load(FileUrl::fromPath(value.toStdString()), true);
}

std::optional<SetLibrary::Item> SetsSidebar::find(const QString& value) const { return findIn(library_.items(), value); }

void SetsSidebar::syncSelection(bool scroll) {
    const QModelIndex row = rows_->indexOf(browsingSelection());
    // Both branches below change the selection and so call selectionChanged. The flag makes it
    // return at once; without it, a highlight set by the program would count as a click and browse
    // again.
    syncing_ = true;
    if (row.isValid()) {
        // Moves the current index along with the selection, so the arrow keys go on from the
        // highlighted row.
        list_->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
        if (scroll) list_->scrollTo(row);
    } else {
        list_->selectionModel()->clear();
    }
    syncing_ = false;
}

// Handles the user's own selection changes. Click a group while set A is browsed: the value is no
// set file, browse isn't called, and the final sync puts the highlight back on A.
void SetsSidebar::selectionChanged() {
    if (syncing_) return;
    const QModelIndexList selected = list_->selectionModel()->selectedRows();
    if (!selected.isEmpty()) setBrowsingSelection(rows_->value(selected.first()));
    // The highlight answers the browsed set, whatever was clicked.
    syncSelection(false);
}

void SetsSidebar::focusPane() {
    // The list's focused callback sets this same pane, so the focus test keeps the two from
    // calling each other in turn. A hidden sidebar doesn't take the focus.
    if (library_.browsePane() == SetLibraryModel::BrowsePane::sets && isVisible() && !list_->hasFocus())
        list_->setFocus(Qt::OtherFocusReason);
}

void SetsSidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs on showing as well as on errorChanged, so an error that arose before the sidebar was
    // visible gets another look.
    showError();
}
