#pragma once

#include "config/FileUrl.h"

#include <atomic>
#include <filesystem>
#include <memory>

// The mix exports under way, in this process and on disk.
//
// In the process: each export's cancellation flag, from the moment it is asked for until its
// render has returned, so that the process's end can stop every one, wait for it, and remove
// what those that did not return in time left (`end`).
//
// On disk: a note of each render's destination in the user's data folder
// ("Ravelmint/exports"), from before the render makes its temporary file until it returns, so
// that a start after a process that died mid-export (killed, or ended past its bound) removes
// the temporary file that export left beside its destination (`removeAbandoned`).
namespace ExportsUnderWay {

// An export was asked for; `cancelled` is set when the process ends. Any thread.
void add(std::shared_ptr<std::atomic<bool>> cancelled);
// Its render has returned. Any thread.
void remove(const std::shared_ptr<std::atomic<bool>>& cancelled);
// For the end of the process: sets every flag and waits at most `seconds` until every render
// has returned, having removed its temporary file and its note; then removes the temporary
// files (`Files::Replacement::removeUnfinished`) and the notes of those still rendering. Any
// thread.
void end(double seconds);
// How long the end waits: a render stops after the block under way, in milliseconds, unless
// that block waits for a track's decode, which runs at the lowest priority and on a busy
// machine may not get a processor for long.
inline constexpr double endSeconds = 2;

// A render's destination noted on disk while the object lives. Nothing is noted when the note
// cannot be written: the export goes on all the same.
class Note {
public:
    explicit Note(const FileUrl& destination);
    ~Note();
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;

private:
    std::filesystem::path path_;
};

// "Ravelmint/exports" in the user's data folder.
std::filesystem::path notesFolder();

// For each note, removes the temporary files beside its destination that no writer holds (those
// a process left that died), then the note, unless one is still held (an export under way).
// A note that cannot be read is removed. Any thread; failures are let be.
void removeAbandoned();

}  // namespace ExportsUnderWay
