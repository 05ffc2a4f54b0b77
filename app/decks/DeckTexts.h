#pragma once

#include "app/decks/DeckFace.h"
#include "app/timeline/TimelineClip.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>

// The words and numbers a deck shows for its clip and face at a time in set seconds. Pure;
// the deck's live texts call them on every refresh. Texts are localized; the state line is
// upper-cased by the view that shows it.
namespace DeckTexts {

// On air with the outgoing transition beginning within one phrase.
bool isEmphasised(const TimelineClip& clip, const DeckFace& face, double time, std::int64_t phraseBars);
// "Mixing in · bar 3 of 8", "Mixing out · 2 bars left", "Mix out in 8 bars", "Mix out in 1:23",
// "On air"; "Next" before a clip that is not on air; empty once the lane has finished.
QString state(const TimelineClip& clip, const DeckFace& face, double time, std::int64_t phraseBars);
// "-3:25" left on air, "in 0:42" before the clip, else "--:--".
QString clock(const TimelineClip& clip, const DeckFace& face, double time);
// The clock's and the state line's colours: accent when emphasised, secondary off air, else
// the label colour and the deck's colour.
QColor clockColor(const TimelineClip& clip, const DeckFace& face, double time, std::int64_t phraseBars);
QColor stateColor(const TimelineClip& clip, const DeckFace& face, double time, std::int64_t phraseBars, int lane);
// Artist, own tempo ("124.0 BPM") and the key's musical name, those present, joined by " · ".
QString subLine(const TimelineClip& clip);

// How far the clip is stretched to the set tempo, in per cent; absent without its own tempo.
std::optional<double> stretch(const TimelineClip& clip);
// "+3.2%".
QString stretchText(double percent);
// Orange beyond 6 % either way, else secondary.
QColor stretchColor(double percent);
// "18 / 96": the bar of the clip playing (1 off air) and the clip's length in bars.
QString barCount(const TimelineClip& clip, const DeckFace& face, double time);
// "Phrase 5": the phrase of the deck's track bar, counted from the grid's phrase offset.
QString phraseLabel(const TimelineClip& clip, const DeckFace& face, double time, std::int64_t phraseBars);

}  // namespace DeckTexts
