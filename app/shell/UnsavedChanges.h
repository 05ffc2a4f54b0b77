#pragma once

#include "config/FileUrl.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class SetDocument;

// Before the application quits on the user's word (a quit request, the last window closed, a
// logout that may ask), the open sets whose change cannot be saved (their file refused the
// write, or another version is there and theirs could not be kept beside it) are asked about:
// such a change is never dropped unasked. The user keeps Ravelmint open, or saves the set
// elsewhere, after which the quit goes on by itself. A termination signal never asks: the
// documents keep the change in the next place that can hold it as they close. Main thread.
namespace UnsavedChanges {

enum class Answer { keepOpen, saveElsewhere };

struct Setup {
    // Asks the question (title, message) modally.
    std::function<Answer(const QString& title, const QString& message)> ask;
    // Where the set is saved instead (the user agreed to replace what is there); none when
    // cancelled.
    std::function<std::optional<FileUrl>(const SetDocument& document)> chooseElsewhere;
    // Quits again, once the set is written elsewhere.
    std::function<void()> quit;

    // A modal message box, the window's save dialog (`FileChooser`) starting in the set's
    // folder, and `QCoreApplication::quit`.
    static Setup standard();
};

// True when the quit may go on: none of `documents` holds a change that cannot be saved.
// Otherwise asks about the first that does ("Your changes to “Friday” could not be saved", why,
// and the two ways on) and returns false: "Keep Open" ends there; "Save Elsewhere…" writes the
// set where the user chose (beside the main thread) and quits again once it is written, or
// shows why not in the set's save alert.
bool mayQuit(const std::vector<SetDocument*>& documents, const Setup& setup);

}  // namespace UnsavedChanges
