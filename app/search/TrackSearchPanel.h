#pragma once

#include "set/TrackSearch.h"
#include "tags/DuplicateSongs.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedLayout;
class QFrame;
class SetDocument;
class SetLibraryModel;
class TrackSearchModel;
class TrackSearchResults;

// The search across all sets as an overlay of the whole main window: a dimmed layer with a
// card holding the search field, the matching tracks and their count. Everything it lists
// comes from the model; the panel keeps the keyboard highlight, picks the current set (the
// browsed one, else the loaded one) and knows which results that set already holds.
//
// Keys are taken by an event filter on the field: Return adds the highlighted result to the
// current set, Ctrl+Return previews it, Up and Down move the highlight (also when held),
// Escape closes. Held Return keys are ignored, so one press adds or toggles once. Main thread.
class TrackSearchPanel final : public QWidget {
    Q_OBJECT
public:
    // `showSetsSidebar` shows the window's sets sidebar when a result is dragged out, so the
    // drag can end on one of the sets.
    TrackSearchPanel(TrackSearchModel& model, SetLibraryModel& library, std::function<void()> showSetsSidebar,
                     QWidget* parent = nullptr);
    ~TrackSearchPanel() override;

    // What a result row shows, from leading to trailing.
    struct Row {
        enum class Status { none, add, already };
        QString title;
        QString artist;  // empty: no second line
        QString genre;
        QString tempo;     // "%.1f", or empty
        QString firstSet;  // the name of the first set, empty without one
        QString badge;     // "+N" with further sets, else empty
        QString setsToolTip;
        QString previewTitle;  // "Preview" or "Pause"
        QString previewToolTip;
        bool isPreviewing = false;
        Status status = Status::none;  // no current set: neither button nor checkmark
        QString statusToolTip;
    };
    Row row(const TrackSearch::Item& item) const;

    const std::optional<FileUrl>& highlighted() const { return highlighted_; }
    void setHighlighted(std::optional<FileUrl> file);
    // The set adding goes to: the browsed document, else the loaded one.
    SetDocument* currentSet() const;

    QLineEdit* field() const { return field_; }
    QListView* list() const { return list_; }
    // The text in the list area while it shows no list ("Reading the sets…" or why it is empty).
    QString placeholder() const;
    bool showsList() const;
    QLabel* footer() const { return footer_; }
    QFrame* card() const { return card_; }

    // The steps that follow the start of a row drag: show the sets sidebar and close, from a
    // queued main-thread job so the drag owns the file before the panel goes.
    void dragBegan();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TrackSearchRowDelegate;
    friend class TrackSearchList;

    void close();
    void move(int step);
    void highlightFirst();
    void refreshArea();
    void refreshCurrent();
    const TrackSearch::Item* highlightedItem() const;
    void placeCard();

    TrackSearchModel& model_;
    SetLibraryModel& library_;
    std::function<void()> showSetsSidebar_;
    std::optional<FileUrl> highlighted_;
    DuplicateSongs::Catalog currentSongs_{{}};
    QFrame* card_;
    QLineEdit* field_;
    QListView* list_;
    TrackSearchResults* results_;
    QStackedLayout* area_;
    QLabel* reading_;
    QLabel* empty_;
    QLabel* footer_;
    std::vector<QMetaObject::Connection> documentConnections_;
};

// Keeps a `TrackSearchPanel` over all of `window` while the model is presented, made afresh at
// each opening and dropped at closing.
class TrackSearchOverlay final : public QObject {
public:
    TrackSearchOverlay(QWidget& window, TrackSearchModel& model, SetLibraryModel& library,
                       std::function<void()> showSetsSidebar);
    TrackSearchPanel* panel() const { return panel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QWidget& window_;
    TrackSearchModel& model_;
    SetLibraryModel& library_;
    std::function<void()> showSetsSidebar_;
    TrackSearchPanel* panel_ = nullptr;
};
