#pragma once
// "Filing History": every attempt to file one report, newest first, with how
// it ended and what the department said. Opened from the report list.

#include "session/filinghistory.h"

#include <QDialog>

#include <vector>

class QLabel;
class QPlainTextEdit;
class QTableWidget;

namespace pm {

class TFilingHistoryForm : public QDialog {
public:
    explicit TFilingHistoryForm(QWidget* parent = nullptr);

    // Shows the attempts of the report of the period given.
    void ShowAttempts(const QString& reportName, const std::vector<TFilingAttempt>& attempts);

    QLabel* Caption;
    QTableWidget* Grid;
    QPlainTextEdit* Words;   // what the user was told at the end of the attempt chosen

private:
    std::vector<TFilingAttempt> attempts_;
};

} // namespace pm
