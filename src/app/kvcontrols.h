#pragma once
// The focus-colour controls moved to the shared routines (app/util), where the
// windows of every subsystem reach them.
#include "app/util/kvcontrols.h"
