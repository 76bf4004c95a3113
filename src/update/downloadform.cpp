/*
 * Downloads one address to a local file behind a progress window, holding the caller in a local
 * event loop until the transfer reports Finished or the Abort button is pressed. DownloadRequest
 * fills in the request fields, Execute starts the transfer and waits for it, and HttpWork turns
 * Progress into the bar's value. After the loop ends, a failed or aborted download's file is
 * deleted, and a zip archive is unpacked into its own folder and then removed. DownloadFile makes
 * a form for the one call, with the time-out that tests may lower.
 */
#include "update/downloadform.h"

#include "update/updatefile.h"
#include "update/zipextract.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace pm {

namespace {
// One value for the process, set by SetDownloadTimeoutForTesting and read by each DownloadFile
// call.
int& DownloadTimeout()
{
    static int ms = 15000;
    return ms;
}
} // namespace

void SetDownloadTimeoutForTesting(int ms)
{
    DownloadTimeout() = ms;
}

TTransferRequest DownloadRequest(const QString& address, const QString& localFile)
{
    TTransferRequest r;
    r.url = address;
    r.localFile = localFile;
    r.agent = kDownloadAgent;
    r.headers << "Content-Type: text/html" << "Accept: text/html, */*" << "Proxy-Connection: Keep-Alive";
    r.cookies = true;
    // Up to five redirections are followed; cookies set on the way are sent again to the next hop.
    r.maxRedirects = 5;
    return r;
}

TDownloadForm::TDownloadForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName("DownloadForm");
    setWindowTitle("File Download");
    auto* v = new QVBoxLayout(this);
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName("StatusLabel");
    StatusLabel->setWordWrap(true);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedHeight(16);
    AbortBtn = new QPushButton("Abort", this);
    AbortBtn->setObjectName("AbortBtn");
    connect(AbortBtn, &QPushButton::clicked, this, &TDownloadForm::AbortBtnClick);
    v->addWidget(StatusLabel);
    v->addWidget(ProgressBar);
    v->addWidget(AbortBtn, 0, Qt::AlignHCenter);
    // The fixed size gives Execute a known width and height for centring.
    setFixedSize(340, 110);
    connect(&Http, &TCurlTransfer::Progress, this, &TDownloadForm::HttpWork);
}

void TDownloadForm::HttpWork(qint64 received, qint64 total)
{
    // HttpWorkBegin: the length is known; the window shows from now on.
    if (!isVisible())
        show();
    // An unknown length (0) leaves the bar as it was. 250000 of 1000000 bytes gives 250; qBound
    // keeps a body longer than announced at 1000.
    if (total > 0) {
        ProgressBar->setRange(0, 1000);
        ProgressBar->setValue(int(qBound(qint64(0), received * 1000 / total, qint64(1000))));
    }
}

void TDownloadForm::AbortBtnClick()
{
    // Ignored when no transfer runs, such as Esc after the download ends.
    if (!running_)
        return;
    aborted_ = true;
    Http.Abort();
}

// Overridden so the dialog does not just close while Execute is still waiting.
void TDownloadForm::reject()
{
    // Esc and the close box abort as the button does.
    AbortBtnClick();
}

bool TDownloadForm::Execute(const QString& address, const QString& localFile, const QString& statusText)
{
    error_.clear();
    aborted_ = false;
    StatusLabel->setText(statusText.isEmpty() ? "Downloading " + address + "..." : statusText);
    ProgressBar->setRange(0, 1000);
    ProgressBar->setValue(0);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    TTransferRequest request = DownloadRequest(address, localFile);
    // The form's TimeoutMs replaces the request's default.
    request.timeoutMs = TimeoutMs;
    // A refused Start sends no Finished, so the loop is never entered.
    if (!Http.Start(request)) {
        error_ = Http.ErrorText();
        return false;
    }
    running_ = true;
    bool ok = false;
    bool finished = false;
    QEventLoop loop;
    // The lambdas capture locals by reference; both connections are removed before those locals go
    // out of scope.
    const auto connection = connect(&Http, &TCurlTransfer::Finished, &loop, [&](bool success, const QString& error) {
        ok = success;
        error_ = error;
        finished = true;
        loop.quit();
    });
    // Abort stops the transfer without a completion: the loop ends here.
    const auto abortConnection = connect(AbortBtn, &QPushButton::clicked, &loop, [&] { if (aborted_) loop.quit(); });
    if (!finished)
        loop.exec();
    disconnect(connection);
    disconnect(abortConnection);
    running_ = false;
    if (aborted_) {
        error_ = QStringLiteral("Aborted");
        QFile::remove(localFile);
        hide();
        return false;
    }
    if (!ok) {
        QFile::remove(localFile);
        hide();
        return false;
    }
    // Checked only after success. The archive is removed whether unpacking works or not, and
    // processEvents keeps the window painted meanwhile.
    if (IsZipArchive(localFile)) {
        StatusLabel->setText("Unzipping..");
        QCoreApplication::processEvents();
        TZipExtractor zip;
        zip.OnItem = [](const QString&, int, int) { QCoreApplication::processEvents(); };
        ok = zip.Extract(localFile, QFileInfo(localFile).absolutePath());
        if (!ok)
            error_ = zip.Error();
        QFile::remove(localFile);
    }
    hide();
    return ok;
}

bool DownloadFile(const QString& address, const QString& localFile, const QString& statusText, QString* error)
{
    // A local form: its window is destroyed when the call returns.
    TDownloadForm form;
    form.TimeoutMs = DownloadTimeout();
    const bool ok = form.Execute(address, localFile, statusText);
    if (error)
        *error = form.Error();
    return ok;
}

} // namespace pm
