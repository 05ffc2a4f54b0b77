#pragma once

#include <QSize>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace AppTest {

// The screen the application suites run on: a common desktop's (the offscreen platform's own,
// 800 × 800, is smaller than the application's first windows).
inline constexpr QSize desktopScreen{1920, 1080};

// The offscreen platform with one screen of `size` at 96 dots an inch and the platform's other
// defaults, through a configuration file that lives as long as this object: `platform()` is the
// value for QT_QPA_PLATFORM (or -platform).
class OffscreenScreen {
public:
    explicit OffscreenScreen(QSize size) {
        char name[] = "/tmp/ravelmint-screen-XXXXXX";
        const int descriptor = ::mkstemp(name);
        if (descriptor < 0) return;
        ::close(descriptor);
        path_ = name;
        std::ofstream(path_) << R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true, "screens": [)"
                             << R"({"name": "", "x": 0, "y": 0, "width": )" << size.width() << R"(, "height": )" << size.height()
                             << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0}]})";
    }
    ~OffscreenScreen() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    OffscreenScreen(const OffscreenScreen&) = delete;
    OffscreenScreen& operator=(const OffscreenScreen&) = delete;

    std::string platform() const { return path_.empty() ? std::string("offscreen") : "offscreen:configfile=" + path_; }

private:
    std::string path_;
};

}  // namespace AppTest
