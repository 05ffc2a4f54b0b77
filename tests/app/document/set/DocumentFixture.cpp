// Gives the fixture's QObject helpers their meta-object code.
#include "DocumentFixture.h"
