#pragma once
// The program's application object. An error that no handler caught (a
// database that refused a write, say) ends only the action it interrupted:
// it is shown in an error box and the program goes on, as the default
// handler of the Windows program did.

#include <QApplication>

namespace pm {

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace pm
