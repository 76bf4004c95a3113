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

// Where a schedule's page header puts its rules and blocks.
struct THeaderBlocks {
    int FirstRule, FileNumberLeft, SecondRule, QuarterLeft, ThirdRule;
};

// What a printed column's total shows.
enum class TTotal {
    None,
    Players,   // the data module's TotPlayers
    Sum,       // the sum of the printed rows
    Header     // a column of the report header
};

// One printed column: its caption, its detail value and its total.
struct TColumnShape {
    const char* Caption;
    int Left, Width;
    Qt::Alignment CaptionAlign, ValueAlign;
    const char* Field;          // of the detail dataset
    const char* Mask;           // empty: the field's display format
    TTotal Total;
    const char* TotalSource;    // the header column of a Header total
    const char* TotalMask;
};

// One printed schedule, whole: page, header blocks, columns and totals.
struct TScheduleShape {
    const char* Letter;         // "Schedule A"
    const char* Title;          // the title band's title and the job's name
    int BandWidth;
    QPageLayout::Orientation Orientation;
    THeaderBlocks Blocks;
    int ColumnHeaderHeight;
    TDataSet TData::*DataSet;
    bool SessionsLine;          // "Total Number of Sessions Played = "
    std::vector<TColumnShape> Columns;
};

class TPrtScheduleForm : public TBandReport {
public:
    TData& Data() const { return data_; }

protected:
    TPrtScheduleForm(TData& data, const TScheduleShape& shape);

private:
    void BuildHeaderBand(TBand& band, bool title, const TScheduleShape& shape);
    void Build(const TScheduleShape& shape);
    // A field of the detail dataset through a mask.
    std::function<QString()> DetailText(const QString& field, const QString& mask = QString()) const;
    // A field of the report header through a mask.
    std::function<QString()> HeaderText(const QString& field, const QString& mask) const;
    // Running sum of a detail field over the printed rows, shown through a mask.
    std::function<QString()> SumText(const QString& field, const QString& mask);
    void AddTotal(int left, int width, std::function<QString()> value, const QString& name = QString());
    void SetDetailSet(TDataSet& ds);

    TData& data_;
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
