#pragma once

#include "app/visuals/FrameSchedule.h"
#include "app/visuals/OutputTarget.h"
#include "app/visuals/VisualsCamera.h"
#include "app/visuals/VisualsEffect.h"
#include "app/visuals/VisualsModel.h"
#include "app/visuals/VisualsRenderer.h"
#include "app/visuals/VisualsScreen.h"
#include "app/visuals/VisualsSlot.h"
#include "config/MainThreadExecutor.h"
#include "config/UnreadJson.h"
#include "engine/MIDIControlMove.h"
#include "feed/FeedLink.h"
#include "feed/ShowTrack.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OutputMirror;
class SceneView;
class UserDefaults;
class VideoInput;
class VisualsCameras;
class VisualsRenderThread;
class VisualsScreens;
class QWidget;

// The application's one visuals controller (`shared()`), alive for the whole run on the main
// thread. It keeps the user's settings of the three visuals in the user defaults, knows which
// visual is shown (`effect`), where the output goes (`target`) and how strongly the music
// drives the visuals (`intensity`); it owns the link to the engine's feed, the render thread
// with the OpenGL context, the drawable and the renderers, the output window and the preview
// mirror.
//
// Once per frame it takes the shown visual's look (`currentTerrainFrame`, `currentLineFrame`,
// `currentUniverseFrame`): it reads the feed, builds the audio moment, advances that visual's
// scene, walks and glides its settings and publishes the live values the controls show; then
// the render thread draws the frame, and the output window shows it once it is done. One frame
// is drawn at a time, so however long a frame takes to draw, the main thread only takes looks
// and shows finished frames.
//
// Observable properties notify through their signals only when the value really changes.
// The render thread is made when a visual is first switched on, so the application starts
// without OpenGL 4.3; when it cannot be made, `failed` reports it before anything hears of
// the visual, and the effect stays as it was.
class VisualsController : public QObject {
    Q_OBJECT
public:
    struct Setup {
        std::string feedSocketPath;     // the engine's feed socket
        std::string sharingSocketPath;  // where frame sharing listens
        VisualsConfig config = VisualsConfig::current();
        UserDefaults* defaults = nullptr;           // where the settings are kept
        std::shared_ptr<VisualsScreens> screens;    // the attached screens
        std::shared_ptr<VisualsCameras> cameras;    // the cameras, their access and capture
        std::function<double()> hostTime;           // the host clock, seconds
        VisualsRendererFactory renderers;
        // False: no output, no OpenGL (the views' tests); effects still switch.
        bool output = true;
        MainThreadExecutor mainThread;

        // The application's: the sockets in the per-user runtime folder (left empty when there
        // is none: the feed then never connects and sharing reports the failure), the standard
        // user defaults, Qt's screens and cameras, the host clock, the application's renderers.
        static Setup standard();
    };

    // The bar the feed is at, and the track leading there.
    struct NowPlaying {
        std::int64_t bar = 0;
        std::optional<ShowTrack> track;
        bool operator==(const NowPlaying&) const = default;
    };

    // The user-defaults keys of the three records.
    static const QString terrainKey;   // "terrainLines"
    static const QString linesKey;     // "lineSettings"
    static const QString universeKey;  // "universeSettings"

    // Walking routes change a record in every frame they move a knob; such changes are
    // written at most this often (seconds), and at quit.
    static constexpr double walkSaveInterval = 1.0;
    // Live values are published at most this often (seconds), across the three visuals.
    static constexpr double livePublishInterval = 1.0 / 15;
    // The output window's first size (points).
    static constexpr int windowWidth = 960;
    static constexpr int windowHeight = 540;
    // The name of the output when frames are only shared (not translated).
    static const QString sharingName;  // "Shared Frames"

    // The one controller, made on first use with `Setup::standard()`.
    static VisualsController& shared();

    // Loads the three settings field by field (defaults for a missing record and for what
    // cannot be read, which is said on standard error and kept stored; nothing written back),
    // starts the feed link, lists the screens and picks the default target: the first screen
    // that is not the main one, else the window.
    explicit VisualsController(Setup setup, QObject* parent = nullptr);
    // Saves walked settings not written yet, closes the output and frees the OpenGL objects.
    ~VisualsController() override;

    VisualsEffect effect() const { return effect_; }
    // Another effect shows that visual (opening the output when none is shown) and counts a
    // use of "vfx"; off closes the output. The current effect again does nothing. A visual
    // that cannot be shown (no OpenGL 4.3, a shader that does not build) is reported through
    // `failed` and changes nothing.
    void setEffect(VisualsEffect effect);

    const OutputTarget& target() const { return target_; }
    // Another target reopens the output there while a visual is shown.
    void setTarget(const OutputTarget& target);
    // The user chose where the output goes: another target as `setTarget`; the current one
    // again, while a visual is shown, shows its output: anew when a window manager closed its
    // window, else by raising the window.
    void chooseTarget(const OutputTarget& target);

    float intensity() const { return intensity_; }
    void setIntensity(float intensity);

    // The terrain's, the lines' and the universe's settings. Every assignment is saved under
    // the record's key (removed when the record cannot be written as JSON), with what of the
    // stored record could not be read (`leftOutCount`); only a different value notifies.
    const TerrainSettings& settings() const { return settings_; }
    void setSettings(const TerrainSettings& settings);
    const LineSettings& lineSettings() const { return lineSettings_; }
    void setLineSettings(const LineSettings& settings);
    const UniverseSettings& universeSettings() const { return universeSettings_; }
    void setUniverseSettings(const UniverseSettings& settings);
    // How many settings and routes of the record of `effect` (none for off) could not be read
    // when it was loaded and are still kept stored as they were: a setting until it is changed,
    // a route or a record that was no record for good.
    std::size_t leftOutCount(VisualsEffect effect) const;

    // A MIDI control moves `slot` of the visual shown now, `travel` steps making one full
    // travel: the intensity (0 … 1.5), the knob with the slot's group and number in the shown
    // visual's knob table (snapped to its step, hidden knobs included), or the amount of the
    // shown visual's route at that place (from 1; 0 … 3 for a push, 0.0005 … 0.02 for a
    // walk). Nothing moves while the effect is off, for a slot the shown visual lacks, or when
    // the value stays; a moved knob or amount is assigned like any change of the settings,
    // notified and saved.
    void move(const VisualsSlot& slot, const MIDIControlMove& move, double travel);

    // The values last drawn, shown beside the sliders; absent until the visual drew.
    const std::optional<LineFormula>& live() const { return live_; }
    const std::optional<TerrainSettings>& terrainLive() const { return terrainLive_; }
    const std::optional<UniverseSettings>& universeLive() const { return universeLive_; }
    // The rule seed the universe last moved towards; absent until it drew a frame.
    std::optional<std::uint64_t> universeRules() const { return universeRules_; }

    const std::vector<VisualsScreen>& screens() const { return screens_; }
    // Points; 16 × 9 until an output is shown, then the size of the view drawn into.
    QSizeF outputSize() const { return outputSize_; }
    // "Window", the display's name (empty when no screen has its number), or "Shared Frames".
    QString outputName() const;

    FeedLink& feed() { return *feed_; }
    OutputMirror& mirror() { return *mirror_; }
    // Absent unless the feed holds a show and a state; also when the time or tempo is not a
    // finite number, the tempo not above 0, or the bar beyond the 64-bit range.
    std::optional<NowPlaying> nowPlaying() const;

    // The per-frame step of each visual (the renderers' looks).
    TerrainSettings currentTerrainFrame();
    LineFrame currentLineFrame();
    UniverseFrame currentUniverseFrame();

    // (Re)opens the output for the current target; `hideOutput` closes it. The frame-sharing
    // server lives from the first output shown until `hideOutput`: to its clients, another
    // output is only another frame size. An output that cannot be made reports through
    // `failed` and turns the effect off; a sharing socket that cannot listen is reported and
    // the output runs on.
    void showOutput();
    void hideOutput();
    // Takes the current screens; a display target whose screen went becomes the window.
    void refreshScreens();

    // Whether an output is shown, and its window while it has one (window or display).
    bool isOutputShown() const { return outputShown_; }
    // Whether a window manager closed the output's window: the visual goes on drawing for the
    // preview and Shared Frames, and the output is not on screen until it is chosen again.
    bool isOutputClosed() const { return outputClosed_; }
    QWidget* outputWindow() const;

    // Writes the records that walks changed since their last write.
    void saveWalkedSettings();
    // The end of the run (the application's `aboutToQuit`): saves the walked records, closes
    // the output and lets the render thread go, so the sharing socket leaves the runtime folder.
    void finishRun();

    // The cameras the terrain can use: empty until access is granted or a camera comes or goes.
    const std::vector<VisualsCamera>& devices() const { return devices_; }
    // The answer about camera access in this run; none until it was asked (at the first
    // terrain shown). False also when the system refused to open a camera.
    std::optional<bool> cameraAllowed() const { return cameraAllowed_; }
    // The chosen camera's id; none at first. Another id moves the capture there (while the
    // terrain is shown).
    const std::optional<QString>& deviceID() const { return deviceID_; }
    void setDeviceID(const std::optional<QString>& deviceID);
    // Runs the capture of the chosen camera while the terrain is shown, and no capture for any
    // other effect.
    void useCamera();
    // Asks for camera access; the answer comes back on the main thread, sets `cameraAllowed`
    // and, when granted, lists the cameras.
    void askForCamera();
    // Lists the cameras again; a choice no longer among them moves to the first one, or to
    // none.
    void refreshDevices();
    // The camera input, whose newest image the terrain draws with.
    VideoInput& video() { return *video_; }

Q_SIGNALS:
    void effectChanged();
    void targetChanged();
    void intensityChanged();
    void settingsChanged();
    void lineSettingsChanged();
    void universeSettingsChanged();
    void liveChanged();
    void terrainLiveChanged();
    void universeLiveChanged();
    void screensChanged();
    void outputSizeChanged();
    void outputClosedChanged();
    void devicesChanged();
    void cameraAllowedChanged();
    void deviceIDChanged();
    // The visuals could not be shown, or frame sharing could not start; `message` is the
    // sentence for the user.
    void failed(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // How a record is kept: its key, and when a walk last wrote it.
    struct Stored {
        Stored(const QString& storageKey, const char* visualName) : key(storageKey), name(visualName) {}
        QString key;
        const char* name;  // the visual, for standard error
        std::optional<double> walkWritten;
        bool pending = false;  // changed by a walk, not written yet
        UnreadJson unread;  // what could not be read, written back with the record
    };

    template <typename Record>
    void assign(Record& field, const Record& value, Stored& stored, void (VisualsController::*changed)());
    template <typename Record>
    void write(const Record& record, Stored& stored);
    template <typename Record>
    void takeWalk(Record& field, const Record& walked, Stored& stored, double now, void (VisualsController::*changed)());
    template <typename Value>
    void publishLive(std::optional<Value>& field, const Value& value, double now, void (VisualsController::*changed)());
    template <typename Record>
    Record load(Stored& stored) const;

    LineMoment moment(double now, std::optional<int> sketch) const;
    void showEffect();
    void prepareOutput();
    // Closes the output's window or frame timer; frame sharing goes on.
    void closeOutput();
    void makeWindow();
    void makeDisplayWindow(const VisualsScreen& screen);
    void showInWindow(QWidget* window);
    void updateOutputSize();
    void setOutputSize(QSizeF size);
    void drawFrame();
    void startFrame();
    void frameDrawn(const std::optional<std::string>& failure);
    void scheduleFrame(double seconds);
    void fail(const QString& message);
    void releaseOutput();
    void setCameraAllowed(std::optional<bool> allowed);
    void setOutputClosed(bool closed);

    // Given at start-up
    VisualsConfig config_;
    UserDefaults& defaults_;
    std::shared_ptr<VisualsScreens> screenSource_;
    std::function<double()> hostTime_;
    VisualsRendererFactory makeRenderer_;
    bool outputEnabled_;
    std::string sharingSocketPath_;
    std::unique_ptr<FeedLink> feed_;
    std::shared_ptr<VisualsCameras> cameras_;
    MainThreadExecutor mainThread_;

    // Observed
    std::vector<VisualsCamera> devices_;
    std::vector<VisualsScreen> screens_;
    std::optional<bool> cameraAllowed_;
    std::optional<QString> deviceID_;
    VisualsEffect effect_;
    OutputTarget target_;
    float intensity_ = 1;
    TerrainSettings settings_;
    LineSettings lineSettings_;
    UniverseSettings universeSettings_;
    std::optional<LineFormula> live_;
    std::optional<TerrainSettings> terrainLive_;
    std::optional<UniverseSettings> universeLive_;
    QSizeF outputSize_{16, 9};

    // Internal
    std::optional<std::uint64_t> universeRules_;
    std::optional<double> livePublished_;
    Stored terrainStored_{terrainKey, "terrain"};
    Stored linesStored_{linesKey, "lines"};
    Stored universeStored_{universeKey, "universe"};
    Terrain terrain_;
    std::optional<double> lastFrame_;
    TerrainGlide terrainGlide_;
    LineScene lines_;
    std::optional<double> lastLineFrame_;
    RouteRising walkRising_;
    LineGlide glide_;
    UniverseScene universe_;
    std::optional<double> lastUniverseFrame_;
    UniverseGlide universeGlide_;

    std::unique_ptr<VideoInput> video_;

    // The output
    OutputMirror* mirror_;
    std::unique_ptr<VisualsRenderThread> render_;
    QTimer frameTimer_;
    FrameSchedule schedule_;
    bool frameInFlight_ = false;  // handed to the render thread, not drawn yet
    bool frameDue_ = false;       // the frame timer came while one was in flight
    bool outputShown_ = false;
    bool outputClosed_ = false;
    QPointer<QWidget> outputWindow_;
    QPointer<SceneView> sceneView_;
};
