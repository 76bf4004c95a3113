#pragma once
// "File Download": fetches one file (http, https or ftp) with a progress bar
// and an abort button; a ".ZIP" that arrived whole is unpacked into its own
// folder and deleted. A failed or aborted transfer leaves no file behind.

#include "update/curltransfer.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace pm {

inline const QString kDownloadAgent = QStringLiteral("Mozilla/3.0 (compatible; QUARN)");

// The request of DownloadFile. The proxy comes from the usual environment
// variables (http_proxy, https_proxy, no_proxy), as libcurl reads them.
TTransferRequest DownloadRequest(const QString& address, const QString& localFile);

class TDownloadForm : public QDialog {
    Q_OBJECT
public:
    explicit TDownloadForm(QWidget* parent = nullptr);

    // The whole download; true when the file arrived (and, for an archive,
    // was unpacked). Error() says why not.
    bool Execute(const QString& address, const QString& localFile, const QString& statusText);
    QString Error() const { return error_; }

    QLabel* StatusLabel;
    QProgressBar* ProgressBar;
    QPushButton* AbortBtn;
    TCurlTransfer Http;
    int TimeoutMs = 15000;

    void AbortBtnClick();
    void reject() override;

private:
    void HttpWork(qint64 received, qint64 total);
    QString error_;
    bool aborted_ = false;
    bool running_ = false;
};

// DownloadFile: address, local file name, status text (empty: "Downloading "
// + address + "..."). The window is made for the call and goes with it.
bool DownloadFile(const QString& address, const QString& localFile, const QString& statusText = QString(),
                  QString* error = nullptr);

// Tests shorten the time-out of DownloadFile.
void SetDownloadTimeoutForTesting(int ms);

} // namespace pm
