#pragma once
// What a display asks of a page, without widgets: the object under a point,
// the next and previous field in tab order, a field's tooltip, and whether a
// field is linked or overridden.

#include "forms/dfobjects.h"

#include <QPoint>
#include <QString>

#include <vector>

namespace pm {

// The topmost object (last in child order) at point p, relative to the
// page's top-left at scale s: visible objects that the engine's paint
// options show; a line is hit within 4 pixels of its segment (also beyond
// its ends), anything else within its scaled rectangle. None without a page.
TDFObject* ObjectAtPoint(const TDFPage* page, double s, const QPoint& p);

// Keyboard navigation among the page's visible, active fields with a
// TabOrder of 0 or more: NextField gives the smallest TabOrder above t, else
// the smallest overall; PriorField the largest below t, else the largest.
// Fields with the tab order t are skipped; ties go to the first in child
// order; none when t < 0.
TDFField* NextField(const TDFPage* page, qint32 t);
TDFField* PriorField(const TDFPage* page, qint32 t);
// Where Tab starts when no field is open: the field NextField reaches first
// (the smallest TabOrder), or with last the one PriorField reaches first (the
// largest); none when the page has no field Tab reaches.
TDFField* FirstTabField(const TDFPage* page, bool last);

// The page's visible, active fields with a TabOrder of 0 or more in the order
// the page is read: line by line from the top, left to right within a line.
// A field belongs to the line of the field above it when its middle lies
// within that field's height (a caption box's field and an amount beside it
// sit a few pixels apart but on one line).
std::vector<TDFField*> FieldsByLines(const TDFPage* page);
// Numbers the TabOrder of those fields 0, 1, 2, ... in that order, so that
// Tab follows the lines of the page; fields only the mouse reaches (-1) stay so.
void NumberTabsByLines(TDFPage* page);

// The expression is a link: it calls @FORMFIELD, @COLUMNTOTAL,
// @COLUMNSUBTOTAL, @LOOKUP or @WORKSHEET (ignoring case).
bool IsLinkExpression(const QString& expression);

// A field with a default link whose value was typed over: DefaultLink and
// Expression, each with field values substituted, differ ignoring case, and
// the field holds data.
bool IsOverridden(const TDFField* field);

// The tooltip of a field: Hint, the description of its link, its comment and
// attachment, and with showConfig its name, tag and expression; lines joined
// by CR LF. The overload without showConfig looks for "/CONFIG" on the
// program's command line.
QString FieldHint(const TDFField* field, bool showConfig);
QString FieldHint(const TDFField* field);

} // namespace pm
