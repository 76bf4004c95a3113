/*
 * A modal dialog lists the filing attempts for one report in a four-column grid, and the selected
 * attempt's full outcome text shows in the read-only pane below. ShowAttempts stores the attempts
 * in attempts_ before it fills the rows, because the currentCellChanged handler looks up the
 * selected row's text there.
 */
#include "app/filinghistoryform.h"

#include "components/formatting.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pm {

namespace {

QString When(TDateTime t)
{
    // A zero or negative time means it was never set, and shows as an empty cell.
    return t > 0 ? FormatDateTime("mm/dd/yyyy h:nn AM/PM", t) : QString();
}

} // namespace

TFilingHistoryForm::TFilingHistoryForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("FilingHistoryForm");
    setWindowTitle("Filing History");
    setModal(true);
    auto* v = new QVBoxLayout(this);
    Caption = new QLabel(this);
    Caption->setObjectName("Caption");
    v->addWidget(Caption);
    Grid = new QTableWidget(0, 4, this);
    Grid->setObjectName("Grid");
    Grid->setHorizontalHeaderLabels({"Started", "Ended", "Outcome", "The department said"});
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(Grid, 2);
    Words = new QPlainTextEdit(this);
    Words->setObjectName("Words");
    Words->setReadOnly(true);
    v->addWidget(Words, 1);
    auto* buttons = new QHBoxLayout;
    auto* close = new QPushButton("Close", this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addStretch(1);
    buttons->addWidget(close);
    v->addLayout(buttons);
    connect(Grid, &QTableWidget::currentCellChanged, this, [this](int row) {
        // The row is -1 when no cell is current, and the range check then leaves the pane empty.
        Words->setPlainText(row >= 0 && size_t(row) < attempts_.size() ? attempts_[size_t(row)].outcomeText : QString());
    });
    resize(640, 340);
}

void TFilingHistoryForm::ShowAttempts(const QString& reportName, const std::vector<TFilingAttempt>& attempts)
{
    attempts_ = attempts;
    Caption->setText(attempts.empty() ? reportName + ": no attempt to file it was made on this computer."
                                      : reportName + QStringLiteral(": %1 attempt(s) to file it, the newest first.")
                                                         .arg(attempts.size()));
    Grid->clearContents();
    Grid->setRowCount(int(attempts.size()));
    for (size_t i = 0; i < attempts.size(); ++i) {
        const TFilingAttempt& a = attempts[i];
        const int row = int(i);
        Grid->setItem(row, 0, new QTableWidgetItem(When(a.startedOn)));
        // An attempt with no end time is shown as not ended rather than as a blank.
        Grid->setItem(row, 1, new QTableWidgetItem(a.endedOn > 0 ? When(a.endedOn) : QStringLiteral("(did not end)")));
        auto* outcome = new QTableWidgetItem(FilingResultName(a.result));
        // Unconfirmed sends and refusals are shown in dark red so they stand out from successful
        // filings.
        if (a.result == TFilingResult::SentUnconfirmed || a.result == TFilingResult::Refused)
            outcome->setForeground(Qt::darkRed);
        Grid->setItem(row, 2, outcome);
        // Line breaks become " / " so each reply fits in one grid line; the full outcome text is
        // in the pane below.
        Grid->setItem(row, 3, new QTableWidgetItem(QString(a.serverTexts).replace('\n', QStringLiteral(" / "))));
    }
    Grid->resizeColumnsToContents();
    Grid->horizontalHeader()->setStretchLastSection(true);
    // Selecting the first row, the newest attempt, fires currentCellChanged and so fills the pane.
    // With no rows, the pane is cleared here instead.
    if (!attempts.empty())
        Grid->setCurrentCell(0, 0);
    else
        Words->clear();
}

} // namespace pm
