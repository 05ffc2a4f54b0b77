#include "app/shell/SetLibraryInterface.h"

// The interface has no code of its own; this source gives its signals their meta-object.
