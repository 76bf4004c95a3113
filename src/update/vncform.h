#pragma once
// "QUARN Technical Support": the window that asks before the support staff
// may see the screen, and the two Help menu actions around it.

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

namespace pm {

class TRemoteSupport;

class TVNCForm : public QDialog {
    Q_OBJECT
public:
    explicit TVNCForm(QWidget* parent = nullptr);

    // Says why remote support cannot start here (a Wayland session, or
    // x11vnc missing with nowhere to download it from) and disables
    // "Connect"; empty: all is well.
    void SetNotice(const QString& text);

    QLabel* Picture;
    QLabel* InfoLabel;
    QLabel* NoticeLabel;
    QPushButton* ConnectBtn;
    QPushButton* CancelBtn;

    // The explanatory picture: this computer, the arrow out, the support desk.
    static QPixmap ExplanatoryPicture();
};

// What keeps remote support from starting in this session, or empty.
QString RemoteSupportNotice(const TRemoteSupport& support);

// "Connect to QUARN Support...": the window (made on first use and kept in
// form); on "Connect", x11vnc is fetched when it is missing and a download
// address is set, then started and connected to the support host.
void ConnectRemoteSupport(QPointer<TVNCForm>& form, TRemoteSupport& support, QWidget* parent = nullptr);
// "Disconnect Remote Support": stops x11vnc when it runs; silent otherwise.
void DisconnectRemoteSupport(TRemoteSupport& support);

} // namespace pm
