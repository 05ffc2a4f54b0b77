/*
 * Mirrors the library as a tree of nodes that the model's indexes point into directly. Every
 * change the model listens for ends in rebuild, which replaces the whole tree within a model
 * reset, then makes sure the current loaded document is being watched. Lookups go from index to
 * node and read values stored at build time, so they don't consult the library again.
 */
#include "app/sidebar/SetLibraryRows.h"

#include "app/library/SetLibraryModel.h"
#include "app/sidebar/LibraryDrag.h"

#include <QMimeData>

// Children are owned through unique_ptr, so a node keeps its address while its parent's vector
// grows; indexes and the raw parent pointers rely on that.
struct SetLibraryRows::Node {
    std::optional<SetLibrary::Item> item;  // none: the root, or the loaded-set row
    SetLabel label;
    QString value;
    Node* parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
};

SetLibraryRows::SetLibraryRows(SetLibraryModel& library, QObject* parent)
    : QAbstractItemModel(parent), library_(library), root_(std::make_unique<Node>()) {
    connect(&library_, &SetLibraryModel::itemsChanged, this, &SetLibraryRows::rebuild);
    connect(&library_, &SetLibraryModel::loadedChanged, this, &SetLibraryRows::rebuild);
    rebuild();
}

SetLibraryRows::~SetLibraryRows() = default;

QString SetLibraryRows::value(const FileUrl& url) { return QString::fromStdString(url.standardizedPath()); }

void SetLibraryRows::rebuild() {
    // Indexes hold raw node pointers, so the old tree may only be destroyed inside the reset,
    // which tells views to drop theirs.
    beginResetModel();
    root_ = std::make_unique<Node>();
    const SetDocument* loaded = library_.loaded();
    // This row goes in first and keeps the default row number 0; library rows count on from it.
    if (loaded && !library_.contains(loaded->fileURL())) {
        auto row = std::make_unique<Node>();
        row->label = SetLabel::ofLoaded(*loaded);
        row->value = SetLibraryModel::loadedSet;
        row->parent = root_.get();
        root_->children.push_back(std::move(row));
    }
    addNodes(library_.items(), root_.get());
    endResetModel();
    // Comes last on each rebuild, including the one loadedChanged triggers, so the connections
    // move to a newly loaded document.
    watchLoaded();
}

void SetLibraryRows::addNodes(const std::vector<SetLibrary::Item>& items, Node* parent) {
    for (const SetLibrary::Item& item : items) {
        auto row = std::make_unique<Node>();
        row->item = item;
        row->label = SetLabel::of(item, library_.loaded());
        row->value = value(item.url);
        row->parent = parent;
        // Taken before the push, the size is the position the node will get: with the loaded-set
        // row present, the first library entry becomes row 1.
        row->row = int(parent->children.size());
        if (item.children) addNodes(*item.children, row.get());
        parent->children.push_back(std::move(row));
    }
}

// A move or a new followed folder of the loaded document changes its row and markers.
void SetLibraryRows::watchLoaded() {
    SetDocument* loaded = library_.loaded();
    // Repeated rebuilds for the same document stop here, so its signals are not connected twice.
    // The guarded pointer turns null when the document is destroyed, so a new one at the same
    // address still counts as new.
    if (loaded == watched_) return;
    for (const auto& connection : loadedConnections_) disconnect(connection);
    loadedConnections_.clear();
    watched_ = loaded;
    if (!loaded) return;
    loadedConnections_.push_back(connect(loaded, &SetDocument::fileURLChanged, this, &SetLibraryRows::rebuild));
    loadedConnections_.push_back(connect(loaded, &SetDocument::folderChanged, this, &SetLibraryRows::rebuild));
}

SetLibraryRows::Node* SetLibraryRows::node(const QModelIndex& index) const {
    // An invalid index stands for the root, which lets index and rowCount serve the top level like
    // any other parent. Callers wanting a real row check validity first.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

std::optional<SetLibrary::Item> SetLibraryRows::item(const QModelIndex& index) const {
    return index.isValid() ? node(index)->item : std::nullopt;
}

QString SetLibraryRows::value(const QModelIndex& index) const { return index.isValid() ? node(index)->value : QString(); }

SetLabel SetLibraryRows::label(const QModelIndex& index) const { return index.isValid() ? node(index)->label : SetLabel{}; }

bool SetLibraryRows::isLoadedRow(const QModelIndex& index) const {
    return index.isValid() && node(index)->value == SetLibraryModel::loadedSet;
}

QModelIndex SetLibraryRows::indexOf(const QString& value) const {
    if (value.isEmpty()) return {};
    // An explicit stack replaces recursion. Each parent's children are compared in order before
    // any of their own children are visited.
    std::vector<const Node*> pending{root_.get()};
    while (!pending.empty()) {
        const Node* parent = pending.back();
        pending.pop_back();
        for (const auto& child : parent->children) {
            if (child->value == value) return createIndex(child->row, 0, child.get());
            pending.push_back(child.get());
        }
    }
    return {};
}

QModelIndex SetLibraryRows::index(int row, int column, const QModelIndex& parent) const {
    const Node* owner = node(parent);
    if (column != 0 || row < 0 || row >= int(owner->children.size())) return {};
    return createIndex(row, 0, owner->children[std::size_t(row)].get());
}

QModelIndex SetLibraryRows::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const Node* owner = node(child)->parent;
    // The root has no index of its own, so top-level rows report an invalid parent.
    if (!owner || owner == root_.get()) return {};
    return createIndex(owner->row, 0, const_cast<Node*>(owner));
}

int SetLibraryRows::rowCount(const QModelIndex& parent) const {
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0) return 0;
    return int(node(parent)->children.size());
}

int SetLibraryRows::columnCount(const QModelIndex&) const { return 1; }

QVariant SetLibraryRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node* row = node(index);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return row->label.name;
        case Qt::ToolTipRole: {
            const QString tip = row->label.toolTip();
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        case valueRole:
            return row->value;
        default:
            return {};
    }
}

Qt::ItemFlags SetLibraryRows::flags(const QModelIndex& index) const {
    // The invalid index stands for the empty area, which must take drops too, for the top level.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList SetLibraryRows::mimeTypes() const { return {LibraryDrag::type(), QStringLiteral("text/uri-list")}; }

QMimeData* SetLibraryRows::mimeData(const QModelIndexList& indexes) const {
    std::vector<QString> values;
    for (const QModelIndex& index : indexes)
        if (index.isValid()) values.push_back(node(index)->value);
    // Qt's views start no drag when they get null. Otherwise the caller owns the data.
    return values.empty() ? nullptr : LibraryDrag::mimeData(values);
}

Qt::DropActions SetLibraryRows::supportedDragActions() const { return Qt::MoveAction | Qt::CopyAction; }
