#pragma once
// When a quarterly report is due: the one rule, used by the report list, the
// command line and the line of the report due next.

#include "components/datetime.h"

namespace pm {

// The day the report of the quarter holding `date` is due: the last day of
// the month after the quarter (the department's notices; 04/30 for the
// quarter ending 03/31).
TDateTime ReportDueDate(TDateTime date);

} // namespace pm
