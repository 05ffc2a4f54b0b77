#pragma once

#include "app/library/SetLibraryModel.h"
#include "config/Uuid.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class ColumnHeader;
class EmptySetPlaceholder;
class EnergyCurve;
class IconButton;
class ListScrollMemory;
class QLabel;
class QMenu;
class QMimeData;
class QStackedWidget;
class SelectedRowReveal;
class SetDocument;
class TrackListModel;
class TrackTable;
struct PlacedEntry;
struct Track;

// The main window's pane of the browsed set: a header row naming the set, summing it up,
// drawing its energy curve and holding the pane toggles and the "Load" button, then either
// the track table or, for a set without tracks, a placeholder that takes drops. In the table
// the user selects, reorders and rates tracks, drops files between rows, runs the selection's
// context menu and plays or previews a track with a double-click. Every change goes through
// the browsed `SetDocument`; the view keeps nothing of its own. Main thread only.
class TrackListView : public QWidget {
    Q_OBJECT
public:
    // A Boolean the window stores (whether the sets sidebar or the visuals panel shows).
    struct Toggle {
        std::function<bool()> isOn;
        std::function<void(bool)> set;
    };

    explicit TrackListView(QWidget* parent = nullptr);
    ~TrackListView() override;

    // Shows `document` (none: an empty pane); `isLoaded` when it is also the loaded set. Another
    // document gets a new table, whose scroll position comes back from the scroll memory.
    void setDocument(SetDocument* document, bool isLoaded);
    SetDocument* document() const { return document_; }
    bool isLoaded() const { return isLoaded_; }

    Toggle showsSidebar;
    Toggle showsVisualsPanel;
    // The table took the keyboard focus: the window's focused pane becomes `tracks`.
    std::function<void(SetLibraryModel::BrowsePane)> focus;
    // A double-click in a set that is not the loaded one.
    std::function<void(const Track&, const PlacedEntry&)> playOrPreview;
    // The "Load" button.
    std::function<void()> load;

    // The context menu for `ids`; null for none. The caller owns it.
    QMenu* menu(const std::set<Uuid>& ids);
    // The double-click: acts only on exactly one id of a track of the set.
    void primaryAction(const std::set<Uuid>& ids);
    // Files dropped on the placeholder: appended to the set.
    void dropOnPlaceholder(const QMimeData& data);
    // Reads the header's toggles again (after the window's stored settings changed).
    void refreshHeader();

    // What the header shows, from the document.
    static QString summary(const SetDocument& document);
    static std::vector<std::optional<std::int64_t>> energies(const SetDocument& document);
    static std::int64_t playedCount(const SetDocument& document);
    static std::optional<int> selectedIndex(const SetDocument& document);

    // Parts, for the window and tests.
    TrackTable* table() const { return table_; }
    TrackListModel* model() const { return model_; }
    ColumnHeader* columnHeader() const { return columnHeader_; }
    EmptySetPlaceholder* placeholder() const { return placeholder_; }
    EnergyCurve* energyCurve() const { return curve_; }
    IconButton* loadButton() const { return loadButton_; }
    IconButton* sidebarToggle() const { return sidebarToggle_; }
    IconButton* visualsToggle() const { return visualsToggle_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* summaryLabel() const { return summary_; }
    ListScrollMemory* scrollMemory() const { return scrollMemory_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader(QWidget* header);
    void buildTable();
    void refresh();
    void revealSelection();
    void installScrollMemory();

    QPointer<SetDocument> document_;
    bool isLoaded_ = false;
    std::vector<QMetaObject::Connection> documentConnections_;

    IconButton* sidebarToggle_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* summary_ = nullptr;
    EnergyCurve* curve_ = nullptr;
    IconButton* loadButton_ = nullptr;
    IconButton* visualsToggle_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* tablePage_ = nullptr;
    ColumnHeader* columnHeader_ = nullptr;
    EmptySetPlaceholder* placeholder_ = nullptr;
    TrackListModel* model_ = nullptr;  // owned by the table
    TrackTable* table_ = nullptr;
    ListScrollMemory* scrollMemory_ = nullptr;
    SelectedRowReveal* reveal_ = nullptr;
};
