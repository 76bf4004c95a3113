#pragma once
// Memos that run past their box in print: the lines a word-wrapped memo
// prints, and the sheets that carry what its box does not hold.

#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace pm {

class TDFEngine;
class TDFField;
class TDFPage;

// The lines a word-wrapped memo prints: wrapped at the form's own scale, a
// little inside its box, so that every printer and PDF breaks them alike;
// and how many of them its box holds whole. Printing draws that many; the
// rest continue on sheets of their own.
QStringList PrintedMemoLines(const TDFField& field);
int PrintedMemoCapacity(const TDFField& field);

// What a print holds beyond the form's pages: a word-wrapped memo whose text
// runs past its box continues on sheets of their own right after its page,
// titled by the field ("Explanation (continued)"), so that nothing typed is
// lost on paper or in a PDF. The sheets are made when this is built and live
// as long as it does. Form printing (TDFFormPrinter::PrintRange) prints them
// by itself.
class TDFContinuations {
public:
    explicit TDFContinuations(const TDFEngine& engine);
    ~TDFContinuations();
    TDFContinuations(const TDFContinuations&) = delete;
    TDFContinuations& operator=(const TDFContinuations&) = delete;
    // The sheets that follow the page (0-based), in order; none for most.
    std::vector<TDFPage*> After(int pageIndex) const;

private:
    std::unique_ptr<TDFEngine> sheets_;
    std::vector<std::pair<int, TDFPage*>> after_;
};

} // namespace pm
