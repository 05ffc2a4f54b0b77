/*
 * Turns a clip, its deck face and a time in set seconds into the strings and colours of a deck's
 * labels. Most of the choices start from whether the face is on air: then the running DeckMoment
 * or the clip's end decides, otherwise the time is compared with the clip's start. The clock and
 * the state line share one test for emphasis, so both take the accent colour at the same moment.
 * Nothing is kept between calls.
 */
#include "app/decks/DeckTexts.h"

#include "app/widgets/FormatDuration.h"
#include "app/widgets/Theme.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

namespace {

// These free functions have no class context of their own, so the texts are looked up under
// "DeckView", the context the deck's tooltips use too.
QString tr(const char* text) {
    return QCoreApplication::translate("DeckView", text);
}

// The system's orange, for stretches beyond the comfortable range.
const QColor orange = QColor::fromRgbF(1.0f, 0.584f, 0.0f);

}  // namespace

bool DeckTexts::isEmphasised(const TimelineClip& clip, const DeckFace& face, double time, std::int64_t phraseBars) {
    return face.onAir && DeckMoment(clip, time).isMixDue(phraseBars);
}

QString DeckTexts::state(const TimelineClip& clip, const DeckFace& face, double time, std::int64_t phraseBars) {
    if (!face.onAir) return time < ClipSpan::start(clip) ? tr("Next") : QString();
    const DeckMoment moment(clip, time);
    switch (moment.kind) {
        case DeckMoment::Kind::mixingIn: return tr("Mixing in · bar %1 of %2").arg(moment.bar).arg(moment.of);
        case DeckMoment::Kind::mixingOut:
            return moment.barsLeft == 1 ? tr("Mixing out · 1 bar left") : tr("Mixing out · %1 bars left").arg(moment.barsLeft);
        case DeckMoment::Kind::mixOutAhead:
            // A mix-out further away than one phrase reads as a duration, a nearer one as bars.
            // With 8 bars to a phrase, 9 bars ahead shows a time and 8 bars ahead shows "Mix out
            // in 8 bars".
            if (moment.bars > phraseBars) return tr("Mix out in %1").arg(formatDuration(moment.seconds));
            return moment.bars == 1 ? tr("Mix out in 1 bar") : tr("Mix out in %1 bars").arg(moment.bars);
        case DeckMoment::Kind::playing: break;
    }
    return tr("On air");
}

QString DeckTexts::clock(const TimelineClip& clip, const DeckFace& face, double time) {
    if (face.onAir) return QStringLiteral("-") + formatDuration(ClipSpan::end(clip) - time);
    const double start = ClipSpan::start(clip);
    if (time < start) return tr("in %1").arg(formatDuration(start - time));
    return QStringLiteral("--:--");
}

QColor DeckTexts::clockColor(const TimelineClip& clip, const DeckFace& face, double time, std::int64_t phraseBars) {
    if (!face.onAir) return Theme::secondaryText;
    return isEmphasised(clip, face, time, phraseBars) ? Theme::accent : Theme::text;
}

QColor DeckTexts::stateColor(const TimelineClip& clip, const DeckFace& face, double time, std::int64_t phraseBars, int lane) {
    if (!face.onAir) return Theme::secondaryText;
    return isEmphasised(clip, face, time, phraseBars) ? Theme::accent : Theme::deckColors[lane == 0 ? 0 : 1];
}

QString DeckTexts::subLine(const TimelineClip& clip) {
    QStringList parts;
    if (clip.artist) parts << *clip.artist;
    if (clip.bpm) parts << tr("%1 BPM").arg(*clip.bpm, 0, 'f', 1);
    if (clip.key) parts << QString::fromStdString(clip.key->musicalName());
    return parts.join(QStringLiteral(" · "));
}

std::optional<double> DeckTexts::stretch(const TimelineClip& clip) {
    // Written as a negated comparison so that zero, negative and NaN tempos all end here, before
    // the division.
    if (!clip.bpm || !(*clip.bpm > 0)) return std::nullopt;
    // A 124 BPM track in a 128 BPM set gives (128 / 124 - 1) * 100, about 3.2; a track faster than
    // the set gives a negative number.
    return (clip.setBPM / *clip.bpm - 1) * 100;
}

QString DeckTexts::stretchText(double percent) {
    return QString::asprintf("%+.1f%%", percent);
}

QColor DeckTexts::stretchColor(double percent) {
    // The limit itself still counts as comfortable: exactly 6 or -6 stays secondary.
    return std::abs(percent) > 6 ? orange : Theme::secondaryText;
}

QString DeckTexts::barCount(const TimelineClip& clip, const DeckFace& face, double time) {
    return QStringLiteral("%1 / %2").arg(DeckBars::currentBar(clip, face, time)).arg(ClipSpan::lengthBars(clip));
}

QString DeckTexts::phraseLabel(const TimelineClip& clip, const DeckFace& face, double time, std::int64_t phraseBars) {
    const std::int64_t number = DeckBars::phraseNumber(DeckBars::trackBar(clip, face, time), DeckBars::phraseOffset(clip), phraseBars);
    return tr("Phrase %1").arg(number);
}
