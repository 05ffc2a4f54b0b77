#pragma once

// Makes `MainThread::post` queue its jobs on the Qt event loop of the application object, so
// callbacks of connection, device and MIDI threads run on the main thread between events.
// Call once on the main thread after the QCoreApplication exists; jobs posted once it is gone
// are dropped.
void installMainThreadPoster();
