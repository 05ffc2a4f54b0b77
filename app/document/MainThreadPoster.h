#pragma once

// Makes `MainThread::post` queue its jobs on the Qt event loop of the application object, so
// callbacks of connection, device and MIDI threads run on the main thread between events.
// Call once on the main thread after the QCoreApplication exists; jobs posted once it is gone
// are dropped.
void installMainThreadPoster();

// The poster for the program's run: installed when made and taken away again when destroyed,
// so a thread that posts while the application object is being torn down never reaches it
// (its job waits in the built-in queue, which nothing drains any more). Declare it right
// after the QApplication.
class MainThreadPosting {
public:
    MainThreadPosting();
    ~MainThreadPosting();
    MainThreadPosting(const MainThreadPosting&) = delete;
    MainThreadPosting& operator=(const MainThreadPosting&) = delete;
};
