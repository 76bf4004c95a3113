/*
 * Answers a display's questions about a page without any widgets: which object lies under a point,
 * which field Tab or Shift+Tab reaches, the reading order of fields, and the tooltip text of a
 * field. Every hit test scales page coordinates with ScaleTrunc at scale s and walks children from
 * the last to the first, so the object later in child order wins. The tab helpers scan the page's
 * children once each, keeping one candidate in the direction of travel and one for wrapping
 * around. Tooltip and override checks substitute field values through the engine of the field's
 * form when there is one, and otherwise use the text as it stands.
 */
#include "forms/dfinteract.h"

#include "forms/dfengine.h"
#include "forms/dfpaint.h"

#include "components/entry.h"

#include <QCoreApplication>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace pm {

namespace {

// Projects p onto the scaled segment: along is the distance from the first end in the segment's
// direction, and across is the perpendicular distance (cross product over length). Example: for
// the segment (0,0)-(10,0) and p=(12,3), along is 12 (at most 14) and across is 3, so the line is
// hit.
bool LineHit(const TDFLine* line, double s, const QPoint& p)
{
    const double x1 = ScaleTrunc(s, line->X1()), y1 = ScaleTrunc(s, line->Y1());
    const double x2 = ScaleTrunc(s, line->X2()), y2 = ScaleTrunc(s, line->Y2());
    const double dx = x2 - x1, dy = y2 - y1;
    const double length = std::hypot(dx, dy);
    const double px = p.x() - x1, py = p.y() - y1;
    // A zero-length line would divide by zero below, so it is treated as a point with a 9x9 pixel
    // box around it.
    if (length == 0)
        return std::abs(px) <= 4 && std::abs(py) <= 4;
    // along the segment (extended by 4 at both ends) and across it
    const double along = (px * dx + py * dy) / length;
    const double across = std::abs(px * dy - py * dx) / length;
    return along >= -4 && along <= length + 4 && across <= 4;
}

} // namespace

TDFObject* ObjectAtPoint(const TDFPage* page, double s, const QPoint& p)
{
    if (!page)
        return nullptr;
    const qint32 options = PaintOptionsOf(page->Form());
    // The scan runs from the last child down, so an object later in child order is found before
    // one it overlaps.
    for (int i = page->ChildCount() - 1; i >= 0; --i) {
        auto* o = dynamic_cast<TDFObject*>(page->Children(i));
        if (!o || !o->Visible())
            continue;
        const bool isField = dynamic_cast<TDFField*>(o) != nullptr;
        // Fields follow the dfShowFields flag and every other object follows dfShowForm; with the
        // flag off, those objects cannot be hit at all.
        if (isField ? !(options & dfShowFields) : !(options & dfShowForm))
            continue;
        if (auto* line = dynamic_cast<TDFLine*>(o)) {
            if (LineHit(line, s, p))
                return o;
            continue;
        }
        const qint32 l = ScaleTrunc(s, o->Left()), t = ScaleTrunc(s, o->Top());
        // A QRect built from two corners includes both of them, hence the -1: an object 10 wide at
        // l=0 covers x from 0 to 9.
        const QRect r(QPoint(l, t), QPoint(l + ScaleTrunc(s, o->Width()) - 1, t + ScaleTrunc(s, o->Height()) - 1));
        if (r.contains(p))
            return o;
    }
    return nullptr;
}

namespace {

// better(a, b) says that a comes before b in the direction of travel. beyond collects fields past
// t, and wrap keeps the extreme field overall for when nothing lies past t.
template <class Better>
TDFField* FindTabField(const TDFPage* page, qint32 t, qint32 stopAt, Better better)
{
    if (!page || t < 0)
        return nullptr;
    TDFField* beyond = nullptr;   // best in the direction of travel
    TDFField* wrap = nullptr;     // best overall, for the wrap-around
    for (int i = 0; i < page->ChildCount(); ++i) {
        auto* f = dynamic_cast<TDFField*>(page->Children(i));
        if (!f || !f->Visible() || !f->Active() || f->TabOrder() < 0 || f->TabOrder() == t)
            continue;
        // No field can be closer than one step, so the scan stops at the first such field in child
        // order.
        if (f->TabOrder() == stopAt)
            return f;
        if (!wrap || better(f->TabOrder(), wrap->TabOrder()))
            wrap = f;
        // better(t, f) means that f lies past t, and among those the field closest to t is kept.
        // Example: NextField with t=2 and orders 0, 5, 3 ends with beyond at 3 and wrap at 0, and
        // returns 3.
        if (better(t, f->TabOrder()) && (!beyond || better(f->TabOrder(), beyond->TabOrder())))
            beyond = f;
    }
    return beyond ? beyond : wrap;
}

} // namespace

TDFField* NextField(const TDFPage* page, qint32 t)
{
    return FindTabField(page, t, t + 1, [](qint32 a, qint32 b) { return a < b; });
}

TDFField* PriorField(const TDFPage* page, qint32 t)
{
    // the mirror image has no early stop: T - 1 may be -1
    return FindTabField(page, t, t > 0 ? t - 1 : -2, [](qint32 a, qint32 b) { return a > b; });
}

// There is no current order to skip, and the strict comparisons keep the first field in child
// order when two fields share the extreme TabOrder.
TDFField* FirstTabField(const TDFPage* page, bool last)
{
    if (!page)
        return nullptr;
    TDFField* best = nullptr;
    for (int i = 0; i < page->ChildCount(); ++i) {
        auto* f = dynamic_cast<TDFField*>(page->Children(i));
        if (!f || !f->Visible() || !f->Active() || f->TabOrder() < 0)
            continue;
        if (!best || (last ? f->TabOrder() > best->TabOrder() : f->TabOrder() < best->TabOrder()))
            best = f;
    }
    return best;
}

namespace {

std::vector<TDFField*> ByLines(const TDFPage* page, bool visibleOnly)
{
    std::vector<TDFField*> fields;
    if (!page)
        return fields;
    for (int i = 0; i < page->ChildCount(); ++i)
        if (auto* f = dynamic_cast<TDFField*>(page->Children(i));
            f && (f->Visible() || !visibleOnly) && f->Active() && f->TabOrder() >= 0)
            fields.push_back(f);
    // The stable sort keeps child order among fields with equal tops, so later ties still follow
    // child order.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const TDFField* a, const TDFField* b) { return a->Top() < b->Top(); });
    // Lines from the top: a field whose middle lies within the first field
    // of the line joins it.
    std::vector<std::vector<TDFField*>> lines;
    for (TDFField* f : fields) {
        if (!lines.empty()) {
            const TDFField* head = lines.back().front();
            const qint32 middle = f->Top() + f->Height() / 2;
            // The line's first field, its topmost, sets the band, and later members do not widen
            // it. The max with 1 lets a zero-height head still collect fields. Example: a head
            // with Top 100 and Height 20 takes a field with Top 108 and Height 16, because its
            // middle, 116, is below 120.
            if (middle < head->Top() + std::max<qint32>(head->Height(), 1)) {
                lines.back().push_back(f);
                continue;
            }
        }
        lines.push_back({f});
    }
    std::vector<TDFField*> ordered;
    ordered.reserve(fields.size());
    // Within each line, fields are sorted left to right, and equal lefts keep their top-sorted
    // order.
    for (std::vector<TDFField*>& line : lines) {
        std::stable_sort(line.begin(), line.end(),
                         [](const TDFField* a, const TDFField* b) { return a->Left() < b->Left(); });
        ordered.insert(ordered.end(), line.begin(), line.end());
    }
    return ordered;
}

} // namespace

std::vector<TDFField*> FieldsByLines(const TDFPage* page)
{
    return ByLines(page, true);
}

void NumberTabsByLines(TDFPage* page)
{
    // Hidden fields too, so that one shown later takes its place in the lines.
    qint32 next = 0;
    // The numbers come out dense from 0 even when the old orders had gaps or duplicates.
    for (TDFField* f : ByLines(page, false))
        f->SetTabOrder(next++);
}

bool IsLinkExpression(const QString& expression)
{
    static const char* const kLinks[] = {"@FORMFIELD(", "@COLUMNTOTAL(", "@COLUMNSUBTOTAL(", "@LOOKUP(",
                                          "@WORKSHEET("};
    for (const char* link : kLinks)
        if (expression.contains(QLatin1String(link), Qt::CaseInsensitive))
            return true;
    return false;
}

namespace {
QString Substitute(const TDFField* field, const QString& text)
{
    const TDFForm* form = field->Form();
    const TDFEngine* engine = form ? form->Engine() : nullptr;
    return engine ? engine->SubstituteFieldValues(text) : text;
}
} // namespace

// Both texts have field values substituted before the case-insensitive comparison. An empty Data
// counts as not overridden even when the two texts differ.
bool IsOverridden(const TDFField* field)
{
    if (!field || field->DefaultLink().isEmpty() || field->Data().isEmpty())
        return false;
    return Substitute(field, field->DefaultLink()).compare(Substitute(field, field->Expression()), Qt::CaseInsensitive)
        != 0;
}

namespace {

// The expression takes precedence over the default link. The source is the first argument, or the
// second for @LOOKUP. A leading backslash is dropped, and "package\name" becomes "name in package
// package" with the quotes around the package removed. Example: @FORMFIELD parsed into the args
// Pkg\W2 and Wages gives "field <Wages> of form W2 in package Pkg."
QString LinkDescription(const TDFField* field)
{
    const bool isExpression = !field->Expression().isEmpty();
    const QString source = isExpression ? field->Expression() : field->DefaultLink();
    if (!source.contains('@'))
        return QString();
    QString name;
    QStringList args;
    // A text that parses to no call, or to a call with fewer than two arguments, gives no
    // description.
    if (ParseFunctionCall(source, name, args).isEmpty() || args.size() < 2)
        return QString();
    const bool lookup = name.compare("@LOOKUP", Qt::CaseInsensitive) == 0;
    QString p = Substitute(field, lookup ? args[1] : args[0]);
    if (p.startsWith('\\'))
        p.remove(0, 1);
    const qsizetype slash = p.indexOf('\\');
    if (slash >= 0) {
        QString package = p.left(slash);
        if (package.startsWith('"'))
            package.remove(0, 1);
        if (package.endsWith('"'))
            package.chop(1);
        p = p.mid(slash + 1) + " in package " + package;
    }
    QString what;
    if (name.compare("@FORMFIELD", Qt::CaseInsensitive) == 0)
        what = "field <" + args[1] + "> of form " + p + ".";
    else if (name.compare("@COLUMNTOTAL", Qt::CaseInsensitive) == 0
             || name.compare("@COLUMNSUBTOTAL", Qt::CaseInsensitive) == 0)
        what = "column " + args[1] + " of schedule " + p + ".";
    else if (lookup)
        what = "column " + (args.size() > 3 ? args[3] : QString()) + " of schedule " + p + ".";
    else if (name.compare("@WORKSHEET", Qt::CaseInsensitive) == 0)
        what = "cell " + args[1] + " of worksheet " + p + ".";
    else
        return QString();
    return (isExpression ? "This field is linked to " : "This field can be linked to ") + what;
}

} // namespace

// add skips empty parts, so a missing hint or link leaves no blank line. The Fieldname line still
// appears under showConfig when the name is empty, and the expression line is shown with a leading
// "=".
QString FieldHint(const TDFField* field, bool showConfig)
{
    if (!field)
        return QString();
    QStringList lines;
    auto add = [&](const QString& line) {
        if (!line.isEmpty())
            lines << line;
    };
    add(field->Hint());
    add(LinkDescription(field));
    if (!field->Comment().isEmpty())
        add("Comment:\r\n" + field->Comment());
    if (!field->Attachment().isEmpty())
        add("Attachment: " + field->Attachment());
    if (showConfig) {
        add("Fieldname: " + field->FieldName() + "   Tag: " + QString::number(field->Tag()));
        if (!field->Expression().isEmpty())
            add("Expression: =" + field->Expression());
    }
    return lines.join("\r\n");
}

QString FieldHint(const TDFField* field)
{
    // The arguments are joined with spaces before the search, so "/CONFIG" also matches inside a
    // longer argument.
    const QStringList args = QCoreApplication::arguments();
    return FieldHint(field, args.join(' ').contains("/CONFIG", Qt::CaseInsensitive));
}

} // namespace pm
