// The program `ravelmint-frames-dump`: the reference client of Ravelmint's shared frames
// (docs/frame-sharing.md). It connects to the sharing socket of a running Ravelmint whose
// visuals go to an output, receives frames and writes each as a PNG file.
//
//   ravelmint-frames-dump [--socket PATH] [--frames N] FOLDER
//
// Writes N frames (default 1) as FOLDER/frame-<sequence>.png and prints each file's path on a
// line of its own. PATH defaults to ravelmint-frames.sock in the per-user runtime folder.
// Exits 0 once N frames are written, 1 when the connection fails, is refused (the server
// serves as many clients as it takes) or ends first, 2 for a wrong command line; the reason
// goes to standard error.
#include "feed/EngineSocket.h"
#include "feed/FrameSharing.h"
#include "feed/FrameSharingClient.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace {

int usage() {
    std::fprintf(stderr, "usage: ravelmint-frames-dump [--socket PATH] [--frames N] FOLDER\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socketPath;
    long frames = 1;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--socket" && i + 1 < argc) {
            socketPath = argv[++i];
        } else if (argument == "--frames" && i + 1 < argc) {
            char* end = nullptr;
            frames = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || frames < 1) return usage();
        } else if (folder.empty() && !argument.starts_with("--")) {
            folder = argument;
        } else {
            return usage();
        }
    }
    if (folder.empty()) return usage();

    try {
        if (socketPath.empty()) socketPath = EngineSocket::path(FrameSharing::socketName);
        FrameSharingClient client(socketPath);
        const QDir target(QString::fromStdString(folder));
        for (long written = 0; written < frames; ++written) {
            const std::optional<FrameSharingClient::Frame> frame = client.next();
            if (!frame) {
                std::fprintf(stderr, "ravelmint-frames-dump: the frame server ended the connection\n");
                return 1;
            }
            const QImage image(reinterpret_cast<const uchar*>(frame->pixels.data()), int(frame->width), int(frame->height),
                               qsizetype(frame->width) * 4, QImage::Format_RGBA8888);
            const QString path = target.filePath(QStringLiteral("frame-%1.png").arg(frame->sequence));
            if (!image.save(path, "PNG")) {
                std::fprintf(stderr, "ravelmint-frames-dump: cannot write %s\n", qPrintable(path));
                return 1;
            }
            std::printf("%s\n", qPrintable(path));
            std::fflush(stdout);
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ravelmint-frames-dump: %s\n", failure.what());
        return 1;
    }
    return 0;
}
