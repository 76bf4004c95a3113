#include "update/modal.h"

#include <QDialog>

namespace pm {

namespace {
TModalRunner& Runner()
{
    static TModalRunner runner;
    return runner;
}
} // namespace

void SetUpdateModalRunner(TModalRunner runner)
{
    Runner() = std::move(runner);
}

bool RunModal(QDialog& dialog)
{
    if (Runner())
        return Runner()(dialog);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace pm
