/*
 * Lays out form pages on a TDFEngine in a fixed house style. The constructor starts a new form and
 * sets the shared templates. NewPage must run before anything is drawn, because every drawing call
 * adds its object to the current page, which is null until then. The composite pieces (title
 * block, heading, note, amount lines) draw at the cursor Y and move it down. The low-level pieces
 * take absolute coordinates and leave Y alone. Active fields take tab positions from a counter
 * that restarts on each page.
 */
#include "formbuilder.h"

namespace pm::formdefs {

namespace {

// Asks the form for its template object of class T by T's StaticClass. The cast is unchecked, so T
// must be the class the template is looked up by.
template <class T>
T* TemplateOf(TDFForm* form)
{
    return static_cast<T*>(form->Template(&T::StaticClass));
}

} // namespace

TFormBuilder::TFormBuilder(TDFEngine& engine, const QString& formNumber, const QString& revision)
    : FEngine(engine), FFormNumber(formNumber), FRevision(revision)
{
    // NewForm must run first: Form() returns the form it made, and every template set below
    // belongs to that form.
    FEngine.NewForm();
    TDFForm* form = FEngine.Form();
    // The templates carry the look most objects share, so that each object
    // record holds only what sets it apart.
    auto* text = TemplateOf<TDFDefaultText>(form);
    text->SetAutosize(false);
    text->SetFontHeight(-12);
    auto* field = TemplateOf<TDFDefaultField>(form);
    field->SetAutosize(false);
    field->SetFontHeight(-12);
    field->SetAlignment(dfRight);
    auto* frame = TemplateOf<TDFDefaultFrame>(form);
    frame->SetPenColor(kRule);
    auto* line = TemplateOf<TDFDefaultLine>(form);
    line->SetPenColor(kRule);
    // Fields the bookkeeper types into: a pale fill, no outline.
    form->SetActiveBrushColor(0xFFF4E0);
    form->SetActivePenStyle(psClear);
}

TDFPage* TFormBuilder::NewPage(const QString& pageName, const QString& footerRight)
{
    // The first call takes page 0, the page NewForm made; every later call adds a page. FPages
    // only tells these two cases apart.
    FPage = FPages == 0 ? FEngine.Pages(0) : FEngine.AddPage();
    ++FPages;
    FPage->SetPageName(pageName);
    // The tab counter and cursor restart, so each page's active fields are numbered from 0 and its
    // content starts at the top margin.
    FTab = 0;
    Y = kTop;
    // The footer sits just above the bottom margin.
    const int footer = kBottom - 16;
    Rule(kLeft, footer - 4, kRight, footer - 4, kBlack, 1);
    Text(kLeft, footer, 300, 16, "Form " + FFormNumber + " (" + FRevision + ")", -11, fsBold);
    Text(kRight - 300, footer, 300, 16, footerRight, -11, 0, dfRight);
    return FPage;
}

// Three columns sit side by side: the department lines at 48 to 248, the centred title at 248 to
// 568, and the right-aligned form number at 568 to 768. The cursor moves 58 pixels, the 3-pixel
// rule is drawn, then 6 more, for 64 in all.
void TFormBuilder::TitleBlock(const QString& title, const QString& subtitle)
{
    Text(kLeft, Y, 200, 20, "State of Velland", -15, fsBold);
    Text(kLeft, Y + 20, 200, 16, "Department of Revenue", -12);
    Text(kLeft, Y + 36, 200, 16, "Charitable Gaming Division", -11, fsItalic);
    Text(kLeft + 200, Y + 2, 320, 26, title, -19, fsBold, dfCentered);
    Text(kLeft + 200, Y + 30, 320, 18, subtitle, -12, 0, dfCentered);
    Text(kRight - 200, Y, 200, 14, "Form", -11, 0, dfRight);
    Text(kRight - 200, Y + 12, 200, 28, FFormNumber, -24, fsBold, dfRight);
    Text(kRight - 200, Y + 40, 200, 14, FRevision, -11, 0, dfRight);
    Y += 58;
    Rule(kLeft, Y, kRight, Y, kBlack, 3);
    Y += 6;
}

void TFormBuilder::Heading(const QString& part, const QString& title)
{
    Y += 4;
    // With a part name, a 64-pixel black tab holds it in white and the shaded bar takes the rest.
    // With an empty part, the bar spans the full width.
    const int tab = part.isEmpty() ? 0 : 64;
    if (tab) {
        Box(kLeft, Y, tab, 20, kBlack, kBlack);
        Text(kLeft, Y + 3, tab, 16, part, -13, fsBold, dfCentered, kWhite);
    }
    Box(kLeft + tab, Y, kRight - kLeft - tab, 20, kBlack, kShade);
    Text(kLeft + tab + 8, Y + 3, kRight - kLeft - tab - 16, 16, title, -13, fsBold);
    Y += 20;
}

void TFormBuilder::Note(const QString& text, int lines, bool italic)
{
    // The text box is lines * 15 pixels tall. Wrapping and 15-pixel spacing are switched on only
    // for more than one line, and the cursor then moves lines * 15 + 6 (36 for two lines).
    TDFText* t = Text(kLeft + 4, Y + 3, kRight - kLeft - 8, lines * 15, text, -11, italic ? fsItalic : 0);
    if (lines > 1) {
        t->SetWordwrap(true);
        t->SetLineSpacing(15);
    }
    Y += lines * 15 + 6;
}

// Draws one row: the bold number at the left, the label up to 4 pixels before the number cell (74
// to 590), a thin rule under them, the shaded number cell (594 to 622) and the amount box (622 to
// 768). The boxes are kRowHeight + 1 tall, so consecutive rows share a one-pixel border. A total
// gets a bold label, a solid shaded amount box and a bold value. Other kinds get a clear-brushed
// box.
TDFField* TFormBuilder::Amount(const QString& number, const QString& name, const QString& label, TLineKind kind,
                               const QString& expression, const QString& link)
{
    const bool bold = kind == lkTotal;
    Text(kLeft, Y + kTextDrop, 24, 16, number, -12, fsBold);
    Text(kLeft + 26, Y + kTextDrop, kNumCellLeft - kLeft - 30, 16, label, -12, bold ? fsBold : 0);
    Rule(kLeft, Y + kRowHeight, kNumCellLeft, Y + kRowHeight);
    Box(kNumCellLeft, Y, kAmountLeft - kNumCellLeft, kRowHeight + 1, kBlack, kShade);
    Text(kNumCellLeft, Y + kTextDrop, kAmountLeft - kNumCellLeft, 16, number, -12, fsBold, dfCentered);
    Box(kAmountLeft, Y, kRight - kAmountLeft, kRowHeight + 1, kBlack, bold ? kShade : kWhite, 1, bold);
    TDFField* f = Money(name, kAmountLeft + 2, Y + kFieldDrop, kRight - kAmountLeft - 4, kind, expression, link);
    f->SetHint("Line " + number + ": " + label);
    Y += kRowHeight;
    return f;
}

// Same row as Amount, but the label has a fixed width and is followed by an active text field.
// With labelWidth 150 the description starts at 48 + 26 + 150 = 224 and is 594 - 224 - 8 = 362
// wide. The amount is always typed.
TDFField* TFormBuilder::DescribedAmount(const QString& number, const QString& label, int labelWidth,
                                        const QString& descName, int descLength, const QString& amountName,
                                        const QString& descHint)
{
    Text(kLeft, Y + kTextDrop, 24, 16, number, -12, fsBold);
    Text(kLeft + 26, Y + kTextDrop, labelWidth, 16, label, -12);
    const int descLeft = kLeft + 26 + labelWidth;
    TDFField* desc = Field(descName, dfText, descLeft, Y + kFieldDrop, kNumCellLeft - descLeft - 8, 18, true);
    desc->SetAlignment(dfLeft);
    desc->SetMaxlength(descLength);
    desc->SetHint(descHint);
    Rule(kLeft, Y + kRowHeight, kNumCellLeft, Y + kRowHeight);
    Box(kNumCellLeft, Y, kAmountLeft - kNumCellLeft, kRowHeight + 1, kBlack, kShade);
    Text(kNumCellLeft, Y + kTextDrop, kAmountLeft - kNumCellLeft, 16, number, -12, fsBold, dfCentered);
    Box(kAmountLeft, Y, kRight - kAmountLeft, kRowHeight + 1, kBlack, kWhite, 1, false);
    TDFField* f = Money(amountName, kAmountLeft + 2, Y + kFieldDrop, kRight - kAmountLeft - 4, lkTyped);
    f->SetHint("Line " + number + ": " + label + " (amount)");
    Y += kRowHeight;
    return f;
}

TDFText* TFormBuilder::Text(int left, int top, int width, int height, const QString& text, int fontHeight,
                            TFontStyles style, TdfAlignment alignment, TColor color)
{
    // Autosize is switched off so the given width and height hold whatever the text.
    auto* t = FPage->AddNew<TDFText>();
    t->SetAutosize(false);
    t->SetText(text);
    t->SetLeft(left);
    t->SetTop(top);
    t->SetWidth(width);
    t->SetHeight(height);
    t->SetFontHeight(fontHeight);
    t->SetFontStyle(style);
    t->SetAlignment(alignment);
    t->SetFontColor(color);
    return t;
}

// filled picks a solid brush in the fill colour; otherwise the brush is clear and only the outline
// shows.
TDFFrame* TFormBuilder::Box(int left, int top, int width, int height, TColor pen, TColor fill, int penWidth,
                            bool filled)
{
    auto* b = FPage->AddNew<TDFFrame>();
    b->SetLeft(left);
    b->SetTop(top);
    b->SetWidth(width);
    b->SetHeight(height);
    b->SetPenColor(pen);
    b->SetPenWidth(penWidth);
    b->SetBrushColor(fill);
    b->SetBrushStyle(filled ? bsSolid : bsClear);
    return b;
}

TDFLine* TFormBuilder::Rule(int x1, int y1, int x2, int y2, TColor color, int width)
{
    auto* l = FPage->AddNew<TDFLine>();
    l->SetX1(x1);
    l->SetY1(y1);
    l->SetX2(x2);
    l->SetY2(y2);
    l->SetPenColor(color);
    l->SetPenWidth(width);
    return l;
}

TDFField* TFormBuilder::Field(const QString& name, TdfFieldformat format, int left, int top, int width,
                              int height, bool active, const QString& link)
{
    auto* f = FPage->AddNew<TDFField>();
    f->SetFieldName(name);
    // Link rule: "-" gives no link, an empty link gives the field's own name, and anything else is
    // used as given.
    f->SetFieldLink(link == "-" ? QString() : link.isEmpty() ? name : link);
    f->SetFormat(format);
    f->SetAutosize(false);
    f->SetLeft(left);
    f->SetTop(top);
    f->SetWidth(width);
    f->SetHeight(height);
    f->SetFontHeight(-12);
    // Numeric formats are right-aligned and all others left-aligned. Callers that want something
    // else override the alignment after the call.
    f->SetAlignment(format == dfFloat || format == dfInteger ? dfRight : dfLeft);
    f->SetActive(active);
    // Only active fields consume a tab position; inactive fields get -1.
    f->SetTabOrder(active ? NextTab() : -1);
    return f;
}

TDFField* TFormBuilder::Money(const QString& name, int left, int top, int width, TLineKind kind,
                              const QString& expression, const QString& link)
{
    // Only typed lines are editable. Schedule, computed and total amounts are inactive and take no
    // tab position.
    TDFField* f = Field(name, dfFloat, left, top, width, 18, kind == lkTyped, link);
    f->SetDisplayFormat(kMoneyFormat);
    f->SetMaxlength(kMoneyMaxLength);
    f->SetExpression(expression);
    if (kind == lkTotal)
        f->SetFontStyle(fsBold);
    return f;
}

// Draws a clear-brushed box with a 13-pixel caption near its top and an 18-pixel field at top +
// height - 20, for a 36-pixel box at top + 16. The field is always left-aligned, and date fields
// show mm/dd/yyyy.
TDFField* TFormBuilder::CaptionBox(const QString& caption, const QString& name, TdfFieldformat format, int left,
                                   int top, int width, int height, bool active, int maxLength, const QString& link)
{
    Box(left, top, width, height, kBlack, kWhite, 1, false);
    Text(left + 3, top + 2, width - 6, 13, caption, -10, 0, dfLeft, kCaption);
    TDFField* f = Field(name, format, left + 3, top + height - 20, width - 6, 18, active, link);
    f->SetAlignment(dfLeft);
    f->SetMaxlength(maxLength);
    if (format == dfDate)
        f->SetDisplayFormat("mm/dd/yyyy");
    return f;
}

} // namespace pm::formdefs
