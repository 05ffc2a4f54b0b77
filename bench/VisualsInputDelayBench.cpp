// How the window answers while a visual draws: with each effect on (the application's own
// renderers, drawing into the 960 × 540 output window, the side panel's preview showing the
// frames, a set playing on the feed), the delay from an input event posted to the window to its
// handling, the delay from a click on the effect picker to its list shown, and the frames a
// second the visual reached. The events are posted from a thread of their own at an uneven
// pace, so a blocked main thread cannot hold them back. Target: median and 95th percentile
// under 100 ms.
// Needs a display: scripts/with-display build/bench/bench_VisualsInputDelayBench
#include "app/document/UserDefaults.h"
#include "app/visuals/EffectPicker.h"
#include "app/visuals/VisualsController.h"
#include "app/visuals/VisualsPanel.h"
#include "app/visuals/VisualsRenderers.h"
#include "config/AppConfig.h"
#include "feed/HostTime.h"
#include "fixtures/TempHome.h"
#include "service/FeedServer.h"

#include "PlayingVisuals.h"

#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QApplication& displayApplication() {
    static QApplication* made = [] {
        static int argc = 1;
        static char name[] = "ravelmint-bench";
        static char* argv[] = {name, nullptr};
        // As the application: the visuals' views share objects with their context.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return new QApplication(argc, argv);
    }();
    return *made;
}

// Counts the frames the application's renderers draw (from whatever thread draws them).
class CountedRenderer : public VisualsRenderer {
public:
    CountedRenderer(std::unique_ptr<VisualsRenderer> drawing, std::atomic<long>& frames)
        : drawing_(std::move(drawing)), frames_(frames) {}
    void draw(VisualsHost& host, VisualsDrawable& drawable, double hostTime) override {
        drawing_->draw(host, drawable, hostTime);
        ++frames_;
    }

private:
    std::unique_ptr<VisualsRenderer> drawing_;
    std::atomic<long>& frames_;
};

// An input event as the window system's queue delivers it, posted from the events' thread
// (Qt's own input events may only be made on the main thread).
class PostedInput : public QEvent {
public:
    static const QEvent::Type type;
    explicit PostedInput(Clock::time_point posted) : QEvent(type), posted(posted) {}
    Clock::time_point posted;
};
const QEvent::Type PostedInput::type = QEvent::Type(QEvent::registerEventType());

// Records how long each posted event waited for the main thread.
class Stopwatch : public QObject {
public:
    std::vector<double> delays;  // seconds, in handling order

    bool event(QEvent* event) override {
        if (event->type() != PostedInput::type) return QObject::event(event);
        delays.push_back(std::chrono::duration<double>(Clock::now() - static_cast<PostedInput*>(event)->posted).count());
        return true;
    }
};

// The time from a click on the picker, posted from the events' thread, to its list shown. (Its
// first paint follows in the same turn of the event loop; without a window manager the list is
// sometimes closed again before it, by a change of the focus window.)
class PickerWatch : public QObject {
public:
    std::atomic<bool> wanted{false};  // the events' thread may click
    std::atomic<bool> waiting{false};
    std::atomic<Clock::rep> clicked{0};
    std::vector<double> delays;  // main thread

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && waiting) {
            waiting = false;
            delays.push_back(std::chrono::duration<double>(Clock::now() - Clock::time_point(Clock::duration(clicked.load()))).count());
        }
        return QObject::eventFilter(watched, event);
    }
};

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::size_t(std::min<double>(double(values.size() - 1), share * double(values.size() - 1) + 0.5));
    return values[index];
}

void runEventsFor(double seconds) {
    const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// effect: 0 off, 1 terrain, 2 lines, 3 universe.
void answerWhileDrawing(benchmark::State& state) {
    QApplication& application = displayApplication();
    Fixtures::TempHome home;
    UserDefaults defaults{QStringLiteral("bench.ravelmint.answer")};
    const std::string feedPath = (home.path() / "runtime" / "feed.sock").string();
    FeedServer feed{feedPath, AppConfig::current().engine};
    feed.start();
    FeedState playing;
    playing.isSounding = true;
    playing.currentTime = 1234.5;
    playing.hostTime = HostTime::now();
    playing.levels = FeedLevels{0.3f, 0.2f, 0.1f};
    feed.publish(FeedShow{std::make_shared<const ShowTimeline>(twoHourShow()), 1, {}}, playing);

    std::atomic<long> frames{0};
    VisualsController::Setup setup;
    setup.feedSocketPath = feedPath;
    setup.sharingSocketPath = (home.path() / "runtime" / "frames.sock").string();
    setup.defaults = &defaults;
    setup.mainThread = [](std::function<void()> job) { QMetaObject::invokeMethod(qApp, std::move(job), Qt::QueuedConnection); };
    setup.renderers = [standard = VisualsRenderers::standard(), &frames](VisualsEffect visual, VisualsHost& host,
                                                                          const VisualsLooks& looks) -> std::unique_ptr<VisualsRenderer> {
        std::unique_ptr<VisualsRenderer> made = standard(visual, host, looks);
        if (!made) return nullptr;
        return std::make_unique<CountedRenderer>(std::move(made), frames);
    };
    VisualsController controller(std::move(setup));

    // The main window's lower right: the track list's place and the visuals panel beside it.
    QWidget window;
    window.resize(1280, 720);
    auto* row = new QHBoxLayout(&window);
    auto* list = new QWidget(&window);
    row->addWidget(list, 1);
    auto* panel = new VisualsPanel(controller, [] {});
    panel->setFixedWidth(260);
    row->addWidget(panel);
    window.show();
    auto* picker = panel->findChild<EffectPicker*>();
    Stopwatch stopwatch;
    PickerWatch pickerWatch;
    picker->view()->window()->installEventFilter(&pickerWatch);

    runEventsFor(0.5);

    const auto effect = VisualsEffect(static_cast<VisualsEffect::Case>(state.range(0)));
    const Clock::time_point switching = Clock::now();
    controller.setEffect(effect);
    // The first visual of a run builds the renderers.
    state.counters["switch_ms"] = std::chrono::duration<double>(Clock::now() - switching).count() * 1000;
    if (controller.effect() != effect) {
        state.SkipWithError("the visual could not be shown");
        return;
    }
    runEventsFor(2);  // built, warmed up

    const double seconds = 8;
    const long framesBefore = frames.load();
    const Clock::time_point start = Clock::now();
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> pause(20, 60);  // milliseconds between events
        while (!stop) {
            QCoreApplication::postEvent(&stopwatch, new PostedInput(Clock::now()));
            if (pickerWatch.wanted.exchange(false)) {
                pickerWatch.clicked = Clock::now().time_since_epoch().count();
                pickerWatch.waiting = true;
                // The press itself is made where it is handled, as soon as the queue reaches it.
                QMetaObject::invokeMethod(
                    picker,
                    [picker] {
                        const QPointF centre = QRectF(picker->rect()).center();
                        QMouseEvent press(QEvent::MouseButtonPress, centre, picker->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                                          Qt::NoModifier);
                        QCoreApplication::sendEvent(picker, &press);
                    },
                    Qt::QueuedConnection);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        }
    });
    for (auto _ : state) {
        // A press on the picker, its list shown for a moment and closed again. (A release
        // handled long after the press would choose the item under the pointer.)
        while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
            pickerWatch.wanted = true;
            // Until the list is shown (a stalled window shows up as a long wait, not a lost click).
            const Clock::time_point asked = Clock::now();
            while ((pickerWatch.wanted || pickerWatch.waiting) && Clock::now() - asked < std::chrono::seconds(10))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pickerWatch.wanted = false;
            pickerWatch.waiting = false;
            const QPoint centre = picker->rect().center();
            QCoreApplication::postEvent(picker, new QMouseEvent(QEvent::MouseButtonRelease, centre, picker->mapToGlobal(centre), Qt::LeftButton,
                                                                Qt::NoButton, Qt::NoModifier));
            runEventsFor(0.2);
            picker->hidePopup();
            runEventsFor(0.1);
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const long drawn = frames.load() - framesBefore;
    stop = true;
    poster.join();
    runEventsFor(0.2);
    controller.setEffect(VisualsEffect::off);
    runEventsFor(0.2);
    (void)application;

    state.counters["input_median_ms"] = percentile(stopwatch.delays, 0.5) * 1000;
    state.counters["input_p95_ms"] = percentile(stopwatch.delays, 0.95) * 1000;
    state.counters["input_max_ms"] = percentile(stopwatch.delays, 1) * 1000;
    state.counters["picker_median_ms"] = percentile(pickerWatch.delays, 0.5) * 1000;
    state.counters["picker_p95_ms"] = percentile(pickerWatch.delays, 0.95) * 1000;
    state.counters["clicks"] = double(pickerWatch.delays.size());
    state.counters["fps"] = double(drawn) / elapsed;
}
BENCHMARK(answerWhileDrawing)
    ->ArgName("effect")
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
