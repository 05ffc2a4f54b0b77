#pragma once

// What the event-loop probe loaded into the real program (tests/app/support/event-loop-probe)
// saw, read from its report file.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace AppTest {

struct ProbeReport {
    std::optional<double> window;                    // when the main window showed (ms)
    std::vector<std::string> messages;               // title, text and informative text of each message
    std::vector<std::pair<double, double>> stalls;   // when (ms) and how long (ms)
    std::optional<int> rows;                         // the rows the track list shows last

    static ProbeReport of(const std::filesystem::path& file) {
        ProbeReport report;
        QFile text(QString::fromStdString(file.string()));
        if (!text.open(QIODevice::ReadOnly)) return report;
        for (const QByteArray& line : text.readAll().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() >= 2 && words[0] == "window") report.window = words[1].toDouble();
            if (line.startsWith("message ")) report.messages.push_back(line.mid(8).toStdString());
            if (words.size() == 3 && words[0] == "stall") report.stalls.emplace_back(words[1].toDouble(), words[2].toDouble());
            if (words.size() == 3 && words[0] == "rows") report.rows = words[2].toInt();
        }
        return report;
    }

    // The longest stall that began `afterMs` after the window was drawn.
    double longestStallAfterDrawing(double afterMs) const {
        double longest = 0;
        for (const auto& [at, stalled] : stalls)
            if (window && at - stalled > *window + afterMs) longest = std::max(longest, stalled);
        return longest;
    }

    // The first message that holds `text`; none without one.
    std::optional<std::string> saying(const std::string& text) const {
        for (const std::string& message : messages)
            if (message.find(text) != std::string::npos) return message;
        return std::nullopt;
    }
};

}  // namespace AppTest
