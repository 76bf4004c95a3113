#pragma once
// The house style of the quarterly report pages: a builder that lays out a
// Letter page top to bottom (title block, shaded part headings, numbered
// amount lines with their amount column, labelled boxes) on a form tree.

#include "forms/dfengine.h"

#include <QString>

namespace pm::formdefs {

// Page geometry in form pixels (96 per inch). Everything stays inside half
// an inch of the paper's edge.
constexpr int kPageWidth = 816;
constexpr int kPageHeight = 1056;
constexpr int kLeft = 48;
constexpr int kRight = 768;
constexpr int kTop = 48;
constexpr int kBottom = 1008;

// The amount column at the right of every numbered line: a small cell with
// the line number, then the amount.
constexpr int kNumCellLeft = 594;
constexpr int kAmountLeft = 622;
constexpr int kRowHeight = 24;
// Where a line's texts and fields sit inside the row.
constexpr int kTextDrop = 5;
constexpr int kFieldDrop = 5;

// Colours (the low byte is red).
constexpr TColor kBlack = 0x000000;
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kShade = 0xE6E6E6;    // part headings, total cells
constexpr TColor kRule = 0xA0A0A0;     // ruling between lines
constexpr TColor kCaption = 0x404040;  // small captions of boxes

// How a line's amount is filled in.
enum TLineKind {
    lkTyped,      // the bookkeeper types it
    lkSchedule,   // written by the report window from a schedule total; read-only
    lkComputed,   // has an expression; read-only by itself
    lkTotal       // computed and shown in bold on a shaded cell
};

// Money: two decimals with thousands separators, negatives in parentheses.
inline const char* kMoneyFormat = "#,##0.00;(#,##0.00)";
// Room for the largest amount an entry takes as the page shows it,
// "(999,999,999.99)", so that a shown amount reopens whole; the entry itself
// refuses anything larger (kLargestAmount).
constexpr int kMoneyMaxLength = 16;

class TFormBuilder {
public:
    // formNumber: "QF-7" and the like; revision: "Rev. 09/2016".
    TFormBuilder(TDFEngine& engine, const QString& formNumber, const QString& revision);

    // Starts the next page (the first one reuses the page NewForm made):
    // names it, writes its footer ("Form QF-7 (Rev. ...)", footerRight) and
    // puts the cursor at the top margin.
    TDFPage* NewPage(const QString& pageName, const QString& footerRight);
    TDFPage* Page() const { return FPage; }
    int Y = kTop;

    // The title block: state and department at the left, the title in the
    // middle, the form number at the right, a heavy rule below.
    void TitleBlock(const QString& title, const QString& subtitle);
    // A black "Part I" tab followed by a shaded bar with the heading.
    void Heading(const QString& part, const QString& title);
    // A line of small explanatory text across the page (may wrap to lines).
    void Note(const QString& text, int lines = 1, bool italic = false);
    void Gap(int pixels) { Y += pixels; }

    // One numbered amount line. link: the QuarterlyReports column; empty for
    // the same as name, "-" for none.
    TDFField* Amount(const QString& number, const QString& name, const QString& label, TLineKind kind,
                     const QString& expression = QString(), const QString& link = QString());
    // A numbered amount line whose label is followed by a description box
    // (for "Other deposits", "Other debits" and the like).
    TDFField* DescribedAmount(const QString& number, const QString& label, int labelWidth,
                              const QString& descName, int descLength, const QString& amountName,
                              const QString& descHint);

    // Low-level pieces.
    TDFText* Text(int left, int top, int width, int height, const QString& text, int fontHeight = -12,
                  TFontStyles style = 0, TdfAlignment alignment = dfLeft, TColor color = kBlack);
    TDFFrame* Box(int left, int top, int width, int height, TColor pen, TColor fill, int penWidth = 1,
                  bool filled = true);
    TDFLine* Rule(int x1, int y1, int x2, int y2, TColor color = kRule, int width = 1);
    // A field; link "-" for none, empty for the field's own name.
    TDFField* Field(const QString& name, TdfFieldformat format, int left, int top, int width, int height,
                    bool active, const QString& link = QString());
    TDFField* Money(const QString& name, int left, int top, int width, TLineKind kind,
                    const QString& expression = QString(), const QString& link = QString());
    // A ruled box with a small caption at its top left, the field under it.
    TDFField* CaptionBox(const QString& caption, const QString& name, TdfFieldformat format, int left,
                         int top, int width, int height, bool active, int maxLength,
                         const QString& link = QString());

    // Next tab position of an active field.
    int NextTab() { return FTab++; }

private:
    TDFEngine& FEngine;
    TDFPage* FPage = nullptr;
    QString FFormNumber, FRevision;
    int FPages = 0;
    int FTab = 0;
};

} // namespace pm::formdefs
