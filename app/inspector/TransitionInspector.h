#pragma once

#include "app/document/Track.h"
#include "config/Uuid.h"
#include "set/PlacedEntry.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class FirstFitLayout;
class IconButton;
class QLabel;
class SetDocument;
class TimelineFocus;

// The 48-point strip under the decks that edits the transition into one entry of the loaded
// set (the one `TimelineFocus::transitionToEdit` picks from the selection): its mix-in bar,
// length, band swaps and fades, the entry's cue points, two preview buttons and a reset to the
// automatic transition. With several entries selected and none to edit it offers only the
// reset, for all of them; with nothing, an empty strip. Every change is one undo step of the
// document. It rebuilds itself, after the event that caused them has ended, whenever the
// document's tracks, tempo or selection or the focus change. Main thread only.
class TransitionInspector : public QWidget {
public:
    static constexpr int stripHeight = 48;

    // Makes the preview buttons of one entry (the track alone, the transition into it); the
    // window that places the strip supplies them.
    using PreviewButtons = std::function<std::vector<QWidget*>(SetDocument& document, const Uuid& entry, QWidget* parent)>;

    TransitionInspector(TimelineFocus& focus, PreviewButtons previewButtons, QWidget* parent = nullptr);

    // Replaces the maker of preview buttons (none: the strip shows no previews).
    void setPreviewButtons(PreviewButtons previewButtons);

    // The document edited; null shows an empty strip.
    void setDocument(SetDocument* document);
    SetDocument* document() const { return document_; }

    // Builds the strip at once from the present state (otherwise scheduled).
    void rebuild();

    // What the strip shows now, for tests and the window: the editor's arrangements (null
    // unless an entry is edited), the multi-selection text (null unless shown) and the reset.
    FirstFitLayout* editor() const { return editor_; }
    QLabel* selectionText() const { return selectionText_; }
    IconButton* resetButton() const { return resetButton_; }

    // The reset of the entries `ids` in the present layout, as its button does.
    void reset(const std::set<Uuid>& ids);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the strip shows: the edited entry and the one its transition comes from, with their
    // tracks, or the selection; equal values show the same strip.
    struct Shown {
        std::optional<PlacedEntry> placed, previous;
        std::optional<Track> track, previousTrack;
        std::set<Uuid> selection;
        bool operator==(const Shown& other) const;
    };
    Shown shownNow() const;
    void schedule();
    QWidget* arrangement(std::size_t index, bool title, bool cues);
    IconButton* makeResetButton(const std::set<Uuid>& ids, QWidget* parent);

    TimelineFocus& focus_;
    PreviewButtons previewButtons_;
    QPointer<SetDocument> document_;
    QMetaObject::Connection connections_[3];
    QWidget* content_ = nullptr;
    FirstFitLayout* editor_ = nullptr;
    QLabel* selectionText_ = nullptr;
    IconButton* resetButton_ = nullptr;
    bool scheduled_ = false;
    // What the strip was built for; none until built.
    std::optional<Shown> shown_;
};
