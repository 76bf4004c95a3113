#pragma once
// The real message box of the windowed program: a QMessageBox with the
// kind's icon, the fixed button set and the preselected button. The
// application installs it at start (SetMessageBoxShower).

#include "base/msgbox.h"

namespace pm {

int ShowQtMessageBox(const TMessageBoxCall& call);

} // namespace pm
