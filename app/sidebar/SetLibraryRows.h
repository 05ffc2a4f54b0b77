#pragma once

#include "app/sidebar/SetLabel.h"
#include "set/SetLibrary.h"

#include <QAbstractItemModel>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class SetDocument;
class SetLibraryModel;

// The rows of the sets sidebar as an item model over the set library: first, while the loaded
// set's file lies outside the sets folder, a row for it; then one row per group and set of the
// sets folder, a group's rows below it. Each row has a selection value (a set's or group's
// standardized path, or the pseudo-URL `SetLibraryModel::loadedSet` for the loaded-set row), a
// `SetLabel` and a drag that carries `LibraryDrag` data. The rows are built afresh whenever the
// library's items or loaded set change, or the loaded document moves or follows another folder.
// One column. Main thread.
class SetLibraryRows : public QAbstractItemModel {
    Q_OBJECT
public:
    // The selection value of a row (a QString).
    static constexpr int valueRole = Qt::UserRole + 1;

    explicit SetLibraryRows(SetLibraryModel& library, QObject* parent = nullptr);
    ~SetLibraryRows() override;

    SetLibraryModel& library() const { return library_; }

    // The row's group or set; none for the loaded-set row.
    std::optional<SetLibrary::Item> item(const QModelIndex& index) const;
    QString value(const QModelIndex& index) const;
    SetLabel label(const QModelIndex& index) const;
    // Whether the row is the loaded-set row (drawn in italics).
    bool isLoadedRow(const QModelIndex& index) const;
    // The row whose selection value is `value`; invalid when none.
    QModelIndex indexOf(const QString& value) const;

    // The selection value of a library URL.
    static QString value(const FileUrl& url);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    // Builds the rows again from the library (the model does it on every change it sees).
    void rebuild();

private:
    struct Node;
    Node* node(const QModelIndex& index) const;
    void addNodes(const std::vector<SetLibrary::Item>& items, Node* parent);
    void watchLoaded();

    SetLibraryModel& library_;
    std::unique_ptr<Node> root_;
    QPointer<SetDocument> watched_;
    std::vector<QMetaObject::Connection> loadedConnections_;
};
