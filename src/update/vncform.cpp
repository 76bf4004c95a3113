/*
 * Builds the consent dialog for remote support and runs the connect and disconnect actions.
 * ExplanatoryPicture paints a two-monitor diagram with DrawMonitor. RemoteSupportNotice decides
 * whether Connect may be pressed, and ConnectRemoteSupport shows the dialog modally, fetches and
 * configures the server when it is missing, then connects and reports once through
 * TRemoteSupport::Finished.
 */
#include "update/vncform.h"

#include "base/msgbox.h"

#include "base/utils.h"
#include "update/downloadform.h"
#include "update/modal.h"
#include "update/remotesupport.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace pm {

namespace {

// r is the bezel. The screen is inset 6 pixels on each side, a 16×8 neck and a 48×5 foot hang
// below, and the caption band reaches 20 pixels past each side.
void DrawMonitor(QPainter& p, const QRect& r, const QColor& screen, const QString& caption)
{
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(QColor(225, 225, 225));
    p.drawRoundedRect(r, 4, 4);
    p.setBrush(screen);
    p.drawRect(r.adjusted(6, 6, -6, -6));
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(QRect(r.center().x() - 8, r.bottom() + 1, 16, 8));
    p.drawRect(QRect(r.center().x() - 24, r.bottom() + 9, 48, 5));
    p.setPen(Qt::black);
    p.drawText(QRect(r.left() - 20, r.bottom() + 16, r.width() + 40, 18), Qt::AlignCenter, caption);
}

} // namespace

QPixmap TVNCForm::ExplanatoryPicture()
{
    // Both monitors are 100×72 at y 14, so the arrow at y 50 meets their middle (14 + 36); it runs
    // from x 132 to the head's tip at 230, across the 120-to-240 gap.
    QPixmap pixmap(360, 130);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = p.font();
    f.setPixelSize(12);
    p.setFont(f);
    const QRect mine(20, 14, 100, 72);
    const QRect theirs(240, 14, 100, 72);
    DrawMonitor(p, mine, QColor(70, 120, 190), "This computer");
    DrawMonitor(p, theirs, QColor(70, 150, 90), "QUARN Support");
    // The same picture on the support desk's screen.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 120, 190));
    // An inset rectangle in this computer's screen colour shows its picture appearing on the
    // support desk's monitor.
    p.drawRect(theirs.adjusted(22, 18, -22, -18));
    // The connection goes out from this computer.
    p.setPen(QPen(QColor(200, 60, 40), 3));
    p.drawLine(132, 50, 222, 50);
    QPainterPath head;
    // The head's tip is at x 230 and its base at x 218, from y 43 to 57, so the line ending at 222
    // is hidden under the head.
    head.moveTo(230, 50);
    head.lineTo(218, 43);
    head.lineTo(218, 57);
    head.closeSubpath();
    p.fillPath(head, QColor(200, 60, 40));
    p.setPen(Qt::black);
    p.drawText(QRect(124, 26, 112, 18), Qt::AlignCenter, "your screen");
    return pixmap;
}

TVNCForm::TVNCForm(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setObjectName("VNCForm");
    setWindowTitle("QUARN Technical Support");
    setModal(true);
    auto* v = new QVBoxLayout(this);
    Picture = new QLabel(this);
    Picture->setObjectName("Picture");
    Picture->setPixmap(ExplanatoryPicture());
    // The extra 4 pixels leave room for the styled frame around the picture.
    Picture->setMinimumSize(Picture->pixmap().size() + QSize(4, 4));
    Picture->setAlignment(Qt::AlignCenter);
    Picture->setFrameShape(QFrame::StyledPanel);
    InfoLabel = new QLabel(
        "A QUARN support technician can see your screen and work with you on it.\n\n"
        "Press Connect only when the technician has asked you to. The connection ends when "
        "you choose Help, \"Disconnect Remote Support\".",
        this);
    InfoLabel->setObjectName("InfoLabel");
    InfoLabel->setWordWrap(true);
    NoticeLabel = new QLabel(this);
    NoticeLabel->setObjectName("NoticeLabel");
    NoticeLabel->setWordWrap(true);
    NoticeLabel->setStyleSheet("QLabel { color: #a02000; }");
    // The text can be selected so that the install command can be copied from it.
    NoticeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    NoticeLabel->hide();
    auto* buttons = new QHBoxLayout;
    ConnectBtn = new QPushButton("Connect", this);
    ConnectBtn->setObjectName("ConnectBtn");
    ConnectBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    connect(ConnectBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch(1);
    buttons->addWidget(ConnectBtn);
    buttons->addWidget(CancelBtn);
    v->addWidget(Picture);
    v->addWidget(InfoLabel);
    v->addWidget(NoticeLabel);
    v->addLayout(buttons);
    // The fixed width lets the word-wrapped labels take their height from the layout.
    setFixedWidth(400);
}

void TVNCForm::SetNotice(const QString& text)
{
    NoticeLabel->setText(text);
    // Empty text hides the notice and enables Connect; adjustSize then fits the dialog's height to
    // whatever is visible.
    NoticeLabel->setVisible(!text.isEmpty());
    ConnectBtn->setEnabled(text.isEmpty());
    adjustSize();
}

QString RemoteSupportNotice(const TRemoteSupport& support)
{
    // A session problem outranks a missing server program.
    const QString problem = TRemoteSupport::SessionProblem();
    if (!problem.isEmpty())
        return problem;
    // A missing server blocks only when there is no download address, because otherwise Connect
    // fetches it.
    if (!support.RemoteSupportInstalled() && TRemoteSupport::DownloadAddress().isEmpty())
        return QStringLiteral("Remote support needs the program x11vnc, which is not installed on this computer.\r\n"
                              "Install the package \"%1\" (for example: sudo apt install %1) and try again.")
            .arg(kRemoteSupportPackage);
    return QString();
}

void ConnectRemoteSupport(QPointer<TVNCForm>& form, TRemoteSupport& support, QWidget* parent)
{
    // The form is kept between uses; the QPointer turns null if it is deleted, and then a new form
    // is made.
    if (!form)
        form = new TVNCForm(parent);
    form->SetNotice(RemoteSupportNotice(support));
    // Nothing happens on Cancel, and a dialog accepted while Connect is disabled starts nothing
    // either.
    if (!RunModal(*form) || !form->ConnectBtn->isEnabled())
        return;
    if (!support.RemoteSupportInstalled()) {
        // The archive is unpacked next to the program; a failed download is
        // not reported here, and the steps below go on.
        const QString archive = QDir(support.ProgramFolder).filePath("rs.zip");
        // Configuration runs only after a successful download, and only when it has not been done
        // before.
        if (DownloadFile(TRemoteSupport::DownloadAddress(), archive, "Downloading Remote Support Software...")
            && !support.RemoteSupportConfigured())
            support.ConfigureRemoteSupport();
    }
    // How it went is told in a box once the server's log says so (at most
    // ConnectWaitMs after the connection was asked for), or at once when
    // there is no x11vnc to run.
    QObject::connect(&support, &TRemoteSupport::Finished, &support,
                     [](bool connected, const QString& text) { connected ? ShowMessage(text) : ShowWarning(text); },
                     Qt::SingleShotConnection);
    // The single-shot handler is attached before this call, because Finished can arrive at once
    // when there is no server program to run.
    support.Connect(TRemoteSupport::SupportHost());
}

void DisconnectRemoteSupport(TRemoteSupport& support)
{
    // Any message about the stop is left to TRemoteSupport itself.
    support.Disconnect();
}

} // namespace pm
