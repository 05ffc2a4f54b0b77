#pragma once

#include "config/FileUrl.h"

#include <string>

// The build identity of an engine executable: the application compares the identity a
// running engine reports in its hello reply with that of the engine file it would launch,
// and replaces a running engine of another build.
namespace EngineBuild {

// The file's modification time as seconds since 2001-01-01 00:00:00 UTC, written as the
// shortest decimal text that reads back as the same double, always with a fraction
// ("787000000.0", "787000000.25"). The same unchanged file gives the same text; touching it
// changes the text. Throws Files::Failure when the file's attributes cannot be read.
std::string identity(const FileUrl& executable);

}  // namespace EngineBuild
