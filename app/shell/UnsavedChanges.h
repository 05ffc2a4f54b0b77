#pragma once

#include "app/document/SetDocument.h"
#include "config/FileUrl.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Before open sets close on the user's word (a quit request, the last window closed, a logout
// that may ask, another set opened in their place), a change of theirs that waits to be saved
// is saved first, at once (without the save delay), and the window goes on meanwhile; a change
// that then cannot be saved (its file refused the write, its disk is full, another version is
// there and it could not be kept beside it, or its folder did not answer within
// `SetFileKeeper::answerSeconds`) is asked about: such a change is never dropped unasked. The
// user keeps the set open, or saves it elsewhere, after which what was asked for goes on by
// itself. A termination signal, a lost display or session never ask: the documents keep the
// change in the next place that can hold it as the run ends. Main thread.
namespace UnsavedChanges {

enum class Answer { keepOpen, saveElsewhere };
// What the sets close for.
enum class Leaving { quit, otherSet };

struct Setup {
    // Asks the question (title, message) modally.
    std::function<Answer(const QString& title, const QString& message)> ask;
    // Where the set is saved instead (the user agreed to replace what is there); none when
    // cancelled. `folderAnswers` is false for a set whose folder did not answer: nothing there
    // is looked at.
    std::function<std::optional<FileUrl>(const SetDocument& document, bool folderAnswers)> chooseElsewhere;
    // What a document said while its change was saved for a quit that goes on (where another
    // version made it keep the change): said again at the next start, as the window goes.
    std::function<void(const SetDocument::Notice& notice)> sayAtNextStart;
    // How long the saves tried first may take before their folder counts as not answering.
    double answerSeconds = SetFileKeeper::answerSeconds;

    // A modal message box, the window's save dialog (`FileChooser`) starting in the set's folder
    // (the home folder for a folder that does not answer), and `KeptChanges::record`.
    static Setup standard();
};

// True when `documents` may close now: none of them holds a change after its save was tried,
// or a termination ended the wait. Otherwise asks about the first that does ("Your changes to
// “Friday” could not be saved", why, and the two ways on) and returns false: "Keep Open" ends
// there; "Save Elsewhere…" writes the set where the user chose (beside the main thread) and runs
// `goOn` once it is written, or shows why not in the set's save alert. A call made while another
// waits for its saves or its answer returns false at once.
bool mayLeave(const std::vector<SetDocument*>& documents, Leaving leaving, const Setup& setup, std::function<void()> goOn);

}  // namespace UnsavedChanges
