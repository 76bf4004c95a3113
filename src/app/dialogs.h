#pragma once
// Modal dialogs moved to the shared routines (app/util), where the windows of
// every subsystem reach them.
#include "app/util/dialogs.h"
