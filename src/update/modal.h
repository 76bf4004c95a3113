#pragma once
// Modal dialogs of the update windows go through RunModal, so that the
// program can route them through its own dialog runner (and tests answer
// them) without this library depending on the shell.

#include <functional>

class QDialog;

namespace pm {

using TModalRunner = std::function<bool(QDialog& dialog)>;
// Installed by the shell at start-up; an empty runner shows the dialog itself.
void SetUpdateModalRunner(TModalRunner runner);
// True when the dialog was accepted.
bool RunModal(QDialog& dialog);

} // namespace pm
