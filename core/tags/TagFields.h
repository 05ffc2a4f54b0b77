#pragma once

#include <map>
#include <string>

// The raw tag fields of one audio file: upper-case field name to text. Each name holds the
// first value found for it in file order; what the fields mean is decided elsewhere.
using TagFields = std::map<std::string, std::string>;
