/*
 * Routes every event dispatch through a try block, so an EDatabaseError or other std::exception
 * escaping a handler is shown by ShowError and the event is reported unhandled instead of ending
 * the program.
 */
#include "app/application.h"

#include "base/msgbox.h"
#include "data/dataset.h"

namespace pm {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const EDatabaseError& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    ShowError(message);
    return false;
}

} // namespace pm
