/*
 * Defines the destructor of the abstract duplicates question out of line.
 */
#include "app/shell/LibraryPendingAdd.h"

LibraryPendingAdd::~LibraryPendingAdd() = default;
