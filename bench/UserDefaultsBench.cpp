// What the settings file costs the main thread with a file of 1 MB and of 50 MB (valid JSON:
// the usual settings and one large extra member, as a hand-edit or another program may leave):
// a setting change, the time `UserDefaults::set` takes its caller (target: far under a frame,
// 16 ms, whatever the file's size, so no change stalls the window), and the start's read, the
// time to open the user defaults and read a value (before the window shows; a file far larger
// than settings is not read at all). `settingWritten` is a change until it is on disk, written
// beside the main thread.
#include "app/document/UserDefaults.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

const QString applicationId = QStringLiteral("bench.ravelmint.Settings");

// The settings file of a user who has set things up, with one member of `megabytes` MB more.
void writeSettings(const Fixtures::TempHome& home, std::int64_t megabytes) {
    Files::writeAtomically(home.path() / ".config" / (applicationId.toStdString() + ".json"),
                           R"({
    "lastSet": "/home/dj/Music/Ravelmint Sets/Friday.rvm",
    "mainLevel": 0.8,
    "midiClockDestination": 7,
    "showsDecks": true,
    "extra": ")" + std::string(std::size_t(megabytes) * 1'000'000, 'x') +
                               "\"\n}\n");
}

// Changes of one setting, each returning at once (`settingChange`) or once it is on disk
// (`settingWritten`).
void changes(benchmark::State& state, bool untilWritten) {
    const Fixtures::TempHome home;
    writeSettings(home, state.range(0));
    UserDefaults defaults(applicationId);
    double level = 0;
    for (auto _ : state) {
        level = level == 0 ? 0.5 : 0;
        defaults.set(QStringLiteral("mainLevel"), level);
        if (untilWritten) defaults.flush();
    }
}
BENCHMARK_CAPTURE(changes, settingChange, false)->Arg(1)->Arg(50)->ArgName("MB")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(changes, settingWritten, true)->Arg(1)->Arg(50)->ArgName("MB")->UseRealTime()->Unit(benchmark::kMillisecond);

void startRead(benchmark::State& state) {
    const Fixtures::TempHome home;
    for (auto _ : state) {
        state.PauseTiming();
        // A file that is not read is kept aside: each start finds the file again.
        std::filesystem::remove_all(home.path() / ".config");
        std::filesystem::create_directories(home.path() / ".config");
        writeSettings(home, state.range(0));
        state.ResumeTiming();
        const UserDefaults defaults(applicationId);
        benchmark::DoNotOptimize(defaults.object(QStringLiteral("mainLevel")));
    }
}
BENCHMARK(startRead)->Arg(1)->Arg(50)->ArgName("MB")->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// The start's read of a file of many small members, 3 MB, near the largest that is read
// (target: a few tenths of a second at most, before the window shows), and the write of one
// change to it, beside the main thread (it is written compact).
void manyMembers(benchmark::State& state, bool change) {
    const Fixtures::TempHome home;
    std::string text = "{";
    for (int member = 0; member < 30000; ++member)
        text += (member > 0 ? "," : "") + ("\"member" + std::to_string(member)) +
                R"(":{"bands":[1,2,3],"name":"the deck on the left","on":true,"level":0.5,"offset":-12.25})";
    text += "}";
    const std::filesystem::path file = home.path() / ".config" / (applicationId.toStdString() + ".json");
    Files::writeAtomically(file, text);
    for (auto _ : state) {
        if (!change) {
            const UserDefaults defaults(applicationId);
            benchmark::DoNotOptimize(defaults.object(QStringLiteral("member0")));
            continue;
        }
        state.PauseTiming();
        Files::writeAtomically(file, text);
        UserDefaults defaults(applicationId);
        state.ResumeTiming();
        defaults.set(QStringLiteral("mainLevel"), 0.5);
        defaults.flush();
    }
}
BENCHMARK_CAPTURE(manyMembers, startRead, false)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(manyMembers, settingWritten, true)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
