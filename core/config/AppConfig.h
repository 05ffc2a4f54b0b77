#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The fixed settings that both programs read: sample rates, tempo bounds, socket and server
// timing, file locations, export formats, the remote stream ladder and the telemetry identity.
// There is no file or environment variable behind it; `AppConfig::current()` returns a copy
// of the compiled-in defaults. Readers take a copy (or one sub-record) when they are built.
struct AppConfig {
    struct Analysis {
        double sampleRate = 22050;          // Hz, mono analysis rate; part of the cache key
        std::int64_t maxConcurrentTracks = 12;
        double minBPM = 78;
        double maxBPM = 156;
        std::int64_t phraseBars = 8;
        double waveformPointsPerSecond = 100;
    };
    struct Playback {
        double sampleRate = 44100;          // Hz, decoded stereo sources and output
        std::int64_t blockFrames = 1024;    // frames per producer step
        double bufferSeconds = 0.35;        // sample ring = blockFrames + trunc(sampleRate × bufferSeconds)
        double prefetchSeconds = 45;
        std::int64_t cachedSources = 6;     // decoded files kept by a source cache
        double emptySetBPM = 124;
    };
    struct Recovery {
        std::string path = "Ravelmint/playback.json";  // inside Application Support
        double saveInterval = 1.0;
        double window = 120.0;
        std::int64_t maxResumes = 3;
    };
    struct Engine {
        std::string socketName = "ravelmint-engine.sock";
        std::string feedSocketName = "ravelmint-feed.sock";
        double feedSendTimeout = 0.5;
        std::string tapSocketName = "ravelmint-tap.sock";
        double tapBufferSeconds = 0.5;
        double tapSendInterval = 0.005;
        double stateInterval = 0.02;
        double replyTimeout = 2.0;
        // How long a start waits for the engine program it launched to answer while that
        // program runs (one that ends is given up at once): on a busy machine, or without
        // real-time rights, an engine takes seconds to start.
        double launchTimeout = 30.0;
        double idleExit = 30.0;
    };
    struct Sync {
        double clockLookahead = 0.03;
        double clockPollInterval = 0.005;
        double maxOffset = 0.15;
        double forwardTolerance = 0.25;     // share of a quantize step
    };
    struct Export {
        std::int64_t wavBitDepth = 24;
        std::int64_t aacBitRate = 256000;
    };
    struct Cache {
        std::string folderName = "Ravelmint/analysis";  // inside the user's cache folder
    };
    struct Library {
        std::string folderName = "Ravelmint";  // inside the user's Music folder
        double watchLatency = 0.3;
        double saveDelay = 1.0;
        double folderSettle = 3.0;
    };
    struct Ordering {
        double peakPosition = 0.7;          // share of the set
    };
    struct Remote {
        std::vector<std::int64_t> opusBitRates = {256000, 160000, 96000};  // highest first
        double frameSeconds = 0.02;
        double stateInterval = 0.25;
        double reconnectDelay = 3.0;
        double silenceTimeout = 60.0;
        double tapRetryDelay = 0.25;
        double audioBacklogSeconds = 2.0;
        double rejoinSeconds = 30.0;
        double bitRateLowerLag = 1.0;
        double bitRateSettleSeconds = 3.0;
        double bitRateRaiseSeconds = 20.0;
    };
    struct Service {
        std::string server = "https://ravelmint.app/";  // absolute URL, base of the remote's addresses
    };
    struct Telemetry {
        std::string endpoint = "https://telemetry.ravelmint.app/";  // absolute URL
        std::string project = "ravelmint";
        std::string role = "app";
        std::int64_t builtTracks = 2;
        double playedSeconds = 600.0;
    };

    Analysis analysis;
    Playback playback;
    Recovery recovery;
    Engine engine;
    Sync sync;
    Export export_;  // "export" is a C++ keyword
    Cache cache;
    Library library;
    Ordering ordering;
    Remote remote;
    Service service;
    Telemetry telemetry;

    // The one compiled-in record. Built once on first access (safe from any thread), never
    // changed afterwards; each call returns an independent copy.
    static AppConfig current();
};
