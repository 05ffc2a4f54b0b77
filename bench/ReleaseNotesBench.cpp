// The update dialog with hostile release notes (tests/app/shell/HostileNotes.h), one benchmark
// per description: the dialog made with the notes (their conversion), shown on the offscreen
// platform and its notes laid out to the end, which is where such notes used to hold the main
// thread for seconds to hours. Target: each well under 100 ms.
#include "app/settings/UpdateChecker.h"
#include "app/settings/UpdateDialog.h"
#include "app/shell/HostileNotes.h"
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

}  // namespace
