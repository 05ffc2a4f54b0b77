#pragma once

#include "app/support/LiveTickFixture.h"

#include "app/decks/MixerStrip.h"
#include "app/document/set/DocumentFixture.h"
#include "app/document/set/ScriptedPlayer.h"
#include "set/SetLayout.h"

#include <memory>
#include <vector>

// A started empty set document whose main player the test scripts, a mixer strip over it on
// the stepped live tick, and layouts and clips made by hand (two seconds a bar).
struct MixerFixture : DocumentFixture {
    ManualLiveTick live;
    std::unique_ptr<SetDocument> document;
    std::shared_ptr<ScriptedPlayer> player = std::make_shared<ScriptedPlayer>();
    std::unique_ptr<MixerStrip> strip;

    MixerFixture() {
        document = std::make_unique<SetDocument>(writeSet(SetFile{}), setup());
        document->start();
        document->setPlayer(player);
        strip = std::make_unique<MixerStrip>(*document, liveMoment(*document));
        strip->resize(MixerStrip::stripWidth, 200);
    }
    ~MixerFixture() override { strip.reset(); }

    struct Span {
        std::int64_t startBar;
        std::int64_t lengthBars;
        std::int64_t overlapBars = 0;
        std::optional<std::int64_t> bassSwapBar = std::nullopt;
    };

    // A layout at 120 BPM of entries at these spans.
    static SetLayout layout(const std::vector<Span>& spans) {
        SetLayout made;
        made.bpm = 120;
        for (const Span& span : spans) {
            PlacedEntry entry;
            entry.id = Uuid::random();
            entry.startBar = span.startBar;
            entry.cueInBar = 0;
            entry.cueOutBar = span.lengthBars;
            entry.overlapBars = span.overlapBars;
            entry.bassSwapBar = span.bassSwapBar;
            entry.barCount = span.lengthBars;
            made.entries.push_back(entry);
        }
        return made;
    }

    // The clips of a layout, alternating lanes as the timeline places them.
    static std::vector<TimelineClip> clips(const SetLayout& layout) {
        std::vector<TimelineClip> made;
        for (std::size_t i = 0; i < layout.entries.size(); ++i) {
            TimelineClip clip;
            clip.placed = layout.entries[i];
            if (i + 1 < layout.entries.size()) clip.next = layout.entries[i + 1];
            clip.barDuration = layout.barDuration();
            clip.isFirst = i == 0;
            clip.lane = int(i % 2);
            clip.setBPM = layout.bpm;
            clip.title = QStringLiteral("Track %1").arg(i + 1);
            made.push_back(std::move(clip));
        }
        return made;
    }

    // Hands the strip a layout, its clips and a transport time.
    void show(const SetLayout& shown, std::function<double()> time) {
        strip->setInputs(
            {std::make_shared<const SetLayout>(shown), std::make_shared<const std::vector<TimelineClip>>(clips(shown)), std::move(time)});
    }
};
