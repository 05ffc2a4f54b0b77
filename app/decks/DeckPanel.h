#pragma once

#include "app/decks/DeckFace.h"
#include "app/live/LiveMoment.h"
#include "app/timeline/TimelineClip.h"
#include "set/SetLayout.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class DeckView;
class SetDocument;
template <typename Value>
class LiveValueView;
template <typename Value>
struct LiveValue;

// The strip under the timeline: deck 0, the mixer strip and deck 1 side by side, 1-point
// hairlines between them. It keeps the two deck faces and rebuilds a deck only when its face
// changes: a live value recomputes the faces on every refresh of the playback moment and, on a
// change, relays the decks out at once, so a deck switches clips within one refresh. Every
// live view inside follows this document's moment. Main thread only.
class DeckPanel : public QWidget {
public:
    // The clips and the layout are shared with whoever made them (the timeline) and handed on
    // to the mixer strip as they are: a change of the set copies neither.
    struct Inputs {
        QPointer<SetDocument> document;  // the loaded set; none shows two empty decks
        std::shared_ptr<const std::vector<TimelineClip>> clips;  // the clips of the layout the transport plays; none: no clips
        std::shared_ptr<const SetLayout> layout;                 // that layout; none: the empty layout
    };

    explicit DeckPanel(QWidget* parent = nullptr);
    ~DeckPanel() override;

    // Takes new inputs and lays the decks out again (a deck rebuilds only what changed).
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    // The faces this layout pass uses: the stored faces while they name only clips of the
    // panel, else the faces at the transport's present time.
    std::vector<DeckFace> currentFaces() const;
    DeckView* deck(int lane) const { return decks_[lane == 0 ? 0 : 1]; }
    QWidget* mixer() const { return mixer_; }

    // The producers the children read at call time: the transport's time, the queued jump of
    // the transport's player, a seek and the playback moment.
    double time() const;
    std::optional<double> pending() const;
    void seek(double seconds) const;
    LiveMoment moment() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutDecks();
    // The mixer strip over the present document, or a plain strip without one.
    void replaceMixer();
    void facesChanged(const std::vector<DeckFace>& faces);
    LiveValue<std::vector<DeckFace>> facesValue();

    Inputs inputs_;
    std::vector<DeckFace> faces_;
    LiveMomentProducer documentMoment_;
    DeckView* decks_[2] = {nullptr, nullptr};
    QWidget* mixer_ = nullptr;
    LiveValueView<std::vector<DeckFace>>* facesView_ = nullptr;
};
