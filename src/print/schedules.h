#pragma once
// The printed Schedules A (old portrait and new landscape layout), C and D
// of the quarterly report, marked "Form QF-7": banded reports over the open
// report's schedule datasets and the totals of the data module.

#include "components/currency.h"
#include "print/bandreport.h"

#include <memory>
#include <vector>

namespace pm {

class TData;

class TPrtScheduleForm : public TBandReport {
public:
    TData& Data() const { return data_; }

protected:
    struct HeaderBlocks {
        int FirstRule, FileNumberLeft, SecondRule, QuarterLeft, ThirdRule;
    };
    TPrtScheduleForm(TData& data, const QString& letter, const QString& title, int bandWidth,
                     QPageLayout::Orientation orientation, HeaderBlocks blocks);

    // Column header caption and detail value of one column.
    void AddColumn(const QString& caption, int left, int width, Qt::Alignment align, std::function<QString()> value);
    // A field of the detail dataset through a mask.
    std::function<QString()> DetailText(const QString& field, const QString& mask = QString()) const;
    // A field of the report header through a mask.
    std::function<QString()> HeaderText(const QString& field, const QString& mask) const;
    // Running sum of a detail field over the printed rows, shown through a mask.
    std::function<QString()> SumText(const QString& field, const QString& mask);
    void AddTotal(int left, int width, std::function<QString()> value, const QString& name = QString());

    TDataSet& DetailSet() const { return *detail_; }
    void SetDetailSet(TDataSet& ds);

    TData& data_;

private:
    void BuildHeaderBand(TBand& band, bool title, const QString& letter, const QString& titleText, HeaderBlocks b);

    TDataSet* detail_ = nullptr;
    std::vector<std::pair<QString, Currency>> sums_;
};

// Schedule A for reports before 09/30/2010 (portrait, whole dollars).
class TPrtScheduleAForm : public TPrtScheduleForm {
public:
    explicit TPrtScheduleAForm(TData& data);
};

// Schedule A for reports from 09/30/2010 on (landscape).
class TPrtScheduleANewForm : public TPrtScheduleForm {
public:
    explicit TPrtScheduleANewForm(TData& data);
};

class TPrtScheduleCForm : public TPrtScheduleForm {
public:
    explicit TPrtScheduleCForm(TData& data);
};

class TPrtScheduleDForm : public TPrtScheduleForm {
public:
    explicit TPrtScheduleDForm(TData& data);
};

// The schedules a report prints after its form pages, in order: the old
// Schedule A alone for the old layout; the new Schedule A, C and D otherwise.
std::vector<std::unique_ptr<TPrtScheduleForm>> SchedulesFor(TData& data, bool newLayout);

} // namespace pm
