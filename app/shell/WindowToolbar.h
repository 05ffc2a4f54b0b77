#pragma once

#include <QString>
#include <QToolBar>

#include <functional>
#include <optional>

class CompactTransport;
class MonitorToggle;
class QAction;
class SetDocument;
class ToolbarIconButton;

// The main window's toolbar: at the leading edge the compact transport (only while the decks
// are hidden), at the trailing end four icon toggles (Import, show or hide the decks, fit the
// whole set, follow the playhead) and the monitor-mode switch. It keeps no state: the window
// hands it what to show with `show(State)` whenever that changes, and its buttons call the
// window's actions. Main thread.
class WindowToolbar : public QToolBar {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> importTracks;
        std::function<void()> toggleDecks;
        std::function<void()> fit;
        std::function<void()> toggleFollow;
        std::function<void()> toggleMonitor;
        // Whether the loaded set's transport drives the monitor (the transport's colour).
        std::function<bool()> monitorMode;
    };
    struct State {
        SetDocument* document = nullptr;
        bool showsDecks = true;
        bool followsPlayhead = true;
        bool monitorMode = false;
        // The key text of the follow-playhead binding ("F"); none when no key is bound.
        std::optional<QString> followKey;
        // The compact transport's length in seconds.
        double duration = 0;
    };

    WindowToolbar(Actions actions, QWidget* parent = nullptr);

    void present(const State& state);

    // The length the compact transport shows: the set's layout, or in monitor mode while a
    // track is previewed the preview's layout, in seconds.
    static double transportDuration(const SetDocument& document, bool monitorMode);
    // "Scroll the timeline along with the playhead while playing", then " (<key>)" when bound.
    static QString followToolTip(const std::optional<QString>& key);

    CompactTransport* transport() const { return transport_; }
    bool showsTransport() const;
    ToolbarIconButton* importButton() const { return importButton_; }
    ToolbarIconButton* decksButton() const { return decksButton_; }
    ToolbarIconButton* fitButton() const { return fitButton_; }
    ToolbarIconButton* followButton() const { return followButton_; }
    MonitorToggle* monitorToggle() const { return monitorToggle_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CompactTransport* transport_ = nullptr;
    QAction* transportItem_ = nullptr;
    ToolbarIconButton* importButton_ = nullptr;
    ToolbarIconButton* decksButton_ = nullptr;
    ToolbarIconButton* fitButton_ = nullptr;
    ToolbarIconButton* followButton_ = nullptr;
    MonitorToggle* monitorToggle_ = nullptr;
};
