#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class SetDocument;

// The toolbar's transport while the decks are hidden: a play/pause button that toggles the
// document's playback, drawn in the monitor colour in monitor mode, and the time readout
// "<transport time> / <duration>". The readout is redrawn every 0.25 s while the widget is
// shown, reading the transport time afresh; the button follows `refresh()`. Main thread.
class CompactTransport : public QWidget {
    Q_OBJECT
public:
    static constexpr int readoutInterval = 250;  // milliseconds

    // `monitorMode` tells whether the document's transport drives the monitor.
    CompactTransport(std::function<bool()> monitorMode, QWidget* parent = nullptr);

    void setDocument(SetDocument* document);
    // The length shown after the slash, in seconds.
    void setDuration(double seconds);
    double duration() const { return duration_; }
    // Re-reads the playing state, the monitor mode and the time.
    void refresh();

    QAbstractButton* playButton() const { return button_; }
    QString readout() const;
    const QTimer& readoutTimer() const { return timer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateReadout();

    std::function<bool()> monitorMode_;
    QPointer<SetDocument> document_;
    double duration_ = 0;
    QAbstractButton* button_ = nullptr;
    QWidget* readout_ = nullptr;
    QTimer timer_;
};
