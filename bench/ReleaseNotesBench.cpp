// The update dialog with hostile release notes (tests/app/shell/HostileNotes.h), one benchmark
// per description: the dialog made with the notes (their conversion), shown on the offscreen
// platform and its notes laid out to the end, which is where such notes used to hold the main
// thread for seconds to hours. Target: each well under 100 ms.
//
// Then whole checks the user asks for, against feeds served on this computer whose strings are
// as long as a feed can hold (1 MiB) or whose notes are the worst shapes: the feed fetched on
// the checker's worker thread, read, and shown in the update dialog with its notes laid out.
// The CPU time is the main thread's, which is what a feed could hold up; the real time adds
// the transfer. Target: each well under 100 ms of CPU time.
#include "app/settings/UpdateChecker.h"
#include "app/settings/UpdateDialog.h"
#include "app/shell/HostileNotes.h"
#include "app/support/AppTestSupport.h"
#include "telemetry/client/HttpTestServer.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>

namespace {

void showNotes(benchmark::State& state, const std::string& description) {
    application();
    UpdateFeed::Item item;
    item.version = "0.3.0";
    item.notes = description;
    for (auto _ : state) {
        UpdateDialog dialog({UpdateCheckOutcome::Newer{item}}, "0.2.0");
        dialog.QDialog::show();
        benchmark::DoNotOptimize(dialog.notes()->document()->documentLayout()->documentSize());
    }
    state.counters["bytes"] = static_cast<double>(description.size());
}

// The FIFO case is the suite's (a picture that is a FIFO): here every picture is a plain file,
// so nothing can block the run.
const bool registered = [] {
    static QTemporaryDir folder;
    const std::string picture = folder.filePath(QStringLiteral("picture.png")).toStdString();
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(picture));
    for (const HostileNotes::Notes& notes : HostileNotes::all(picture, picture)) {
        if (notes.name == "fifoPicture") continue;
        benchmark::RegisterBenchmark(("notes/" + notes.name).c_str(), showNotes, notes.description)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

// A feed of one release newer than 0.2.0, with `fields` written into its item; its text fits
// in the bytes a feed may have.
std::string feed(const std::string& fields) {
    return R"(<?xml version="1.0" encoding="utf-8"?><rss version="2.0" xmlns:rm="https://ravelmint.example/xml/update"><channel><item>)" +
           fields + "</item></channel></rss>";
}

// As many bytes of `unit` as leave room for the rest of a feed of at most 1 MiB.
std::string feedFilling(std::string_view unit) { return HostileNotes::filled("", unit, HostileNotes::MiB - HostileNotes::KiB); }

void checkFeed(benchmark::State& state, const std::string& body) {
    application();
    HttpTestServer server;
    server.setHandler([&body](const HttpTestServer::Request&, std::size_t) { return HttpTestServer::Response{200, body}; });
    Updater::Setup updaterSetup;
    updaterSetup.deployment = Deployment(std::map<std::string, std::string>{{Updater::feedKey, server.url() + "/appcast.xml"}});
    Updater updater(updaterSetup);
    UpdateChecker::Setup setup;
    setup.feedUrl = server.url() + "/appcast.xml";
    setup.currentVersion = "0.2.0";
    UpdateChecker checker(updater, setup);
    bool finished = false;
    QObject::connect(&checker, &UpdateChecker::checkFinished, [&] { finished = true; });
    for (auto _ : state) {
        finished = false;
        checker.checkForUpdates();
        if (!AppTest::processUntil([&] { return finished; }, 60)) {
            state.SkipWithError("the check did not end");
            break;
        }
        auto* dialog = qobject_cast<UpdateDialog*>(checker.outcomeWindow());
        if (!dialog) {
            state.SkipWithError("the check showed no update dialog");
            break;
        }
        if (dialog->notes()) benchmark::DoNotOptimize(dialog->notes()->document()->documentLayout()->documentSize());
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["bytes"] = static_cast<double>(body.size());
}

const std::string link = "<link>https://ravelmint.example/download</link>";
const std::string notes = "<description>Faster import.</description>";
BENCHMARK_CAPTURE(checkFeed, ordinary, feed("<title>Ravelmint 0.3</title><rm:version>0.3.0</rm:version>" + link + notes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(checkFeed, shortVersion1MiB, feed("<rm:version>0.3.0</rm:version><rm:shortVersionString>" + feedFilling("0.3.") +
                                                     "</rm:shortVersionString>" + link + notes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(checkFeed, version1MiB, feed("<rm:version>" + feedFilling("0.3.") + "</rm:version>" + link + notes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(checkFeed, title1MiB, feed("<title>" + feedFilling("Ravelmint ") + "</title><rm:version>0.3.0</rm:version>" + link + notes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(checkFeed, link1MiB, feed("<rm:version>0.3.0</rm:version><link>https://ravelmint.example/" + feedFilling("download/") +
                                             "</link>" + notes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(checkFeed, combiningMarks,
                  feed("<rm:version>0.3.0</rm:version>" + link + "<description>a" + HostileNotes::repeated("\u0301", 16370) + "</description>"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(checkFeed, longestDescription,
                  feed("<rm:version>0.3.0</rm:version>" + link + "<description><![CDATA[" +
                       HostileNotes::changelog(HostileNotes::MiB - HostileNotes::KiB) + "]]></description>"))
    ->Unit(benchmark::kMillisecond);

}  // namespace
