/*
 * Runs the visuals: ties together the chosen effect, its settings, the output and the camera, and
 * draws frames on a timer. Each tick reads the settings and the feed on the main thread, makes a
 * look of them and hands it to the render thread, whose answer is queued back before another frame
 * may start. Steps that the routes take flow back into the same settings the user edits, and from
 * there into the stored defaults. The render thread is made before an output is shown and survives
 * hiding it; it goes in `releaseOutput`, after the views have let go of its objects.
 */
#include "app/visuals/VisualsController.h"

#include "app/document/UsageRecorder.h"
#include "app/document/UserDefaults.h"
#include "app/visuals/DisplayWindow.h"
#include "app/visuals/OutputMirror.h"
#include "app/visuals/SceneView.h"
#include "app/visuals/StoredSettings.h"
#include "app/visuals/VideoInput.h"
#include "app/visuals/VisualsCameras.h"
#include "app/visuals/VisualsDrawable.h"
#include "app/visuals/VisualsFailure.h"
#include "app/visuals/VisualsRenderThread.h"
#include "app/visuals/VisualsRenderers.h"
#include "app/visuals/VisualsScreens.h"
#include "config/AppConfig.h"
#include "config/JsonCoding.h"
#include "config/MainThread.h"
#include "feed/EngineSocket.h"
#include "feed/FrameSharing.h"
#include "feed/HostTime.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

const QString VisualsController::terrainKey = QStringLiteral("terrainLines");
const QString VisualsController::linesKey = QStringLiteral("lineSettings");
const QString VisualsController::universeKey = QStringLiteral("universeSettings");
const QString VisualsController::sharingName = QStringLiteral("Shared Frames");

namespace {

// The socket `name` in the per-user runtime folder; empty when there is no such folder.
std::string runtimeSocket(std::string_view name) {
    try {
        return EngineSocket::path(name);
    } catch (const std::exception&) {
        return {};
    }
}

// Seconds on the steady clock, for the frame timer (the frames' own time is the host clock).
double steadySeconds() {
    // A change of the wall clock does not move this one, so the frame intervals stay even.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

VisualsController::Setup VisualsController::Setup::standard() {
    Setup setup;
    setup.feedSocketPath = runtimeSocket(AppConfig::current().engine.feedSocketName);
    setup.sharingSocketPath = runtimeSocket(FrameSharing::socketName);
    setup.defaults = &UserDefaults::standard();
    setup.screens = std::make_shared<SystemScreens>();
    setup.cameras = std::make_shared<SystemCameras>();
    setup.hostTime = [] { return HostTime::now(); };
    setup.renderers = VisualsRenderers::standard();
    setup.mainThread = [](std::function<void()> job) { MainThread::post(std::move(job)); };
    return setup;
}

VisualsController& VisualsController::shared() {
    // Lives for the whole run, like the application's other shared models.
    static VisualsController* controller = new VisualsController(Setup::standard());
    return *controller;
}

// A part left empty in `setup` is replaced by the standard one. The frame interval is read from
// `config_`, which must therefore be declared before `schedule_`: 50 frames a second give 0.02 s,
// and a rate of 0 or less counts as 1, so there is no division by zero.
VisualsController::VisualsController(Setup setup, QObject* parent)
    : QObject(parent),
      config_(setup.config),
      defaults_(setup.defaults ? *setup.defaults : UserDefaults::standard()),
      screenSource_(setup.screens ? std::move(setup.screens) : std::make_shared<SystemScreens>()),
      hostTime_(setup.hostTime ? std::move(setup.hostTime) : [] { return HostTime::now(); }),
      makeRenderer_(setup.renderers ? std::move(setup.renderers) : VisualsRenderers::standard()),
      outputEnabled_(setup.output),
      sharingSocketPath_(std::move(setup.sharingSocketPath)),
      cameras_(setup.cameras ? std::move(setup.cameras) : std::make_shared<SystemCameras>()),
      mirror_(new OutputMirror(this)),
      schedule_(1.0 / std::max(1, config_.render.framesPerSecond)) {
    settings_ = load<TerrainSettings>(terrainStored_);
    lineSettings_ = load<LineSettings>(linesStored_);
    universeSettings_ = load<UniverseSettings>(universeStored_);

    MainThreadExecutor mainThread = setup.mainThread;
    if (!mainThread) mainThread = [](std::function<void()> job) { MainThread::post(std::move(job)); };
    // Copied before the local one is moved into the feed link; the camera input and `askForCamera`
    // use this copy.
    mainThread_ = mainThread;
    feed_ = std::make_unique<FeedLink>(setup.feedSocketPath, config_.feed.reconnectInterval, std::move(mainThread));
    // The refusal runs as a job that may come after the controller has gone; the pointer is null
    // by then and the job does nothing.
    video_ = std::make_unique<VideoInput>(cameras_, mainThread_, [controller = QPointer(this)] {
        if (controller) controller->setCameraAllowed(false);
    });
    connect(cameras_.get(), &VisualsCameras::changed, this, &VisualsController::refreshDevices);

    // Single shot, because `drawFrame` sets a new delay each time from the schedule instead of
    // repeating a fixed one.
    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &VisualsController::drawFrame);

    screens_ = screenSource_->list();
    const std::optional<std::uint32_t> main = screenSource_->mainDisplay();
    // The first screen other than the main one becomes the target. With just the main screen,
    // `target_` keeps its initial value; when the main display is not known, the comparison with
    // the empty optional holds for any screen and the first one is taken.
    for (const VisualsScreen& screen : screens_)
        if (screen.displayID != main) {
            target_ = OutputTarget::display(screen.displayID);  // nothing is shown yet: no reaction
            break;
        }
    connect(screenSource_.get(), &VisualsScreens::changed, this, &VisualsController::refreshScreens);
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &VisualsController::finishRun);
}

// The shared controller lives for the whole run and is never destroyed: its end is the quit.
VisualsController::~VisualsController() { finishRun(); }

// The order matters: hiding the output makes the view drop its pointer into the render thread's
// drawable, and after that the thread can go. A second call, from the destructor after the quit,
// finds no render thread and nothing pending.
void VisualsController::finishRun() {
    saveWalkedSettings();
    hideOutput();
    releaseOutput();
}

// Settings

template <typename Record>
Record VisualsController::load(Stored& stored) const {
    // Without a stored record this stays as constructed, so the caller gets the default settings
    // and an empty list of unread parts.
    StoredSettings::Read<Record> read;
    if (std::optional<UnreadJson::Read> record = defaults_.record(stored.key, Json::value_t::object))
        read = StoredSettings::read<Record>(std::move(*record));
    // What could not be read stays stored, and is written back with every later change.
    stored.unread = std::move(read.unread);
    if (const std::size_t count = stored.unread.count(); count > 0)
        std::fprintf(stderr,
                     "Ravelmint: %zu stored setting(s) or route(s) of the %s visual could not be read and are left out (a "
                     "setting takes its default); they stay stored in %s as they were, so no other edit erases them\n",
                     count, stored.name, defaults_.fileName().toLocal8Bit().constData());
    return std::move(read.settings);
}

std::size_t VisualsController::leftOutCount(VisualsEffect effect) const {
    switch (effect.value) {
        case VisualsEffect::terrain: return terrainStored_.unread.count();
        case VisualsEffect::lines: return linesStored_.unread.count();
        case VisualsEffect::universe: return universeStored_.unread.count();
        case VisualsEffect::off: break;
    }
    return 0;
}

template <typename Record>
void VisualsController::write(const Record& record, Stored& stored) {
    // Cleared even if the writing fails, so `takeWalk` does not try the same record again until
    // another step changes it.
    stored.pending = false;
    try {
        defaults_.set(stored.key, QByteArray::fromStdString(StoredSettings::written(record, stored.unread)));
    } catch (const JsonCoding::Failure&) {
        // A value JSON cannot hold (a number that is not finite): the next start takes the defaults.
        defaults_.remove(stored.key);
    }
}

template <typename Record>
void VisualsController::assign(Record& field, const Record& value, Stored& stored, void (VisualsController::*changed)()) {
    // Compared first, since afterwards the two are equal. The record is written even when nothing
    // differs, which also settles a walk still pending. The signal goes last, so a listener that
    // sets the settings again has the final word.
    const bool differs = !(field == value);
    field = value;
    write(field, stored);
    if (differs) emit(this->*changed)();
}

template <typename Record>
void VisualsController::takeWalk(Record& field, const Record& walked, Stored& stored, double now, void (VisualsController::*changed)()) {
    // The field changes at once, for the picture and the listeners; the file follows later.
    if (!(walked == field)) {
        field = walked;
        stored.pending = true;
        emit(this->*changed)();
    }
    // Rewriting the whole file every frame would be too much: walks are written once a second.
    if (stored.pending && (!stored.walkWritten || now - *stored.walkWritten >= walkSaveInterval)) {
        write(field, stored);
        stored.walkWritten = now;
    }
}

void VisualsController::saveWalkedSettings() {
    // Keeps the steps taken since the last timed write. Each record is looked at, not just that of
    // the current effect: a switch from one visual straight to another leaves the former's last
    // steps pending.
    if (terrainStored_.pending) write(settings_, terrainStored_);
    if (linesStored_.pending) write(lineSettings_, linesStored_);
    if (universeStored_.pending) write(universeSettings_, universeStored_);
}

void VisualsController::setSettings(const TerrainSettings& settings) {
    assign(settings_, settings, terrainStored_, &VisualsController::settingsChanged);
}

void VisualsController::setLineSettings(const LineSettings& settings) {
    assign(lineSettings_, settings, linesStored_, &VisualsController::lineSettingsChanged);
}

void VisualsController::setUniverseSettings(const UniverseSettings& settings) {
    assign(universeSettings_, settings, universeStored_, &VisualsController::universeSettingsChanged);
}

void VisualsController::setIntensity(float intensity) {
    // Not written to the defaults; `moment` applies it from the next frame on.
    if (intensity == intensity_) return;
    intensity_ = intensity;
    emit intensityChanged();
}

// Effect and target

void VisualsController::setEffect(VisualsEffect effect) {
    if (effect == effect_) return;
    if (effect != VisualsEffect::off && outputEnabled_ && !outputShown_) {
        // What shows a visual needs OpenGL: a system without it hears of no change, and no view
        // of the output is ever made.
        try {
            prepareOutput();
        } catch (const VisualsFailure& failure) {
            emit failed(QString::fromStdString(failure.what()));
            return;
        }
    }
    effect_ = effect;
    emit effectChanged();
    showEffect();
    if (effect == VisualsEffect::off || effect_ != effect) return;  // off, or the output failed
    UsageRecorder::current().use("vfx");
}

void VisualsController::showEffect() {
    // The optional is empty until there is an answer. A refusal is a value too, so it is not asked
    // about again; a request still without an answer is repeated when the terrain is next shown.
    if (effect_ == VisualsEffect::terrain && !cameraAllowed_) askForCamera();
    useCamera();
    if (effect_ == VisualsEffect::off) {
        hideOutput();
        saveWalkedSettings();
        return;
    }
    // A switch between two visuals keeps the output that is up; the next frame simply takes its
    // look from the new effect.
    if (!outputShown_) showOutput();
}

void VisualsController::setTarget(const OutputTarget& target) {
    if (target == target_) return;
    target_ = target;
    emit targetChanged();
    // While the effect is off the target is just remembered, and `showEffect` uses it later.
    if (effect_ != VisualsEffect::off) showOutput();
}

void VisualsController::chooseTarget(const OutputTarget& target) {
    if (target != target_) {
        setTarget(target);
        return;
    }
    if (effect_ == VisualsEffect::off) return;
    // Choosing the current target again brings back a window that was closed, and otherwise raises
    // it. Shared Frames have no window, so nothing happens for them while they run.
    if (!outputShown_ || outputClosed_) showOutput();
    else if (outputWindow_) outputWindow_->raise();
}

bool VisualsController::eventFilter(QObject* watched, QEvent* event) {
    // Only a window manager closes an output window; the controller hides it. The visual goes
    // on (the preview and Shared Frames still show it) until the output is chosen again.
    if (event->type() == QEvent::Close && watched == outputWindow_ && outputShown_) setOutputClosed(true);
    // The base class lets the event through, so the window does close.
    return QObject::eventFilter(watched, event);
}

void VisualsController::setOutputClosed(bool closed) {
    if (closed == outputClosed_) return;
    outputClosed_ = closed;
    emit outputClosedChanged();
}

// Frames

LineMoment VisualsController::moment(double now, std::optional<int> sketch) const {
    // Without a feed client both stay empty and `LineMoment::at` works without a show.
    std::shared_ptr<const ShowTimeline> show;
    std::optional<FeedState> state;
    if (const std::shared_ptr<FeedClient> client = feed_->client()) {
        show = client->show();
        state = client->state();
    }
    // The look is taken for a shifted time: with a compensation of 0.02 s, a frame made at 100.00
    // shows the show as of 100.02.
    return LineMoment::at(show.get(), state, now + config_.render.latencyCompensation, sketch).scaled(intensity_);
}

template <typename Value>
void VisualsController::publishLive(std::optional<Value>& field, const Value& value, double now,
                                    void (VisualsController::*changed)()) {
    // One time serves the live values of the three visuals, since a frame draws one of them. A
    // value that comes too early is dropped, not kept for later. The time is noted before the
    // comparison, so an unchanged value waits out the interval as well.
    if (livePublished_ && now - *livePublished_ < livePublishInterval) return;
    livePublished_ = now;
    if (field && *field == value) return;
    field = value;
    emit(this->*changed)();
}

TerrainSettings VisualsController::currentTerrainFrame() {
    const double now = hostTime_();
    const LineMoment scaled = moment(now, std::nullopt);
    // 0 on the first frame. Later it is the time since the terrain was last drawn, including any
    // time another effect or none was on: last drawn at 40 s and shown again at 100 s, it gets 60.
    const double seconds = lastFrame_ ? now - *lastFrame_ : 0;
    const TerrainLook look = terrain_.follow(scaled, seconds);
    lastFrame_ = now;
    // Comes before the glide, so the glide already heads for the walked settings in this frame.
    // Just the steps are stored; what the look adds goes into `drawn` alone and is gone with the
    // frame.
    takeWalk(settings_, walk(settings_.routes, settings_, look.steps, walkRising_), terrainStored_, now,
             &VisualsController::settingsChanged);
    const TerrainSettings drawn = terrainGlide_.follow(settings_, seconds).drawn(look);
    publishLive(terrainLive_, drawn, now, &VisualsController::terrainLiveChanged);
    return drawn;
}

LineFrame VisualsController::currentLineFrame() {
    const double now = hostTime_();
    const LineMoment scaled = moment(now, lineSettings_.sketch);
    const double seconds = lastLineFrame_ ? now - *lastLineFrame_ : 0;
    // Speed and routes come straight from the settings, not from the glide, which runs further
    // down once the walk has been taken.
    const LineLook look = lines_.follow(scaled, seconds, lineSettings_.speed, lineSettings_.routes);
    lastLineFrame_ = now;
    takeWalk(lineSettings_, walk(lineSettings_.routes, lineSettings_, look.steps, walkRising_), linesStored_, now,
             &VisualsController::lineSettingsChanged);
    LineSettings glided = glide_.follow(lineSettings_, seconds);
    // The live value is settings and look combined, while the frame carries the two apart. It has
    // to be published before `glided` is moved into the frame.
    publishLive(live_, glided.formula(look), now, &VisualsController::liveChanged);
    return {look, std::move(glided)};
}

UniverseFrame VisualsController::currentUniverseFrame() {
    const double now = hostTime_();
    const LineMoment scaled = moment(now, std::nullopt);
    const double seconds = lastUniverseFrame_ ? now - *lastUniverseFrame_ : 0;
    lastUniverseFrame_ = now;
    // The glide comes first here, unlike in the other two visuals, because `follow` needs the
    // glided speed. A step walked in this frame therefore reaches the glide in the next one. Rules
    // and routes are taken as set.
    const UniverseSettings glided = universeGlide_.follow(universeSettings_, seconds);
    const UniverseLook look =
        universe_.follow(scaled, seconds, glided.speed, universeSettings_.rules, universeSettings_.routes);
    universeRules_ = look.rules.to;
    takeWalk(universeSettings_, walk(universeSettings_.routes, universeSettings_, look.steps, walkRising_), universeStored_,
             now, &VisualsController::universeSettingsChanged);
    UniverseSettings drawn = glided.drawn(look);
    publishLive(universeLive_, drawn, now, &VisualsController::universeLiveChanged);
    return {look, std::move(drawn)};
}

std::optional<VisualsController::NowPlaying> VisualsController::nowPlaying() const {
    const std::shared_ptr<FeedClient> client = feed_->client();
    if (!client) return std::nullopt;
    const std::shared_ptr<const ShowTimeline> show = client->show();
    const std::optional<FeedState> state = client->state();
    if (!show || !state) return std::nullopt;
    const double time = state->time(hostTime_());
    // Written as "not greater than zero" next to the finite tests, so a tempo of zero, a negative
    // one, an infinite one and NaN all end here, before the bar length is used as a divisor.
    if (!std::isfinite(time) || !std::isfinite(show->bpm) || !(show->bpm > 0)) return std::nullopt;
    // Rounded down, not towards zero, so that times before the start get bars of their own: with
    // bars of 2 s, 7 s lies in bar 3 and -1 s in bar -1.
    const double bar = std::floor(time / show->barDuration());
    // Only bars an int64 holds: -2^63 … 2^63 − 1.
    if (!(bar >= -0x1p63 && bar < 0x1p63)) return std::nullopt;
    // The conversion is defined just for values an int64 can hold; the test above also turns away
    // NaN, for which both comparisons fail.
    const auto index = static_cast<std::int64_t>(bar);
    NowPlaying playing{index, std::nullopt};
    // Copied, because the pointer leads into the show, which this function holds only until it
    // returns.
    if (const ShowTrack* leading = show->leadingTrack(index)) playing.track = *leading;
    return playing;
}

// Output

QString VisualsController::outputName() const {
    if (target_.isWindow()) return tr("Window");
    if (target_.isSharing()) return sharingName;
    const std::uint32_t number = *target_.displayNumber();
    for (const VisualsScreen& screen : screens_)
        if (screen.displayID == number) return screen.name;
    // The display has gone from the list, and there is no name to give.
    return {};
}

QWidget* VisualsController::outputWindow() const { return outputWindow_; }

void VisualsController::refreshScreens() {
    std::vector<VisualsScreen> screens = screenSource_->list();
    if (screens != screens_) {
        screens_ = std::move(screens);
        emit screensChanged();
    }
    // Empty for the window and for Shared Frames, which therefore stay as they are when screens
    // come and go. A target display that has gone is replaced by the window, and `setTarget`
    // rebuilds the output if a visual is on.
    const std::optional<std::uint32_t> number = target_.displayNumber();
    if (number && std::none_of(screens_.begin(), screens_.end(), [&](const VisualsScreen& s) { return s.displayID == *number; }))
        setTarget(OutputTarget::window());
}

void VisualsController::showOutput() {
    // Also clears the way for a change of target: the old window goes before the new one is made.
    closeOutput();
    if (!outputEnabled_) return;
    try {
        prepareOutput();
    } catch (const VisualsFailure& failure) {
        fail(QString::fromStdString(failure.what()));
        return;
    }
    QString sharingFailure;
    // The server outlasts a change of target, as `closeOutput` leaves it alone and `hideOutput`
    // drops it. If it cannot start, the visual still runs: the message is kept until the output is
    // up, and the next `showOutput` tries again.
    if (!mirror_->sharingServer()) {
        try {
            mirror_->setSharingServer(FrameSharing::make(sharingSocketPath_));
        } catch (const std::exception& error) {
            sharingFailure = tr("Shared Frames could not start: %1").arg(QString::fromLocal8Bit(error.what()));
        }
    }
    // Set before a window is made, as both the event filter and `drawFrame` ignore an output that
    // is not marked as shown.
    outputShown_ = true;
    if (target_.isSharing()) {
        setOutputSize(QSizeF(config_.render.sharingSize.width, config_.render.sharingSize.height));
    } else if (const std::optional<std::uint32_t> number = target_.displayNumber()) {
        const auto screen =
            std::find_if(screens_.begin(), screens_.end(), [&](const VisualsScreen& s) { return s.displayID == *number; });
        if (screen != screens_.end()) {
            makeDisplayWindow(*screen);
        } else {
            // The screen went before its change was heard: the window, as a refresh would.
            target_ = OutputTarget::window();
            // The target was assigned directly, because `setTarget` would call `showOutput` again
            // from inside itself.
            emit targetChanged();
            makeWindow();
        }
    } else {
        makeWindow();
    }
    scheduleFrame(schedule_.start(steadySeconds()));
    if (!sharingFailure.isEmpty()) emit failed(sharingFailure);
}

void VisualsController::hideOutput() {
    closeOutput();
    mirror_->setSharingServer(nullptr);
}

void VisualsController::closeOutput() {
    frameTimer_.stop();
    // The view lives on until the event loop deletes it, and the render thread may be gone by
    // then; its pointer to the drawable's frame has to be cleared now.
    if (sceneView_) sceneView_->setFrame(nullptr);
    if (outputWindow_) {
        outputWindow_->hide();
        // Escape closes the full-screen window from inside its own key handling.
        outputWindow_->deleteLater();
    }
    // Cleared at once, so a late close event of the old window no longer matches in `eventFilter`,
    // and frames still being drawn find no view to repaint.
    outputWindow_ = nullptr;
    sceneView_ = nullptr;
    outputShown_ = false;
    setOutputClosed(false);
}

void VisualsController::prepareOutput() {
    // Made on first use and then kept for later outputs. It can throw `VisualsFailure`, which both
    // callers catch: `setEffect` leaves the effect as it was, `showOutput` turns it off.
    if (!render_) render_ = VisualsRenderThread::make(makeRenderer_, video_->frames(), *mirror_);
}

void VisualsController::releaseOutput() {
    if (!render_) return;
    // The preview shows nothing of the objects about to go.
    mirror_->attach(nullptr);
    render_.reset();
}

void VisualsController::makeWindow() {
    // No title bar or buttons: the picture itself is dragged to move the window, and its edges
    // to resize it. The title still names it in the window manager's lists.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setWindowTitle(tr("VFX Output"));
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->resize(windowWidth, windowHeight);
    // `QRect::center` rounds down, hence the one pixel added: on a screen 1920 wide the centre is
    // 959, and a window 640 wide starts at 959 - 320 + 1 = 640, with 640 pixels free on both
    // sides.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - QPoint(windowWidth / 2, windowHeight / 2) + QPoint(1, 1));
    showInWindow(window);
    window->show();
    // Read after showing, when the layout has given the view its size.
    updateOutputSize();
}

void VisualsController::makeDisplayWindow(const VisualsScreen& screen) {
    // The callback changes the target and so replaces this very window while it may still be
    // handling the key; `closeOutput` uses `deleteLater` for that reason.
    auto* window = new DisplayWindow([controller = QPointer(this)] {
        if (controller) controller->setTarget(OutputTarget::window());
    });
    // The source's screens and Qt's are matched by the number derived from the screen's name. If
    // none matches, the geometry below still places the window.
    for (QScreen* system : QGuiApplication::screens())
        if (VisualsScreen::displayIDOf(system->name()) == screen.displayID) window->setScreen(system);
    window->setGeometry(screen.geometry);
    showInWindow(window);
    window->showFullScreen();
    updateOutputSize();
}

void VisualsController::showInWindow(QWidget* window) {
    // The window is black until the first frame arrives, instead of the desktop theme's colour.
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::black);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto* view = new SceneView(window);
    // Points into the render thread's objects: `prepareOutput` must have run before, and
    // `closeOutput` has to clear the pointer before they go.
    view->setFrame(&render_->drawable().frame());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    connect(view, &SceneView::resized, this, &VisualsController::updateOutputSize);
    window->installEventFilter(this);
    outputWindow_ = window;
    sceneView_ = view;
}

void VisualsController::updateOutputSize() {
    if (sceneView_) setOutputSize(QSizeF(sceneView_->size()));
}

void VisualsController::setOutputSize(QSizeF size) {
    if (size == outputSize_) return;
    outputSize_ = size;
    emit outputSizeChanged();
}

void VisualsController::scheduleFrame(double seconds) {
    // Rounded up, so the timer does not aim before the frame is due: 0.0162 s becomes 17 ms. A
    // time already past becomes 0, which fires on the next turn of the event loop.
    frameTimer_.start(static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000)));
}

void VisualsController::drawFrame() {
    // Returns without setting the timer again. This ends the ticking if a listener closed the
    // output during `startFrame`, after which the line at the end has still armed it once.
    if (!outputShown_ || !render_) return;
    // One frame at a time: a frame due while the last is drawn starts as soon as it is done.
    if (frameInFlight_) frameDue_ = true;
    else startFrame();
    // Set whether or not a frame was started. `frameDue_` is a flag and not a count, so three
    // ticks during one slow frame lead to one more frame, not three.
    scheduleFrame(schedule_.next(steadySeconds()));
}

void VisualsController::startFrame() {
    frameDue_ = false;
    VisualsRenderThread::Frame frame;
    frame.effect = effect_;
    frame.hostTime = hostTime_();
    // Without a view there is no widget to measure, so the configured size for sharing is used, as
    // it is when Shared Frames are the target.
    frame.pixels = target_.isSharing() || !sceneView_
                       ? QSize(int(config_.render.sharingSize.width), int(config_.render.sharingSize.height))
                       : sceneView_->pixelSize();
    frame.previewPixels = mirror_->previewPixels();
    // The look is taken here, on the main thread, where the settings and the scenes live.
    if (effect_ == VisualsEffect::terrain) frame.look = currentTerrainFrame();
    else if (effect_ == VisualsEffect::lines) frame.look = currentLineFrame();
    else if (effect_ == VisualsEffect::universe) frame.look = currentUniverseFrame();
    // A look's observer may have closed the output meanwhile.
    if (!outputShown_ || !render_) return;
    // Stays set until `frameDrawn`, even if the output is closed and another shown meanwhile; the
    // new output's first frame then waits for the old one.
    frameInFlight_ = true;
    render_->draw(std::move(frame), [this](std::optional<std::string> failure) {
        // On the render thread: the controller outlives it (its destructor waits for the thread).
        QMetaObject::invokeMethod(
            this, [this, failure = std::move(failure)] { frameDrawn(failure); }, Qt::QueuedConnection);
    });
}

void VisualsController::frameDrawn(const std::optional<std::string>& failure) {
    // Done before anything else, as this frame may belong to an output that has been closed and
    // would otherwise block those of the next. The failure is looked at ahead of `outputShown_`,
    // so it is reported in that case too.
    frameInFlight_ = false;
    if (failure) {
        fail(QString::fromStdString(*failure));
        return;
    }
    if (!outputShown_) return;
    // Shown before the next frame starts: with a software renderer the window's own drawing
    // would otherwise wait behind the next frame's.
    if (sceneView_) sceneView_->repaint();
    mirror_->copied();
    // A frame that came due meanwhile starts now, not at the next tick.
    if (frameDue_) startFrame();
}

void VisualsController::fail(const QString& message) {
    // The output goes first and the message last: whoever hears of the failure finds the effect
    // off, the walked settings stored and the camera told to close.
    hideOutput();
    if (effect_ != VisualsEffect::off) {
        effect_ = VisualsEffect::off;
        emit effectChanged();
        saveWalkedSettings();
        useCamera();
    }
    emit failed(message);
}

// Cameras

void VisualsController::setDeviceID(const std::optional<QString>& deviceID) {
    if (deviceID == deviceID_) return;
    deviceID_ = deviceID;
    emit deviceIDChanged();
    useCamera();
}

void VisualsController::setCameraAllowed(std::optional<bool> allowed) {
    // Not asked yet, granted and refused are three different values here. A refusal while opening
    // a camera replaces an earlier grant.
    if (allowed == cameraAllowed_) return;
    cameraAllowed_ = allowed;
    emit cameraAllowedChanged();
}

// Any effect but the terrain closes the camera. `VideoInput::use` closes and reopens even for the
// same device, so this is called on a change and not every frame.
void VisualsController::useCamera() { video_->use(effect_ == VisualsEffect::terrain ? deviceID_ : std::nullopt); }

void VisualsController::askForCamera() {
    // The answer may come on any thread and after the controller has gone; it is passed to the
    // main thread and the pointer tested there.
    cameras_->requestAccess([mainThread = mainThread_, controller = QPointer(this)](bool granted) {
        mainThread([controller, granted] {
            if (!controller) return;
            controller->setCameraAllowed(granted);
            if (granted) controller->refreshDevices();
        });
    });
}

void VisualsController::refreshDevices() {
    // Listing comes before choosing: `SystemCameras::open` finds just the cameras that were listed
    // last.
    std::vector<VisualsCamera> devices = cameras_->list();
    if (devices != devices_) {
        devices_ = std::move(devices);
        emit devicesChanged();
    }
    if (deviceID_ && std::any_of(devices_.begin(), devices_.end(), [&](const VisualsCamera& c) { return c.id == *deviceID_; }))
        return;
    // A chosen camera stays while it is attached. With A and B attached and B in use, unplugging B
    // moves on to A, and plugging B back in leaves A in use. With no camera left the choice is
    // cleared, which stops the capture.
    setDeviceID(devices_.empty() ? std::nullopt : std::optional<QString>(devices_.front().id));
}
