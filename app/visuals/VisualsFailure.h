#pragma once

#include <stdexcept>
#include <string>

// A failure of the visuals' OpenGL work that ends the shown visual: no context of the needed
// version, a shader that does not build (with the driver's log), an object the driver refuses.
// `what()` is the sentence the user reads (UTF-8).
class VisualsFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
