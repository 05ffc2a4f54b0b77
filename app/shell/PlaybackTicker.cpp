/*
 * Polls a position on a timer and passes on a tick when it differs from the last one seen. The
 * document constructor merely wraps a document in the two callbacks, so the sampling logic knows
 * nothing of documents.
 */
#include "app/shell/PlaybackTicker.h"

#include "app/document/SetDocument.h"

// Both callbacks hold the document weakly: once it is gone the sample is a default Position and
// the tick does nothing.
PlaybackTicker::PlaybackTicker(SetDocument* document, QObject* parent)
    : PlaybackTicker(
          [document = QPointer<SetDocument>(document)] { return document ? position(*document) : Position{}; },
          [document = QPointer<SetDocument>(document)] {
              if (document) document->playbackTick();
          },
          parent) {}

PlaybackTicker::PlaybackTicker(std::function<Position()> sample, std::function<void()> tick, QObject* parent)
    : QObject(parent), sample_(std::move(sample)), tick_(std::move(tick)) {
    timer_.setInterval(intervalMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &PlaybackTicker::sample);
}

PlaybackTicker::Position PlaybackTicker::position(const SetDocument& document) {
    const std::optional<SetDocument::MonitorHead> head = document.monitorHead();
    return Position{document.currentTime(), head ? std::optional(head->bar) : std::nullopt, head && head->isPlaying,
                    document.transportIsPreparing()};
}

void PlaybackTicker::start() {
    if (timer_.isActive()) return;
    // Sampled before the tick, so a movement the tick itself causes shows up as a difference at
    // the next sample.
    last_ = sample_();
    tick_();
    timer_.start();
}

void PlaybackTicker::stop() {
    timer_.stop();
}

void PlaybackTicker::sample() {
    const Position now = sample_();
    if (last_ == now) return;
    last_ = now;
    tick_();
}
