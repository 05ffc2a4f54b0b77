/*
 * Places two decks on either side of a mixer and feeds them from one set of inputs. A live value
 * computes the faces from the clips and the transport time; its changes arrive in facesChanged,
 * which stores them and lays the decks out again, and setInputs lays them out at once for new
 * clips. The callbacks given to the decks lead back into the panel, so they reach whichever
 * document is current.
 */
#include "app/decks/DeckPanel.h"

#include "app/decks/DeckView.h"
#include "app/decks/MixerStrip.h"
#include "app/document/DocumentPlayer.h"
#include "app/document/SetDocument.h"
#include "app/live/LiveValue.h"
#include "app/widgets/Theme.h"
#include "config/AppConfig.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

// Stands between the decks while no set is loaded.
class MixerPlaceholder : public QWidget {
public:
    // The same width as the strip, so the decks do not shift when one takes the other's place.
    explicit MixerPlaceholder(QWidget* parent) : QWidget(parent) { setFixedWidth(MixerStrip::stripWidth); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::mixer); }
};

}  // namespace

DeckPanel::DeckPanel(QWidget* parent)
    : QWidget(parent),
      inputs_{nullptr, std::make_shared<const std::vector<TimelineClip>>(), std::make_shared<const SetLayout>()} {
    setObjectName(QStringLiteral("deckPanel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The one-point gaps let the hairline background from paintEvent show through as dividers
    // between the decks and the mixer.
    row->setSpacing(1);
    decks_[0] = new DeckView(this);
    mixer_ = new MixerPlaceholder(this);
    mixer_->setObjectName(QStringLiteral("mixer"));
    decks_[1] = new DeckView(this);
    // Equal stretch shares the width left by the mixer evenly between the decks.
    row->addWidget(decks_[0], 1);
    row->addWidget(mixer_);
    row->addWidget(decks_[1], 1);
    for (int lane = 0; lane < 2; ++lane) decks_[lane]->setObjectName(lane == 0 ? QStringLiteral("deck0") : QStringLiteral("deck1"));

    facesView_ = facesValue().make(this);
    facesValue().update(*facesView_, [this] { return moment(); });
    layoutDecks();
}

LiveValue<std::vector<DeckFace>> DeckPanel::facesValue() {
    return {[this] { return DeckFace::faces(*inputs_.clips, time()); },
            [this](const std::vector<DeckFace>& faces) { facesChanged(faces); }};
}

DeckPanel::~DeckPanel() = default;

void DeckPanel::setInputs(Inputs inputs) {
    // Has to be compared before the move below overwrites the old document.
    const bool newDocument = inputs.document != inputs_.document;
    inputs_ = std::move(inputs);
    // Null inputs become empty objects, because the faces and the layout dereference the clip list
    // without a check.
    if (!inputs_.clips) inputs_.clips = std::make_shared<const std::vector<TimelineClip>>();
    if (!inputs_.layout) inputs_.layout = std::make_shared<const SetLayout>();
    if (newDocument) {
        // Set before the mixer is replaced, since the new strip takes its moments through
        // moment(), which reads this producer.
        documentMoment_ = inputs_.document ? liveMoment(*inputs_.document) : LiveMomentProducer();
        replaceMixer();
    }
    // The placeholder fails this cast and needs no inputs. A strip gets them on each call, not
    // just when it is new, because the clips can change within one document.
    if (auto* strip = dynamic_cast<MixerStrip*>(mixer_))
        strip->setInputs({inputs_.layout, inputs_.clips, [this] { return time(); }});
    // The next tick recomputes the faces of the new clips even while the time stands still.
    facesValue().update(*facesView_, [this] { return moment(); });
    layoutDecks();
}

void DeckPanel::replaceMixer() {
    // The conditional operator needs a common type for its two branches, hence the cast to
    // QWidget.
    QWidget* mixer = inputs_.document ? static_cast<QWidget*>(new MixerStrip(*inputs_.document, [this] { return moment(); }, this))
                                      : new MixerPlaceholder(this);
    mixer->setObjectName(QStringLiteral("mixer"));
    // replaceWidget keeps the mixer's place between the decks and returns the old layout item,
    // which the caller owns. Deleting the item does not delete the widget.
    delete layout()->replaceWidget(mixer_, mixer);
    // Not deleted at once: the change of set may come from inside one of the strip's handlers.
    mixer_->hide();
    mixer_->deleteLater();
    mixer_ = mixer;
    mixer_->show();
}

double DeckPanel::time() const {
    return inputs_.document ? inputs_.document->transportTime() : 0;
}

std::optional<double> DeckPanel::pending() const {
    SetDocument* document = inputs_.document;
    if (document == nullptr) return std::nullopt;
    const std::shared_ptr<DocumentPlayer>& player = document->monitorMode() ? document->monitor() : document->player();
    return player ? player->pendingMove() : std::nullopt;
}

void DeckPanel::seek(double seconds) const {
    if (inputs_.document) inputs_.document->seek(seconds);
}

LiveMoment DeckPanel::moment() const {
    return documentMoment_ ? documentMoment_() : LiveMoment{};
}

std::vector<DeckFace> DeckPanel::currentFaces() const {
    // `faces_` can still name clips of the previous inputs until the live value next reports, so
    // it is checked against the present clips before use.
    return DeckFace::current(faces_, *inputs_.clips, time());
}

void DeckPanel::facesChanged(const std::vector<DeckFace>& faces) {
    // Stored first, because layoutDecks reads the faces back through currentFaces.
    faces_ = faces;
    layoutDecks();
}

// Hands both decks a complete new set of inputs. A lane without a clip leaves `deck.clip` at its
// default, and the phrase length is read from the configuration on each run, so a changed value
// takes effect at the next layout.
void DeckPanel::layoutDecks() {
    const std::int64_t phraseBars = AppConfig::current().analysis.phraseBars;
    const std::vector<DeckFace> faces = currentFaces();
    for (int lane = 0; lane < 2; ++lane) {
        DeckView::Inputs deck;
        deck.lane = lane;
        deck.face = faces[static_cast<std::size_t>(lane)];
        if (deck.face.clip) {
            for (const TimelineClip& clip : *inputs_.clips) {
                if (clip.placed.id != *deck.face.clip) continue;
                deck.clip = clip;
                break;
            }
        }
        // These capture the panel and not the document, so they need no renewal when the document
        // changes: without one, time() gives 0, pending() gives nothing and seek() does nothing.
        deck.time = [this] { return time(); };
        deck.pending = [this] { return pending(); };
        deck.phraseBars = phraseBars;
        deck.seek = [this](double seconds) { seek(seconds); };
        deck.moment = [this] { return moment(); };
        decks_[lane]->setInputs(std::move(deck));
    }
}

void DeckPanel::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::hairline);
}
