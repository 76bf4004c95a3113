/*
 * Reads the rows of one SQL query into memory and lets them be browsed, edited, inserted and
 * deleted, with TField converting and formatting single values and TConnection owning the driver
 * (a SQLite file or a PostgreSQL address), its nested transactions and the datasets made on it.
 * ReadRows prepares the translated query, binds its parameters and fields, and copies each row
 * with its key. Fields read and write through ReadSlot, which picks the current row, the edit
 * buffer, the calculated values or a peeked row according to the state. Post writes only the
 * changed columns, guarded by a check against the values read, so a concurrent change raises
 * ERowChanged after the row is reread, and other datasets on the same table receive the written
 * values. A connection generation, raised on each Open and schema change, makes every dataset drop
 * its prepared statements and cached table info on next use.
 */
#include "data/dataset.h"

#include "base/utils.h"
#include "components/formatting.h"
#include "data/driver.h"
#include "data/jetsql.h"
#include "data/sqlitedriver.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace pm {

namespace {

// One shared null value, returned by reference whenever a field has no slot to read, so Value()
// can hand back a reference in every case.
const TValue& NullValue()
{
    static const TValue null;
    return null;
}

// Case-folded map key, so field, parameter and table names compare without regard to case.
QString Key(const QString& name) { return name.toLower(); }

// Half-even rounding of a count of 1/10000 to whole units.
int64_t RoundUnitsHalfEven(int64_t units, int64_t scale)
{
    int64_t q = units / scale;
    int64_t r = units % scale;
    // Division truncates toward zero, so a negative count leaves a negative remainder; moving it
    // into 0..scale-1 makes q the floor. Example with scale 10000: -15000 gives q -1 and r -5000,
    // then r 5000 and q -2.
    if (r < 0) { r += scale; --q; }
    const int64_t twice = 2 * r;
    // Rounds up above half, and on an exact half only when q is odd. With scale 10000: 25000 stays
    // 2, 35000 becomes 4, and -15000 (q -2 after the fix-up) stays -2.
    if (twice > scale || (twice == scale && (q & 1) != 0)) ++q;
    return q;
}

QString BoolText(bool b) { return b ? QString("True") : QString("False"); }

bool ParseBool(const QString& text, bool& out)
{
    const QString t = text.trimmed().toLower();
    // Trimmed and case-folded first, so " Yes " is true, and "-1" also reads as true. Any other
    // text, the empty one included, leaves out untouched and returns false.
    if (t == "true" || t == "t" || t == "yes" || t == "y" || t == "1" || t == "-1") { out = true; return true; }
    if (t == "false" || t == "f" || t == "no" || t == "n" || t == "0") { out = false; return true; }
    return false;
}

QString InvalidFloat(const QString& t) { return QString("'%1' is not a valid floating point value").arg(t); }

std::optional<Currency> CurrencyFromText(const QString& text)
{
    // The currency parser is tried first; failing that, any text TryStrToFloat accepts goes
    // through a double. FromDouble can itself give no value, so numeric text can still yield
    // nullopt, which the callers turn into an error.
    if (auto c = Currency::Parse(text)) return c;
    double d = 0;
    if (TryStrToFloat(text, d)) return Currency::FromDouble(d);
    return std::nullopt;
}

QString QuoteIdent(const QString& name)
{
    // Double quotes inside the name are doubled, so a"b becomes "a""b" and any name can be quoted
    // as an identifier.
    return "\"" + QString(name).replace("\"", "\"\"") + "\"";
}

} // namespace

// ---------------------------------------------------------------- TField

const TValue& TField::Value() const
{
    // The dataset decides which buffer holds this field's value; without a slot, as on a closed
    // dataset, the field reads as null.
    const TValue* slot = dataSet_->ReadSlot(*this);
    return slot ? *slot : NullValue();
}

QString TField::AsString() const
{
    const TValue& v = Value();
    if (v.IsNull()) return QString();
    if (v.IsString()) return std::get<QString>(v.Get());
    if (v.IsBool()) return BoolText(std::get<bool>(v.Get()));
    if (v.IsInt()) return QString::number(std::get<int64_t>(v.Get()));
    if (v.IsCurrency()) return std::get<Currency>(v.Get()).ToString();
    // Only a double is left here; a DateTime field keeps its value as a day number, so it is shown
    // as a date and not as a number.
    const double d = std::get<double>(v.Get());
    return kind_ == TFieldKind::DateTime ? DateTimeToStr(d) : FloatToStr(d);
}

int64_t TField::AsInteger() const
{
    const TValue& v = Value();
    // Null reads as 0 instead of raising.
    if (v.IsNull()) return 0;
    if (v.IsInt()) return std::get<int64_t>(v.Get());
    if (v.IsBool()) return std::get<bool>(v.Get()) ? 1 : 0;
    // Currency rounds half-even to whole units: 2.5 gives 2, 3.5 gives 4.
    if (v.IsCurrency()) return RoundUnitsHalfEven(std::get<Currency>(v.Get()).Units(), Currency::Scale);
    if (v.IsFloat()) {
        // nearbyint rounds in the current floating-point rounding mode. The negated test also
        // rejects NaN, and any magnitude of 9.2e18 or more is refused before the cast to int64_t.
        const double d = std::nearbyint(std::get<double>(v.Get()));
        if (!(std::fabs(d) < 9.2e18)) throw EDatabaseError(QString("Value of %1 is out of range").arg(name_));
        return int64_t(d);
    }
    qint64 n = 0;
    const QString& s = std::get<QString>(v.Get());
    // Any remaining kind is a string; it is trimmed before parsing, and text that is no integer
    // raises instead of reading as 0.
    if (!TryStrToInt64(s.trimmed(), n)) throw EDatabaseError(QString("'%1' is not a valid integer value").arg(s));
    return n;
}

double TField::AsFloat() const
{
    const TValue& v = Value();
    if (v.IsNull()) return 0;
    if (v.IsFloat()) return std::get<double>(v.Get());
    if (v.IsInt()) return double(std::get<int64_t>(v.Get()));
    if (v.IsBool()) return std::get<bool>(v.Get()) ? 1 : 0;
    if (v.IsCurrency()) return std::get<Currency>(v.Get()).ToDouble();
    double d = 0;
    const QString& s = std::get<QString>(v.Get());
    // Unlike AsInteger, the string goes to TryStrToFloat untrimmed.
    if (!TryStrToFloat(s, d)) throw EDatabaseError(InvalidFloat(s));
    return d;
}

Currency TField::AsCurrency() const
{
    const TValue& v = Value();
    // Checked first, so a stored Currency is returned without any conversion.
    if (const Currency* c = std::get_if<Currency>(&v.Get())) return *c;
    if (v.IsNull()) return Currency();
    if (v.IsBool()) return Currency::FromUnits(std::get<bool>(v.Get()) ? Currency::Scale : 0);
    if (v.IsInt()) {
        int64_t units = 0;
        // A whole number becomes whole units times Currency::Scale; the builtin reports an
        // overflowing int64_t product instead of letting it wrap.
        if (__builtin_mul_overflow(std::get<int64_t>(v.Get()), Currency::Scale, &units))
            throw EDatabaseError(QString("The value of %1 is out of range for a currency value.").arg(name_));
        return Currency::FromUnits(units);
    }
    if (v.IsFloat()) {
        if (auto c = Currency::FromDouble(std::get<double>(v.Get()))) return *c;
        throw EDatabaseError(QString("The value of %1 is out of range for a currency value.").arg(name_));
    }
    const QString& s = std::get<QString>(v.Get());
    // The text is trimmed and read as currency or as a float; a failure raises the invalid-float
    // message quoting the untrimmed text.
    if (auto c = CurrencyFromText(s.trimmed())) return *c;
    throw EDatabaseError(InvalidFloat(s));
}

bool TField::AsBoolean() const
{
    const TValue& v = Value();
    if (v.IsNull()) return false;
    if (v.IsBool()) return std::get<bool>(v.Get());
    if (v.IsInt()) return std::get<int64_t>(v.Get()) != 0;
    if (v.IsFloat()) return std::get<double>(v.Get()) != 0;
    if (v.IsCurrency()) return !std::get<Currency>(v.Get()).IsZero();
    bool b = false;
    const QString& s = std::get<QString>(v.Get());
    // Strings use the words ParseBool knows; any other text raises instead of reading as false.
    if (!ParseBool(s, b)) throw EDatabaseError(QString("'%1' is not a valid boolean value").arg(s));
    return b;
}

TValue TField::Convert(const TValue& value) const
{
    // Null passes through for every kind, so any field can be cleared.
    if (value.IsNull()) return value;
    const auto& g = value.Get();
    switch (kind_) {
    // A Variant field keeps whatever kind it is given.
    case TFieldKind::Variant:
        return value;
    case TFieldKind::Text:
    case TFieldKind::Memo: {
        QString s;
        if (value.IsString()) s = std::get<QString>(g);
        else if (value.IsBool()) s = BoolText(std::get<bool>(g));
        else if (value.IsInt()) s = QString::number(std::get<int64_t>(g));
        else if (value.IsCurrency()) s = std::get<Currency>(g).ToString();
        else s = FloatToStr(std::get<double>(g));
        // Only Text has a length limit, and a size_ of 0 means none; Memo is never checked. The
        // field does keep its value, because SetValue converts before it writes the slot.
        if (kind_ == TFieldKind::Text && size_ > 0 && s.size() > size_)
            throw EDatabaseError(QString("The text for %1 is too long: it holds at most %2 characters, "
                                         "and %3 were given. The field keeps its value.")
                                     .arg(name_).arg(size_).arg(s.size()));
        return TValue(s);
    }
    case TFieldKind::AutoInc:
    case TFieldKind::Integer: {
        int64_t n = 0;
        // Each kind is first brought to int64_t, and the Long range check below then applies to
        // all of them alike.
        if (value.IsInt()) n = std::get<int64_t>(g);
        else if (value.IsBool()) n = std::get<bool>(g) ? 1 : 0;
        else if (value.IsCurrency()) n = RoundUnitsHalfEven(std::get<Currency>(g).Units(), Currency::Scale);
        else if (value.IsFloat()) {
            const double d = std::nearbyint(std::get<double>(g));
            // Doubles are range-checked before the cast, so a huge value cannot overflow it; NaN
            // fails both comparisons and is rejected too.
            if (!(d >= -2147483648.0 && d <= 2147483647.0))
                throw EDatabaseError(QString("The value for %1 is out of range for a Long field.").arg(name_));
            n = int64_t(d);
        } else {
            const QString t = std::get<QString>(g).trimmed();
            // Empty or blank text clears the field instead of raising.
            if (t.isEmpty()) return TValue();
            qint64 q = 0;
            if (!TryStrToInt64(t, q)) throw EDatabaseError(QString("'%1' is not a valid integer value").arg(t));
            n = q;
        }
        // The stored range is that of a 32-bit Long: "3000000000" parses as an int64_t but is
        // refused here.
        if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
            throw EDatabaseError(QString("The value for %1 is out of range for a Long field.").arg(name_));
        return TValue(n);
    }
    case TFieldKind::Float:
    case TFieldKind::DateTime: {
        double d = 0;
        if (value.IsFloat()) d = std::get<double>(g);
        else if (value.IsInt()) d = double(std::get<int64_t>(g));
        else if (value.IsBool()) d = std::get<bool>(g) ? 1 : 0;
        else if (value.IsCurrency()) d = std::get<Currency>(g).ToDouble();
        else {
            const QString t = std::get<QString>(g).trimmed();
            if (t.isEmpty()) return TValue();
            // A DateTime field reads text as a date, giving its day number; a Float field reads it
            // as a number.
            if (kind_ == TFieldKind::DateTime) {
                if (!TryStrToDate(t, d)) throw EDatabaseError(QString("'%1' is not a valid date").arg(t));
            } else if (!TryStrToFloat(t, d)) {
                throw EDatabaseError(InvalidFloat(t));
            }
        }
        // Infinities and NaN are refused, whether given directly or produced by parsing.
        if (!std::isfinite(d)) throw EDatabaseError(QString("Invalid floating point value for %1").arg(name_));
        return TValue(d);
    }
    case TFieldKind::Currency:
    case TFieldKind::Decimal: {
        std::optional<Currency> c;
        if (value.IsCurrency()) c = std::get<Currency>(g);
        else if (value.IsFloat()) c = Currency::FromDouble(std::get<double>(g));
        else if (value.IsBool()) c = Currency::FromUnits(std::get<bool>(g) ? Currency::Scale : 0);
        else if (value.IsInt()) {
            int64_t units = 0;
            // An int64_t whose product with Currency::Scale overflows leaves c empty, so it
            // reaches the out-of-range error below.
            if (!__builtin_mul_overflow(std::get<int64_t>(g), Currency::Scale, &units)) c = Currency::FromUnits(units);
        } else {
            const QString t = std::get<QString>(g).trimmed();
            if (t.isEmpty()) return TValue();
            c = CurrencyFromText(t);
            double d = 0;
            // When CurrencyFromText fails but the text still parses as a float, the number could
            // not become a Currency, so the out-of-range error below is raised instead of the
            // invalid-float one.
            if (!c && !TryStrToFloat(t, d)) throw EDatabaseError(InvalidFloat(t));
        }
        if (!c) throw EDatabaseError(QString("The value for %1 is out of range for a currency field.").arg(name_));
        // Decimal keeps scale_ decimal places and fewer than precision_-scale_ integer digits.
        // Example, Decimal(5,2): step is 100 and limit is 1000; 123.456 is 1234560 units, which
        // round half-even to 12346 steps, so 1234600 units, or 123.46.
        if (kind_ == TFieldKind::Decimal) {
            int64_t step = 1;
            // step is the count of units in one kept decimal place; a scale_ of 4 or more leaves
            // it at 1, so nothing is rounded.
            for (int i = scale_; i < 4; ++i) step *= 10;
            int64_t units = RoundUnitsHalfEven(c->Units(), step) * step;
            int64_t limit = 1;
            for (int i = 0; i < precision_ - scale_; ++i) limit *= 10;
            // Whole units are compared after truncation, so 999.99 fits Decimal(5,2) while 1000
            // and -1000 are refused.
            if (units / Currency::Scale >= limit || units / Currency::Scale <= -limit)
                throw EDatabaseError(QString("The value for %1 does not fit Decimal(%2,%3).")
                                         .arg(name_).arg(precision_).arg(scale_));
            c = Currency::FromUnits(units);
        }
        return TValue(*c);
    }
    case TFieldKind::Boolean: {
        if (value.IsBool()) return value;
        if (value.IsInt()) return TValue(std::get<int64_t>(g) != 0);
        if (value.IsFloat()) return TValue(std::get<double>(g) != 0);
        if (value.IsCurrency()) return TValue(!std::get<Currency>(g).IsZero());
        const QString t = std::get<QString>(g).trimmed();
        // As with numbers, blank text clears the field.
        if (t.isEmpty()) return TValue();
        bool b = false;
        if (!ParseBool(t, b)) throw EDatabaseError(QString("'%1' is not a valid boolean value").arg(t));
        return TValue(b);
    }
    }
    // Reached only for a kind no case above handles; the value is kept as given.
    return value;
}

void TField::SetValue(const TValue& value)
{
    TDataSet& ds = *dataSet_;
    const TDataSetState st = ds.state_;
    // Writing needs Edit or Insert, or CalcFields, the state CalculateFields sets while
    // OnCalcFields assigns calculated values.
    if (st != TDataSetState::Edit && st != TDataSetState::Insert && st != TDataSetState::CalcFields)
        throw EDatabaseError(QString("%1: Dataset not in edit or insert mode").arg(ds.name_));
    // Read-only fields are refused outside CalcFields, with one exception for copying keys: an
    // AutoInc field whose own readOnly_ flag is clear may be set while inserting with copyKeys_
    // on, the case in which WriteInsert sends AutoInc columns.
    if (st != TDataSetState::CalcFields && ReadOnly()
        && !(kind_ == TFieldKind::AutoInc && !readOnly_ && ds.copyKeys_ && st == TDataSetState::Insert))
        throw EDatabaseError(QString("Field '%1' cannot be modified").arg(name_));
    // The slot is taken before converting. A null slot still runs the conversion, so bad input
    // raises, but then nothing is stored and no change is signalled.
    TValue* slot = ds.WriteSlot(*this);
    if (kind_ == TFieldKind::Currency && value.IsCurrency()) {
        // The common case of the record rules: nothing to convert.
        if (slot) *slot = value;
    } else {
        TValue converted = Convert(value);
        if (slot) *slot = std::move(converted);
    }
    if (!slot) return;
    // Signalled only after the slot is written, so OnChange and the observers see the new value.
    ds.FieldChanged(*this);
}

void TField::SetAsString(const QString& text)
{
    SetValue(TValue(text));
}

QString TField::DefaultText(bool display) const
{
    const TValue& v = Value();
    if (v.IsNull()) return QString();
    // The display format serves DisplayText and the edit format serves Text; an empty format falls
    // back to the default for the kind below.
    const QString& fmt = display ? displayFormat_ : editFormat_;
    switch (kind_) {
    case TFieldKind::Currency:
    case TFieldKind::Decimal: {
        const Currency c = AsCurrency();
        if (!fmt.isEmpty()) return FormatCurr(fmt, c);
        // Without a format, only a displayed Currency field gets the fixed pattern here; Decimal
        // fields and edit text use the plain currency string.
        if (display && kind_ == TFieldKind::Currency) return FormatCurr("$,0.00;($,0.00)", c);
        return c.ToString();
    }
    case TFieldKind::AutoInc:
    case TFieldKind::Integer:
        // An integer goes through a double, the type FormatFloat takes.
        if (!fmt.isEmpty()) return FormatFloat(fmt, double(AsInteger()));
        return AsString();
    case TFieldKind::Float:
        if (!fmt.isEmpty()) return FormatFloat(fmt, AsFloat());
        return AsString();
    case TFieldKind::DateTime:
        if (!fmt.isEmpty()) return FormatDateTime(fmt, AsFloat());
        return AsString();
    default:
        return AsString();
    }
}

QString TField::DisplayText() const
{
    // An OnGetText handler replaces the default text entirely; it is told true for display text
    // and false for edit text, and gets a non-const field because its signature takes one.
    if (OnGetText) {
        QString text;
        OnGetText(const_cast<TField&>(*this), text, true);
        return text;
    }
    return DefaultText(true);
}

QString TField::Text() const
{
    if (OnGetText) {
        QString text;
        OnGetText(const_cast<TField&>(*this), text, false);
        return text;
    }
    return DefaultText(false);
}

void TField::SetText(const QString& text)
{
    // An OnSetText handler takes over entirely and decides whether and how to store the text;
    // without one the text goes through Convert like any value.
    if (OnSetText) OnSetText(*this, text);
    else SetAsString(text);
}

// ---------------------------------------------------------------- TDataSet

const QString ERowChanged::Text = QStringLiteral(
    "Another user changed this row after you opened it. Your change was not saved; the row now shows what is stored.");

ERowChanged::ERowChanged() : EDatabaseError(Text) {}

// Each dataset registers with its connection so WriteUpdate can reach every dataset on the same
// table; registered_ tells the destructor whether that list still exists.
TDataSet::TDataSet(TConnection& connection, const QString& name) : connection_(connection), name_(name)
{
    connection_.dataSets_.push_back(this);
    registered_ = true;
}

TDataSet::~TDataSet()
{
    // A connection destroyed first clears registered_ on each of its datasets, so this never
    // touches a list that is gone.
    if (registered_) std::erase(connection_.dataSets_, this);
    FinalizeStatements();
}

// Drops the main select and every cached write statement; each is prepared again when next needed.
void TDataSet::FinalizeStatements()
{
    select_.reset();
    statements_.clear();
}

void TDataSet::CheckConnection()
{
    if (!connection_.Connected())
        throw EDatabaseError(QString("%1: the database is not open").arg(name_));
    // A new generation means statements were prepared on an earlier database or schema, so they
    // are dropped with the cached column info and key, which LoadTableInfo reads again.
    if (generation_ != connection_.Generation()) {
        FinalizeStatements();
        tableInfoLoaded_ = false;
        tableInfo_.clear();
        generation_ = connection_.Generation();
        keySelect_.clear();
    }
}

void TDataSet::SetSQL(const QString& sql)
{
    // Closing and dropping statements first, since both the open rows and the prepared select come
    // from the old text.
    Close();
    FinalizeStatements();
    sql_ = sql;
    // Only a query of the form SELECT * FROM name or SELECT * FROM [name] names a table; any other
    // query leaves table_ empty, which makes the dataset read-only through CheckEditable.
    static const QRegularExpression re(R"(^\s*SELECT\s+\*\s+FROM\s+(\[[^\]]+\]|\w+))",
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql_);
    QString table = m.hasMatch() ? m.captured(1) : QString();
    // Brackets are stripped: "select * from [Order Lines] where ..." gives table_ Order Lines.
    if (table.startsWith('[')) table = table.mid(1, table.size() - 2);
    // Table info and the key select are kept when the table stays the same, compared without case,
    // and cleared otherwise.
    if (Key(table) != Key(table_)) {
        tableInfoLoaded_ = false;
        tableInfo_.clear();
        keySelect_.clear();
    }
    table_ = table;
    ParseParams();
}

void TDataSet::ParseParams()
{
    // Parameters are collected in order of first appearance; an existing TParam of the same name
    // is moved over, so values already set survive a change of SQL.
    std::vector<std::unique_ptr<TParam>> next;
    QChar quote;
    for (int i = 0; i < sql_.size(); ++i) {
        const QChar c = sql_[i];
        // Inside a quoted run only the closing quote counts, so ':x' in a string literal is no
        // parameter. A doubled quote closes and reopens the run, which keeps the scan in step.
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == '\'' || c == '"') { quote = c; continue; }
        // A parameter is a colon followed by a letter or underscore; a colon before a digit, a
        // space or the end stays text.
        if (c != ':' || i + 1 >= sql_.size() || !(sql_[i + 1].isLetter() || sql_[i + 1] == '_')) continue;
        int j = i + 1;
        while (j < sql_.size() && (sql_[j].isLetterOrNumber() || sql_[j] == '_')) ++j;
        const QString name = sql_.mid(i + 1, j - i - 1);
        // The loop's ++i then resumes just after the name.
        i = j - 1;
        bool seen = false;
        // Repeats count once, without case: WHERE a = :Id OR b = :id gives one parameter, named
        // Id.
        for (auto& p : next) if (Key(p->Name()) == Key(name)) seen = true;
        if (seen) continue;
        // Entries already moved out of params_ are left null, which the check skips.
        auto old = std::find_if(params_.begin(), params_.end(),
                                [&](const auto& p) { return p && Key(p->Name()) == Key(name); });
        if (old != params_.end()) next.push_back(std::move(*old));
        else next.push_back(std::make_unique<TParam>(name));
    }
    params_ = std::move(next);
}

TParam* TDataSet::FindParam(const QString& name)
{
    for (auto& p : params_) if (Key(p->Name()) == Key(name)) return p.get();
    return nullptr;
}

TParam& TDataSet::ParamByName(const QString& name)
{
    if (TParam* p = FindParam(name)) return *p;
    throw EDatabaseError(QString("%1: Parameter '%2' not found").arg(name_, name));
}

void TDataSet::SetPrepared(bool on)
{
    prepared_ = on;
    // Turning preparation off drops a kept select only while closed; when open, the next ReadRows
    // or Close drops it.
    if (!on && select_ && !Active()) select_.reset();
}

TField& TDataSet::DefineField(const QString& name)
{
    // A field of that name, in any case, is reused instead of added twice.
    if (TField* f = FindField(name)) return *f;
    // fieldStore_ owns every field through unique_ptr, so the raw pointers in the name maps,
    // dataFields_ and calcFields_ stay valid as the store grows.
    fieldStore_.push_back(std::unique_ptr<TField>(new TField(this, name)));
    TField* f = fieldStore_.back().get();
    byName_[Key(name)] = f;
    byExactName_[name] = f;
    return *f;
}

TField& TDataSet::AddCalcField(const QString& name, TFieldKind kind, const QString& displayFormat)
{
    // Calculated fields are fixed while closed, because order_ and calcBuf_ are built from them
    // when the query's fields are bound.
    if (Active()) throw EDatabaseError(QString("%1: fields cannot be added while the dataset is open").arg(name_));
    if (FindField(name)) throw EDatabaseError(QString("%1: duplicate field name '%2'").arg(name_, name));
    TField& f = DefineField(name);
    f.calculated_ = true;
    f.kind_ = kind;
    f.displayFormat_ = displayFormat;
    // calcIndex_ is the field's position in calcBuf_, which BindFields sizes to calcFields_.
    f.calcIndex_ = int(calcFields_.size());
    calcFields_.push_back(&f);
    return f;
}

TField* TDataSet::FindField(const QString& name) const
{
    // Names are mostly written as declared: try that before folding case.
    auto exact = byExactName_.find(name);
    if (exact != byExactName_.end()) return exact->second;
    auto it = byName_.find(Key(name));
    return it == byName_.end() ? nullptr : it->second;
}

TField& TDataSet::FieldByName(const QString& name) const
{
    if (TField* f = FindField(name)) return *f;
    throw EDatabaseError(QString("%1: Field '%2' not found").arg(name_, name));
}

void TDataSet::CheckActive() const
{
    if (state_ == TDataSetState::Inactive)
        throw EDatabaseError(QString("%1: Cannot perform this operation on a closed dataset").arg(name_));
}

void TDataSet::CheckEditable() const
{
    // Editability depends only on whether SetSQL found a table name.
    if (table_.isEmpty())
        throw EDatabaseError(QString("%1: Cannot modify a read-only dataset").arg(name_));
}

const TValue* TDataSet::ReadSlot(const TField& f) const
{
    // Lookup order: a closed dataset gives nothing; calculated fields read calcBuf_; a field
    // absent from the select gives nothing; a TDisplayRow peek overrides the current row; then the
    // edit buffer while editing; then the current row.
    if (state_ == TDataSetState::Inactive) return nullptr;
    if (f.calculated_) return f.calcIndex_ < int(calcBuf_.size()) ? &calcBuf_[size_t(f.calcIndex_)] : nullptr;
    if (f.dataIndex_ < 0) return nullptr;
    // kPeekEdit reads the edit buffer; any other peek value is a row index chosen by TDisplayRow.
    if (peek_ != kNoPeek) {
        if (peek_ == kPeekEdit) return &editBuf_[size_t(f.dataIndex_)];
        return &rows_[size_t(peek_)].values[size_t(f.dataIndex_)];
    }
    const TDataSetState st = EffectiveState();
    if (st == TDataSetState::Edit || st == TDataSetState::Insert) return &editBuf_[size_t(f.dataIndex_)];
    // With no current row, as on an empty dataset, there is no slot.
    if (cur_ < 0 || cur_ >= int(rows_.size())) return nullptr;
    return &rows_[size_t(cur_)].values[size_t(f.dataIndex_)];
}

TValue* TDataSet::WriteSlot(const TField& f)
{
    // Writes go to exactly the buffer reads come from, so a value set in Edit lands in editBuf_
    // and reaches rows_ only through Post.
    return const_cast<TValue*>(ReadSlot(f));
}

void TDataSet::FieldChanged(TField& f)
{
    // Assignments made while OnCalcFields runs neither mark the record modified nor notify anyone.
    if (state_ == TDataSetState::CalcFields) return;
    modified_ = true;
    if (f.OnChange) f.OnChange(f);
    // Only a data field's change recalculates; calculated fields are set inside CalculateFields
    // itself.
    if (AutoCalcFields && !f.calculated_) CalculateFields();
    Notify(TDataEvent::FieldChange, &f);
}

void TDataSet::CalculateFields()
{
    // calculating_ stops reentry when OnCalcFields sets fields or triggers another calculation.
    if (calculating_ || state_ == TDataSetState::Inactive) return;
    // Every calculated value is cleared first, so a handler that sets only some leaves the rest
    // null instead of values from another row.
    for (auto& v : calcBuf_)
        if (!v.IsNull()) v = TValue();
    if (!OnCalcFields) return;
    // Not editing and without a current row there is nothing to compute from, and the values stay
    // null.
    const bool haveRow = state_ == TDataSetState::Edit || state_ == TDataSetState::Insert || cur_ >= 0;
    if (!haveRow) return;
    calculating_ = true;
    // The state becomes CalcFields so SetValue accepts calculated fields; the previous state is
    // restored on both the normal and the exceptional path.
    calcOuter_ = state_;
    state_ = TDataSetState::CalcFields;
    try {
        OnCalcFields(*this);
    } catch (...) {
        state_ = calcOuter_;
        calculating_ = false;
        throw;
    }
    state_ = calcOuter_;
    calculating_ = false;
}

void TDataSet::Notify(TDataEvent event, TField* field)
{
    // While controls are disabled, data events collapse into one pending flag that EnableControls
    // turns into a single DataSetChange; activation and state changes are still delivered at once.
    if (disableCount_ > 0 && event != TDataEvent::ActiveChange && event != TDataEvent::StateChange) {
        pendingChange_ = true;
        return;
    }
    if (observers_.empty()) return;
    // Observers are called on a copy, so one may add or remove observers, itself included, during
    // the call.
    const auto copy = observers_;
    for (const auto& [id, obs] : copy) obs(*this, event, field);
}

void TDataSet::SetState(TDataSetState state)
{
    if (state_ == state) return;
    state_ = state;
    Notify(TDataEvent::StateChange);
}

int TDataSet::AddObserver(Observer observer)
{
    observers_.emplace_back(nextObserver_, std::move(observer));
    // Ids rise with each call and are not reused, so RemoveObserver with a stale id removes
    // nothing.
    return nextObserver_++;
}

void TDataSet::RemoveObserver(int id)
{
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [id](const auto& o) { return o.first == id; }),
                     observers_.end());
}

void TDataSet::DisableControls() { ++disableCount_; }

void TDataSet::EnableControls()
{
    // Extra EnableControls calls cannot drive the count below zero.
    if (disableCount_ > 0) --disableCount_;
    if (disableCount_ == 0 && pendingChange_) {
        pendingChange_ = false;
        Notify(TDataEvent::DataSetChange);
    }
}

void TDataSet::LoadTableInfo()
{
    // A dataset without a table is read-only and needs no column info or key.
    if (table_.isEmpty()) return;
    TDriver& driver = connection_.Driver();
    if (!tableInfoLoaded_) {
        // Column types and the not-null and primary-key flags are cached by case-folded name until
        // CheckConnection or SetSQL clears them.
        tableInfo_.clear();
        for (const TTableColumn& c : driver.TableColumns(table_)) {
            ColumnInfo ci;
            ci.type = ColumnTypeFromDecl(c.declType, c.primaryKey);
            ci.notNull = c.notNull;
            ci.primaryKey = c.primaryKey;
            tableInfo_[Key(c.name)] = ci;
        }
        tableInfoLoaded_ = true;
    }
    // The key is loaded once per table and generation: keySelect_ is selected before the columns,
    // keyColumn_ appears in WHERE and RETURNING clauses, keyFieldName_ names a table column that
    // serves as key, and keyReturned_ says whether an insert can return it.
    if (keySelect_.isEmpty()) {
        const TRowKey key = driver.RowKey(table_);
        keySelect_ = key.select;
        keyColumn_ = key.column;
        keyFieldName_ = key.keyField;
        keyReturned_ = key.insertReturns;
        keyField_ = -1;
        // Fields may not be bound yet; BindFields finds the key field again after binding.
        if (!key.keyField.isEmpty())
            if (TField* f = FindField(key.keyField)) keyField_ = f->dataIndex_;
    }
}

void TDataSet::BindFields(TStatement& stmt)
{
    const int first = keySelected_ ? 1 : 0;   // column 0 is the row key
    const int count = stmt.ColumnCount();
    // Previous bindings are undone first, so a field absent from the new columns is left with no
    // data index.
    for (TField* f : dataFields_) f->dataIndex_ = -1;
    dataFields_.clear();
    for (int i = first; i < count; ++i) {
        const QString name = stmt.ColumnName(i);
        TField& f = DefineField(name);
        // A calculated field is refused when a column has its name, since one name cannot address
        // both.
        if (f.calculated_)
            throw EDatabaseError(QString("%1: the calculated field '%2' has the name of a column").arg(name_, name));
        TColumnType ct;
        auto info = tableInfo_.find(Key(name));
        // A column found in the table info takes its type from there and is required when declared
        // not null, unless it is a primary key; other columns, such as expressions, use the
        // statement's declared type and are never required.
        if (info != tableInfo_.end()) {
            ct = info->second.type;
            f.required_ = info->second.notNull && !info->second.primaryKey;
        } else {
            bool primaryKey = false;
            const QString decl = stmt.ColumnDecl(i, &primaryKey);
            ct = ColumnTypeFromDecl(decl, primaryKey);
            f.required_ = false;
        }
        f.kind_ = ct.kind;
        f.size_ = ct.size;
        f.precision_ = ct.precision;
        f.scale_ = ct.scale;
        // dataIndex_ is the column's position in each row's values, counted after the skipped key
        // column.
        f.dataIndex_ = int(dataFields_.size());
        dataFields_.push_back(&f);
    }
    // Every non-calculated field defined before, by an earlier query or through DefineField, must
    // come back among these columns.
    for (const auto& f : fieldStore_) {
        if (!f->calculated_ && f->dataIndex_ < 0)
            throw EDatabaseError(QString("%1: Field '%2' not found").arg(name_, f->name_));
    }
    // order_ lists the data fields in column order, then the calculated fields.
    order_ = dataFields_;
    order_.insert(order_.end(), calcFields_.begin(), calcFields_.end());
    if (!table_.isEmpty()) {
        keyField_ = -1;
        if (!keyFieldName_.isEmpty())
            if (TField* f = FindField(keyFieldName_); f && !f->calculated_) keyField_ = f->dataIndex_;
        // An editable dataset must find each row's key: either it is selected as column 0 or its
        // column is among the fields.
        if (!keySelected_ && keyField_ < 0)
            throw EDatabaseError(QString("%1: the key column '%2' is not read").arg(name_, keyFieldName_));
    }
    // Calculated values start null at each binding.
    calcBuf_.assign(calcFields_.size(), TValue());
}

void TDataSet::BindParams(TStatement& stmt)
{
    // Earlier bindings are cleared, so a parameter missing from this statement leaves no stale
    // value behind.
    stmt.ClearBindings();
    for (const auto& p : params_) {
        const int index = stmt.ParamIndex(p->Name());
        // An index of 0 means the statement has no parameter of that name.
        if (index == 0) continue;
        TValue v = p->Value();
        switch (p->DataType()) {
        case TParamType::Integer:
            // Text given to an Integer parameter is parsed; text that is no whole number binds as
            // null, not as an error.
            if (v.IsString()) {
                bool ok = false;
                const qlonglong n = std::get<QString>(v.Get()).trimmed().toLongLong(&ok);
                v = ok ? TValue(int64_t(n)) : TValue();
            }
            break;
        case TParamType::String:
        case TParamType::FixedChar:
        case TParamType::WideString:
            // An integer given to a string parameter binds as its decimal text.
            if (v.IsInt()) v = TValue(QString::number(std::get<int64_t>(v.Get())));
            break;
        default:
            break;
        }
        stmt.Bind(index, v);
    }
}

void TDataSet::ReadRows()
{
    // The connection is checked first so a new generation drops a select prepared before it.
    CheckConnection();
    LoadTableInfo();
    if (!select_) {
        // The driver's translation can yield several statements; only the first serves as the
        // select.
        QString sql = connection_.Driver().Translate(sql_).value(0);
        // A key that is one of the table's columns is read with them; any
        // other (a SQLite file's rowid) is selected before them.
        keySelected_ = !table_.isEmpty() && keyFieldName_.isEmpty();
        if (keySelected_) {
            static const QRegularExpression re(R"(^\s*SELECT\s+\*\s+FROM\s+)", QRegularExpression::CaseInsensitiveOption);
            const auto m = re.match(sql);
            // Example: SELECT * FROM t WHERE x = 1 becomes SELECT keySelect_, "t".* FROM t WHERE x
            // = 1, putting the key in column 0 before the table's columns.
            sql = "SELECT " + keySelect_ + ", " + QuoteIdent(table_) + ".* FROM " + sql.mid(m.capturedEnd(0));
        }
        select_ = connection_.Driver().Prepare(sql, name_);
        fieldsBound_ = false;
    }
    BindParams(*select_);
    // Fields are rebound for a new statement, after fields were defined since the last binding, or
    // when the column count no longer equals the bound fields plus the key column.
    if (!fieldsBound_ || fieldsDefined_ != fieldStore_.size() ||
        select_->ColumnCount() != int(dataFields_.size()) + (keySelected_ ? 1 : 0)) {
        // Cleared first so an exception inside BindFields forces a rebinding next time.
        fieldsBound_ = false;
        BindFields(*select_);
        fieldsBound_ = true;
        fieldsDefined_ = fieldStore_.size();
    }
    std::vector<Row> rows;
    const size_t n = dataFields_.size();
    const int first = keySelected_ ? 1 : 0;
    // Kinds are gathered once, so each Columns call reads values in the fields' kinds without
    // touching the field objects.
    const TFieldKind keyKind = keyField_ >= 0 ? dataFields_[size_t(keyField_)]->kind_ : TFieldKind::Variant;
    std::vector<TFieldKind> kinds(n);
    for (size_t i = 0; i < n; ++i) kinds[i] = dataFields_[i]->kind_;
    try {
        while (select_->Step()) {
            // Reserved once, at the first row, from the statement's row count, taking at least 1.
            if (rows.empty()) rows.reserve(size_t(std::max(select_->RowCount(), 1)));
            Row& r = rows.emplace_back();
            r.serial = nextSerial_++;
            // A value vector recycled from the previous read keeps its capacity and spares an
            // allocation per row.
            if (!spare_.empty()) {
                r.values = std::move(spare_.back());
                spare_.pop_back();
            }
            r.values.reserve(n);
            select_->Columns(first, kinds.data(), n, r.values);
            // The key is column 0 when selected apart, otherwise a copy of the key field's value;
            // with neither it stays default.
            if (keySelected_) r.key = select_->Column(0, keyKind);
            else if (keyField_ >= 0) r.key = r.values[size_t(keyField_)];
        }
    } catch (...) {
        // On failure the statement is reset and, unless prepared, dropped, and rows_ still holds
        // the previous rows.
        select_->Reset();
        if (!prepared_) select_.reset();
        throw;
    }
    select_->Reset();
    if (!prepared_) select_.reset();
    // The rows read before give their storage to the next reading.
    std::vector<Row> before = std::exchange(rows_, std::move(rows));
    spare_.clear();
    spare_.reserve(before.size());
    for (Row& r : before) {
        // The values are destroyed but their vector keeps its capacity for the next read.
        r.values.clear();
        spare_.push_back(std::move(r.values));
    }
}

void TDataSet::Open()
{
    if (Active()) return;
    // All rows are read before the dataset becomes active; a failure clears rows_ and leaves the
    // state Inactive.
    Fire(BeforeOpen);
    try {
        ReadRows();
    } catch (...) {
        rows_.clear();
        throw;
    }
    // Opening lands on the first row, or on none with both bof and eof set when empty.
    cur_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    modified_ = false;
    editBuf_.clear();
    state_ = TDataSetState::Browse;
    CalculateFields();
    Notify(TDataEvent::ActiveChange);
    Fire(AfterOpen);
    // AfterScroll fires only when there is a row to be on.
    if (!IsEmpty()) Fire(AfterScroll);
}

void TDataSet::Close()
{
    if (!Active()) return;
    Fire(BeforeClose);
    rows_.clear();
    // Close also releases the row storage kept for recycling.
    spare_ = {};
    editBuf_.clear();
    original_.clear();
    cur_ = -1;
    bof_ = eof_ = true;
    modified_ = false;
    for (auto& v : calcBuf_) v = TValue();
    state_ = TDataSetState::Inactive;
    // A prepared select survives Close and serves the next Open.
    if (!prepared_) select_.reset();
    Notify(TDataEvent::ActiveChange);
    Fire(AfterClose);
}

void TDataSet::Requery()
{
    // Pending edits are posted or cancelled first; the rows are then read again with new serials,
    // so bookmarks of earlier rows no longer match.
    CheckActive();
    CheckBrowseMode();
    Fire(BeforeScroll);
    ReadRows();
    cur_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    CalculateFields();
    Notify(TDataEvent::DataSetChange);
    Fire(AfterScroll);
}

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    // A record with no change is cancelled, not posted, so a new row holding only its defaults is
    // never stored.
    if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) {
        if (modified_) Post();
        else Cancel();
    }
}

// checkBrowse is false for callers that have already settled any edit themselves.
void TDataSet::ScrollTo(int index, bool checkBrowse)
{
    CheckActive();
    if (checkBrowse) CheckBrowseMode();
    Fire(BeforeScroll);
    // Out-of-range indexes are clamped: with 3 rows, 7 lands on row 2 and -1 on row 0. Both end
    // flags are cleared unless the dataset is empty.
    cur_ = rows_.empty() ? -1 : std::clamp(index, 0, int(rows_.size()) - 1);
    bof_ = eof_ = rows_.empty();
    CalculateFields();
    Notify(TDataEvent::DataSetScroll);
    Fire(AfterScroll);
}

void TDataSet::First()
{
    CheckActive();
    CheckBrowseMode();
    Fire(BeforeScroll);
    cur_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    CalculateFields();
    Notify(TDataEvent::DataSetScroll);
    Fire(AfterScroll);
}

void TDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    Fire(BeforeScroll);
    // An empty dataset leaves cur_ at -1.
    cur_ = int(rows_.size()) - 1;
    eof_ = true;
    bof_ = rows_.empty();
    CalculateFields();
    Notify(TDataEvent::DataSetScroll);
    Fire(AfterScroll);
}

int TDataSet::MoveBy(int distance)
{
    CheckActive();
    CheckBrowseMode();
    // Moving past an end already reached does nothing and fires no events.
    if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
    Fire(BeforeScroll);
    const int last = int(rows_.size()) - 1;
    // Example: 3 rows, cur_ 1, MoveBy(5): target 6 is clamped to 2 with eof set and 1 is returned;
    // a further MoveBy(1) then returns 0 at once.
    int target = cur_ + distance;
    if (distance > 0) {
        bof_ = false;
        if (target > last) { target = last; eof_ = true; }
    } else {
        eof_ = false;
        if (target < 0) { target = 0; bof_ = true; }
    }
    const int moved = target - cur_;
    // Calculated fields are recomputed only when the row changed, though the scroll events fire
    // either way.
    if (moved != 0) {
        cur_ = target;
        CalculateFields();
    }
    Notify(TDataEvent::DataSetScroll);
    Fire(AfterScroll);
    return moved;
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

int TDataSet::RecNo() const
{
    // Record numbers count from 1; 0 means no current row or a row being inserted.
    if (state_ == TDataSetState::Insert || cur_ < 0) return 0;
    return cur_ + 1;
}

void TDataSet::SetRecNo(int recNo)
{
    // Clamped like ScrollTo; afterwards neither end flag is set, even on the first or last row.
    ScrollTo(recNo - 1);
    bof_ = eof_ = false;
}

bool TDataSet::Locate(const QString& fieldName, const TValue& value, int options)
{
    CheckActive();
    CheckBrowseMode();
    TField& f = FieldByName(fieldName);
    if (f.calculated_) throw EDatabaseError(QString("%1: cannot locate on the calculated field '%2'").arg(name_, fieldName));
    const bool text = f.kind_ == TFieldKind::Text || f.kind_ == TFieldKind::Memo;
    // The search value is first converted to the field's kind, so "42" finds 42 in an Integer
    // field, and a value the field cannot hold raises as SetValue would.
    const TValue key = f.Convert(value);
    const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // The first matching row in read order wins.
    for (size_t i = 0; i < rows_.size(); ++i) {
        const TValue& v = rows_[i].values[size_t(f.dataIndex_)];
        bool match;
        // Text matching honours the case and partial-key options; every other kind needs equal
        // values and ignores the options.
        if (text && v.IsString() && key.IsString()) {
            const QString& a = std::get<QString>(v.Get());
            const QString& b = std::get<QString>(key.Get());
            match = (options & loPartialKey) ? a.startsWith(b, cs) : a.compare(b, cs) == 0;
        } else {
            match = v == key;
        }
        if (match) {
            // Any edit was settled above, so the scroll skips that check.
            ScrollTo(int(i), false);
            bof_ = eof_ = false;
            return true;
        }
    }
    return false;
}

TBookmark TDataSet::GetBookmark() const
{
    // 0 stands for no bookmark: none is given for a closed dataset, a row being inserted or no
    // current row.
    if (state_ == TDataSetState::Inactive || state_ == TDataSetState::Insert || cur_ < 0) return 0;
    // A bookmark is the row's serial, which stays with the row while others are inserted or
    // deleted around it.
    return rows_[size_t(cur_)].serial;
}

bool TDataSet::BookmarkValid(TBookmark bookmark) const
{
    if (bookmark == 0) return false;
    return std::any_of(rows_.begin(), rows_.end(), [&](const Row& r) { return r.serial == bookmark; });
}

void TDataSet::GotoBookmark(TBookmark bookmark)
{
    CheckActive();
    CheckBrowseMode();
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].serial == bookmark) {
            ScrollTo(int(i), false);
            bof_ = eof_ = false;
            return;
        }
    }
    // A bookmark of a deleted row, or from before a Requery, is not found and raises.
    throw EDatabaseError(QString("%1: Record not found").arg(name_));
}

int TDataSet::DisplayCount() const
{
    if (state_ == TDataSetState::Inactive) return 0;
    // While inserting, the new row counts as one more displayed row.
    return int(rows_.size()) + (state_ == TDataSetState::Insert ? 1 : 0);
}

int TDataSet::DisplayIndex() const
{
    if (state_ == TDataSetState::Inactive) return -1;
    // The insert position is held within 0..row count.
    if (state_ == TDataSetState::Insert) return std::clamp(insertPos_, 0, int(rows_.size()));
    return cur_;
}

TBookmark TDataSet::DisplayBookmark(int displayIndex) const
{
    if (displayIndex < 0 || displayIndex >= DisplayCount()) return 0;
    // Example: 3 rows, inserting at 1: display 1 is the new row with bookmark 0, and displays 2
    // and 3 map to rows 1 and 2.
    if (state_ == TDataSetState::Insert) {
        const int p = DisplayIndex();
        if (displayIndex == p) return 0;
        if (displayIndex > p) --displayIndex;
    }
    return rows_[size_t(displayIndex)].serial;
}

TDataSet::TDisplayRow::TDisplayRow(TDataSet& ds, int displayIndex) : ds_(ds)
{
    // Peeks do not nest and none is taken while calculating; such an object stays invalid and
    // changes nothing.
    if (ds.peek_ != kNoPeek || ds.calculating_ || displayIndex < 0 || displayIndex >= ds.DisplayCount()) return;
    int peek = displayIndex;
    // Display indexes map to rows as in DisplayBookmark; the row being inserted, or the current
    // row under edit, is read from the edit buffer.
    if (ds.state_ == TDataSetState::Insert) {
        const int p = ds.DisplayIndex();
        if (displayIndex == p) peek = kPeekEdit;
        else if (displayIndex > p) peek = displayIndex - 1;
    } else if (ds.state_ == TDataSetState::Edit && displayIndex == ds.cur_) {
        peek = kPeekEdit;
    }
    valid_ = true;
    // The current calculated values are saved so the destructor can restore them after the peeked
    // row's own have been computed into calcBuf_.
    savedCalc_ = ds.calcBuf_;
    ds.peek_ = peek;
    // The current row's calculated values are already there.
    const bool editing = ds.state_ == TDataSetState::Insert || ds.state_ == TDataSetState::Edit;
    if (peek == (editing ? kPeekEdit : ds.cur_) || !ds.OnCalcFields) return;
    // A handler's failure on the peeked row leaves its calculated values null instead of escaping
    // the constructor.
    try {
        ds.CalculateFields();
    } catch (...) {
        for (auto& v : ds.calcBuf_) v = TValue();
    }
}

TDataSet::TDisplayRow::~TDisplayRow()
{
    if (!valid_) return;
    // Ending the peek restores reads from the current row and its calculated values.
    ds_.peek_ = kNoPeek;
    ds_.calcBuf_ = std::move(savedCalc_);
}

void TDataSet::BeginInsert(bool append)
{
    CheckActive();
    CheckEditable();
    CheckBrowseMode();
    Fire(BeforeInsert);
    Fire(BeforeScroll);
    // savedCur_ is where Cancel returns; insertPos_ is where Post puts the new row: the end when
    // appending or without a current row, otherwise before the current row.
    savedCur_ = cur_;
    insertPos_ = append || cur_ < 0 ? int(rows_.size()) : cur_;
    // The new row starts as one null value per data field.
    editBuf_.assign(dataFields_.size(), TValue());
    original_ = editBuf_;
    modified_ = false;
    bof_ = eof_ = false;
    // The state changes before OnNewRecord so its handler may set fields.
    SetState(TDataSetState::Insert);
    try {
        CalculateFields();
        Fire(OnNewRecord);
    } catch (...) {
        editBuf_.clear();
        modified_ = false;
        cur_ = savedCur_;
        SetState(TDataSetState::Browse);
        CalculateFields();
        throw;
    }
    // The defaults of a new row are no change of the user's: a new row left
    // with only them is cancelled, not stored.
    modified_ = false;
    Notify(TDataEvent::DataSetChange);
    Fire(AfterInsert);
    Fire(AfterScroll);
}

void TDataSet::Insert() { BeginInsert(false); }
void TDataSet::Append() { BeginInsert(true); }

void TDataSet::Edit()
{
    CheckActive();
    if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) return;
    // Editing an empty dataset starts an insert instead.
    if (rows_.empty()) {
        Insert();
        return;
    }
    CheckEditable();
    Fire(BeforeEdit);
    // The row is copied twice: editBuf_ takes the user's changes while original_ keeps what was
    // read, for the row check and for changes written by other datasets.
    editBuf_ = rows_[size_t(cur_)].values;
    original_ = editBuf_;
    modified_ = false;
    SetState(TDataSetState::Edit);
    Fire(AfterEdit);
}

TStatement& TDataSet::CachedStatement(const QString& key, const QString& sql)
{
    // The connection check can empty statements_ when the generation changed. A cached statement
    // is reused with its bindings cleared and sql ignored; otherwise sql is prepared and kept
    // under key until FinalizeStatements.
    CheckConnection();
    auto it = statements_.find(key);
    if (it != statements_.end()) {
        it->second->ClearBindings();
        return *it->second;
    }
    auto st = connection_.Driver().Prepare(sql, name_);
    TStatement& ref = *st;
    statements_[key] = std::move(st);
    return ref;
}

void TDataSet::WriteInsert()
{
    // AutoInc columns are left to the database unless copyKeys_ asks for them, and each choice has
    // its own cached statement.
    std::vector<int> cols;
    for (size_t i = 0; i < dataFields_.size(); ++i)
        if (dataFields_[i]->kind_ != TFieldKind::AutoInc || copyKeys_) cols.push_back(int(i));
    const QString key = copyKeys_ ? QStringLiteral("inskeys") : QStringLiteral("ins");
    TStatement* st;
    if (statements_.count(key)) {
        st = &CachedStatement(key, QString());
    } else {
        QStringList names, marks;
        for (int i : cols) {
            names << QuoteIdent(dataFields_[size_t(i)]->name_);
            marks << "?";
        }
        // A table whose only columns are AutoInc is written with DEFAULT VALUES.
        QString sql = names.isEmpty()
            ? QString("INSERT INTO %1 DEFAULT VALUES").arg(QuoteIdent(table_))
            : QString("INSERT INTO %1 (%2) VALUES (%3)").arg(QuoteIdent(table_), names.join(","), marks.join(","));
        // Where the driver supports it the insert returns the key; otherwise LastInsertId is read
        // after the step.
        if (keyReturned_) sql += " RETURNING " + keyColumn_;
        st = &CachedStatement(key, sql);
    }
    int index = 1;
    // Markers are numbered from 1 in the order the column list was built.
    for (int i : cols) st->Bind(index++, editBuf_[size_t(i)]);
    try {
        if (keyReturned_) {
            if (!st->Step()) throw EDatabaseError(QString("%1: the new row's key was not returned").arg(name_));
            const TFieldKind kind = keyField_ >= 0 ? dataFields_[size_t(keyField_)]->kind_ : TFieldKind::Variant;
            insertedKey_ = st->Column(0, kind);
            // Any remaining result rows are stepped through before Reset.
            while (st->Step()) {}
        } else {
            st->Step();
            // The step's result is not examined; the key is the driver's last inserted id as an
            // integer.
            insertedKey_ = TValue(int64_t(connection_.Driver().LastInsertId()));
        }
    } catch (...) {
        st->Reset();
        throw;
    }
    st->Reset();
}

QString TDataSet::RowCheck() const
{
    QStringList checks;
    // IS instead of = lets a NULL match a NULL, so rows with empty columns can still be checked;
    // AutoInc columns are left out.
    for (const TField* f : dataFields_)
        if (f->kind_ != TFieldKind::AutoInc) checks << QuoteIdent(f->name_) + " IS ?";
    return checks.join(" AND ");
}

int TDataSet::BindRowCheck(TStatement& stmt, int index, const std::vector<TValue>& read) const
{
    // The values as they were read, in their stored kinds: a Currency as its
    // exact count of 1/10000, a date as its day number.
    for (size_t i = 0; i < dataFields_.size(); ++i)
        if (dataFields_[i]->kind_ != TFieldKind::AutoInc) stmt.Bind(index++, read[i]);
    return index;
}

void TDataSet::RowChangedByAnother(int index)
{
    // The row is reread by its key; if found, its stored values replace the cached ones, and if
    // gone it is removed from rows_.
    const TValue rowKey = rows_[size_t(index)].key;
    QStringList names;
    for (const TField* f : dataFields_) names << QuoteIdent(f->name_);
    TStatement& st = CachedStatement(
        "reread", QString("SELECT %1 FROM %2 WHERE %3 = ?").arg(names.join(", "), QuoteIdent(table_), keyColumn_));
    st.Bind(1, rowKey);
    std::optional<std::vector<TValue>> stored;
    try {
        if (st.Step()) {
            stored.emplace();
            for (size_t i = 0; i < dataFields_.size(); ++i) stored->push_back(st.Column(int(i), dataFields_[i]->kind_));
            while (st.Step()) {}
        }
    } catch (...) {
        st.Reset();
        throw;
    }
    st.Reset();
    // Any edit is discarded and browsing resumes before ERowChanged is thrown, so the caller sees
    // the stored data.
    editBuf_.clear();
    original_.clear();
    modified_ = false;
    if (stored) {
        rows_[size_t(index)].values = std::move(*stored);
    } else {
        rows_.erase(rows_.begin() + index);
        // Removing the last row moves the cursor back one; an empty dataset has cur_ -1.
        if (cur_ >= int(rows_.size())) cur_ = int(rows_.size()) - 1;
        bof_ = eof_ = rows_.empty();
    }
    SetState(TDataSetState::Browse);
    CalculateFields();
    Notify(TDataEvent::DataSetChange);
    // AfterScroll fires only when the row vanished, since the cursor then shows another row.
    if (!stored) Fire(AfterScroll);
    Fire(AfterRowReread);
    // Always ends by throwing, which stops the caller's write.
    throw ERowChanged();
}

void TDataSet::RowWrittenElsewhere(const TValue& rowKey, const std::vector<std::pair<QString, TValue>>& written)
{
    if (!Active()) return;
    // Rows with the same key take the values another dataset just wrote; written columns this
    // dataset does not read are skipped.
    const bool editing = state_ == TDataSetState::Edit;
    bool shown = false;
    for (size_t r = 0; r < rows_.size(); ++r) {
        Row& row = rows_[r];
        if (!(row.key == rowKey)) continue;
        const bool edited = editing && int(r) == cur_ && !editBuf_.empty();
        for (const auto& [name, value] : written) {
            const TField* f = FindField(name);
            if (!f || f->dataIndex_ < 0) continue;
            const size_t i = size_t(f->dataIndex_);
            if (edited) {
                // What this dataset's user typed stays; the rest follows.
                if (editBuf_[i] == original_[i]) editBuf_[i] = value;
                // original_ takes the written value as well, so this dataset's later row check
                // matches what is stored. Example: read 5, another dataset writes 6; if the user
                // left 5 both become 6, if the user typed 7 it stays and original_ becomes 6.
                original_[i] = value;
            }
            row.values[i] = value;
        }
        shown = shown || int(r) == cur_;
    }
    // The shown row is redrawn only while browsing; during an edit the buffer already carries the
    // change.
    if (shown && state_ == TDataSetState::Browse) {
        CalculateFields();
        Notify(TDataEvent::DataSetChange);
    }
}

void TDataSet::WriteUpdate()
{
    std::vector<int> changed;
    // Only data columns whose edited value differs from the one read are written; when none
    // differ, nothing is sent and no row check runs.
    for (size_t i = 0; i < dataFields_.size(); ++i)
        if (dataFields_[i]->kind_ != TFieldKind::AutoInc && !(editBuf_[i] == original_[i])) changed.push_back(int(i));
    if (changed.empty()) return;
    QString key = "upd";
    // Each set of changed columns has its own statement: changing fields 1 and 3 uses the key
    // "upd:1:3".
    for (int i : changed) key += ":" + QString::number(i);
    TStatement* st;
    if (statements_.count(key)) {
        st = &CachedStatement(key, QString());
    } else {
        QStringList sets;
        for (int i : changed) sets << QuoteIdent(dataFields_[size_t(i)]->name_) + " = ?";
        // The row is changed only if every column still holds what was read:
        // a change by another user in between is reported, never overwritten.
        st = &CachedStatement(key, QString("UPDATE %1 SET %2 WHERE %3 = ? AND %4")
                                       .arg(QuoteIdent(table_), sets.join(", "), keyColumn_, RowCheck()));
    }
    int index = 1;
    // Bind order matches the text: the new values, then the row key, then every checked column's
    // value as read.
    const TValue rowKey = rows_[size_t(cur_)].key;
    for (int i : changed) st->Bind(index++, editBuf_[size_t(i)]);
    st->Bind(index++, rowKey);
    BindRowCheck(*st, index, original_);
    try {
        while (st->Step()) {}
    } catch (...) {
        st->Reset();
        throw;
    }
    st->Reset();
    // No changed row means the key or a checked column no longer matched; RowChangedByAnother
    // rereads the row and throws, so the propagation below is skipped.
    if (st->Changes() == 0) RowChangedByAnother(cur_);
    std::vector<std::pair<QString, TValue>> written;
    for (int i : changed) written.emplace_back(dataFields_[size_t(i)]->name_, editBuf_[size_t(i)]);
    // Other datasets on the same table, compared without case, receive the new values.
    for (TDataSet* other : connection_.dataSets_)
        if (other != this && Key(other->table_) == Key(table_)) other->RowWrittenElsewhere(rowKey, written);
}

void TDataSet::WriteDelete(const Row& row)
{
    // Deleted only as it was read: a row another user changed meanwhile stays.
    // The statement's text is made once (its row check names every column).
    const QString key = QStringLiteral("del");
    TStatement& st = statements_.count(key) ? CachedStatement(key, QString())
                                            : CachedStatement(key, QString("DELETE FROM %1 WHERE %2 = ? AND %3")
                                                                           .arg(QuoteIdent(table_), keyColumn_, RowCheck()));
    st.Bind(1, row.key);
    BindRowCheck(st, 2, row.values);
    try {
        while (st.Step()) {}
    } catch (...) {
        st.Reset();
        throw;
    }
    st.Reset();
    // row must be an element of rows_, since its index is found from its address.
    if (st.Changes() == 0) RowChangedByAnother(int(&row - rows_.data()));
}

void TDataSet::Post()
{
    CheckActive();
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
    Fire(BeforePost);
    // Required fields are checked before anything is written.
    for (TField* f : dataFields_) {
        if (f->required_ && editBuf_[size_t(f->dataIndex_)].IsNull())
            throw EDatabaseError(QString("Field '%1' must have a value").arg(f->name_));
    }
    const bool inserting = state_ == TDataSetState::Insert;
    if (inserting) {
        // The database is written before rows_ changes; if the insert raises, the dataset stays in
        // Insert with its buffer, so the row can be corrected and posted again.
        WriteInsert();
        Row r;
        r.key = std::move(insertedKey_);
        r.serial = nextSerial_++;
        r.values = std::move(editBuf_);
        for (TField* f : dataFields_)
            if (f->kind_ == TFieldKind::AutoInc) r.values[size_t(f->dataIndex_)] = r.key;
        // The new row goes where BeginInsert chose, held within the current row count, and becomes
        // current.
        const int pos = std::clamp(insertPos_, 0, int(rows_.size()));
        rows_.insert(rows_.begin() + pos, std::move(r));
        cur_ = pos;
    } else {
        WriteUpdate();
        Row& r = rows_[size_t(cur_)];
        r.values = std::move(editBuf_);
        // A key taken from a table column is refreshed from the posted values, as that column may
        // have been edited.
        if (keyField_ >= 0) r.key = r.values[size_t(keyField_)];
    }
    editBuf_.clear();
    original_.clear();
    modified_ = false;
    bof_ = eof_ = false;
    SetState(TDataSetState::Browse);
    CalculateFields();
    // An insert changes the set of rows; an edit changes only the current record.
    Notify(inserting ? TDataEvent::DataSetChange : TDataEvent::RecordChange);
    Fire(AfterPost);
}

void TDataSet::Cancel()
{
    CheckActive();
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
    Fire(BeforeCancel);
    const bool inserting = state_ == TDataSetState::Insert;
    editBuf_.clear();
    original_.clear();
    modified_ = false;
    if (inserting) {
        // A cancelled insert returns to the row current before it, held within the rows that
        // remain.
        cur_ = rows_.empty() ? -1 : std::clamp(savedCur_, 0, int(rows_.size()) - 1);
        bof_ = eof_ = rows_.empty();
    }
    SetState(TDataSetState::Browse);
    CalculateFields();
    Notify(inserting ? TDataEvent::DataSetChange : TDataEvent::RecordChange);
    Fire(AfterCancel);
    if (inserting) Fire(AfterScroll);
}

void TDataSet::Delete()
{
    CheckActive();
    // Deleting while inserting only discards the new row.
    if (state_ == TDataSetState::Insert) {
        Cancel();
        return;
    }
    if (rows_.empty())
        throw EDatabaseError(QString("%1: Cannot perform this operation on an empty dataset").arg(name_));
    CheckEditable();
    Fire(BeforeDelete);
    Fire(BeforeScroll);
    // The database row is deleted first; if it changed meanwhile, RowChangedByAnother throws and
    // rows_ keeps the reread row.
    WriteDelete(rows_[size_t(cur_)]);
    editBuf_.clear();
    original_.clear();
    modified_ = false;
    rows_.erase(rows_.begin() + cur_);
    // Deleting the last row moves to the new last one; deleting the only row leaves cur_ -1.
    if (cur_ >= int(rows_.size())) cur_ = int(rows_.size()) - 1;
    bof_ = eof_ = rows_.empty();
    SetState(TDataSetState::Browse);
    CalculateFields();
    Notify(TDataEvent::DataSetChange);
    Fire(AfterDelete);
    Fire(AfterScroll);
}

// ---------------------------------------------------------------- TConnection

bool IsPostgresAddress(const QString& where)
{
    const QString w = where.trimmed();
    return w.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           w.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

namespace {

TPasswordPrompt& Prompt()
{
    static TPasswordPrompt prompt;
    return prompt;
}

// "pellmark on 127.0.0.1-5432 as anna.db" in the folder of the default
// database file.
QString ServerStandInPath(const QString& where)
{
    const QUrl url(where);
    // A server address gets a local file path built from the database name, the host and the port
    // (5432 when none is given), with every character outside letters, digits, space, dot,
    // underscore and hyphen turned into an underscore.
    QString name = QStringLiteral("%1 on %2-%3").arg(url.path().mid(1), url.host()).arg(url.port(5432));
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9 ._-]")), QStringLiteral("_"));
    return QFileInfo(AppFile(QStringLiteral("Pellmark.db"))).absoluteDir().filePath(name + ".db");
}

} // namespace

static std::map<QString, QString>& StandIns()
{
    // Maps each server's local path to the address it was opened from.
    static std::map<QString, QString> standIns;
    return standIns;
}

void SetDatabasePasswordPrompt(TPasswordPrompt prompt) { Prompt() = std::move(prompt); }
const TPasswordPrompt& DatabasePasswordPrompt() { return Prompt(); }

QString DatabaseWhereOf(const QString& path)
{
    // A path that is not a server's local path is its own address.
    auto it = StandIns().find(path);
    return it == StandIns().end() ? path : it->second;
}
QString DatabaseDescription(const TConnection& connection)
{
    const QString where = connection.Driver().Where();
    // A file is described by its native path; a server by database name, host, port and user, the
    // host and user taken from the URL or else from its query items.
    if (!connection.IsServer()) return QStringLiteral("SQLite file %1").arg(QDir::toNativeSeparators(where));
    const QUrl url(where);
    QUrlQuery query(url);
    QString user = url.userName();
    if (user.isEmpty()) user = query.queryItemValue(QStringLiteral("user"));
    QString host = url.host();
    if (host.isEmpty()) host = query.queryItemValue(QStringLiteral("host"));
    QString text = QStringLiteral("PostgreSQL database %1").arg(url.path().mid(1));
    if (!host.isEmpty()) text += QStringLiteral(" on %1:%2").arg(host).arg(url.port(5432));
    if (!user.isEmpty()) text += QStringLiteral(" as %1").arg(user);
    return text;
}

TConnection::TConnection() : driver_(MakeSqliteDriver()) {}

TConnection::~TConnection()
{
    // Datasets may outlive the connection; clearing registered_ keeps their destructors away from
    // this list.
    for (TDataSet* ds : dataSets_) ds->registered_ = false;
    Close();
}

void TConnection::Close()
{
    driver_->Close();
    // Closing forgets any transaction nesting.
    transLevel_ = 0;
}

bool TConnection::Connected() const { return driver_->Connected(); }
QString TConnection::DriverName() const { return driver_->Name(); }
TDriver& TConnection::Driver() const { return *driver_; }

sqlite3* TConnection::Handle() const
{
    // Only a SQLite driver has a handle; a server driver gives null.
    const auto* sqlite = dynamic_cast<const TSqliteDriver*>(driver_.get());
    return sqlite ? sqlite->Handle() : nullptr;
}

void TConnection::SetBusyTimeout(int ms)
{
    // Kept so a driver made by a later Open gets the same timeout.
    busyTimeout_ = ms;
    driver_->SetBusyTimeout(ms);
}

void TConnection::Open(const QString& where)
{
    Close();
    const bool server = IsPostgresAddress(where);
    // The driver is replaced only when the kind of database changes; reopening the same kind
    // reuses it.
    if (server != server_ || !driver_) {
        driver_ = server ? MakePostgresDriver() : MakeSqliteDriver();
        server_ = server;
    }
    driver_->SetBusyTimeout(busyTimeout_);
    driver_->Open(where);
    // path_ is the file for SQLite, or for a server the local path that StandIns maps back to the
    // address given.
    path_ = server ? ServerStandInPath(driver_->Where()) : driver_->Where();
    if (server) StandIns()[path_] = where;
    // A new generation makes every dataset drop statements and table info from the previous
    // database.
    ++generation_;
    if (AfterConnect) AfterConnect();
}

void TConnection::ExecRaw(const QString& sql)
{
    if (!Connected()) throw EDatabaseError("The database is not open");
    driver_->Exec(sql);
}

int TConnection::Execute(const QString& jetSql)
{
    if (!Connected()) throw EDatabaseError("The database is not open");
    const QStringList statements = driver_->Translate(jetSql);
    int changes = 0;
    bool ddl = false;
    // All translated statements run in one transaction, nested as a savepoint if one is open, and
    // any failure rolls back the whole batch.
    BeginTrans();
    try {
        for (const QString& s : statements) {
            // The batch counts as DDL once any statement so far began with CREATE, ALTER or DROP.
            ddl = ddl || s.startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive) ||
                  s.startsWith(QLatin1String("ALTER"), Qt::CaseInsensitive) ||
                  s.startsWith(QLatin1String("DROP"), Qt::CaseInsensitive);
            changes += driver_->Exec(s);
        }
    } catch (...) {
        RollbackTrans();
        // The driver is told of a schema change even on failure when any statement reached was
        // DDL.
        if (ddl) driver_->SchemaChanged();
        throw;
    }
    CommitTrans();
    if (ddl) {
        driver_->SchemaChanged();
        ++generation_;   // datasets read the tables' columns again
    }
    return changes;
}

bool TConnection::HasTable(const QString& table)
{
    return Connected() && driver_->HasTable(table);
}

bool TConnection::HasColumn(const QString& table, const QString& column)
{
    if (!Connected()) return false;
    // Column names match without case.
    for (const TTableColumn& c : driver_->TableColumns(table))
        if (c.name.compare(column, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool TConnection::StorageFailed() const
{
    if (!Connected()) return true;
    // Inside a transaction, a transaction the driver reports lost counts as a storage failure.
    if (transLevel_ > 0 && driver_->TransactionLost()) return true;
    return driver_->StorageFailed();
}

void TConnection::BeginTrans()
{
    if (!Connected()) throw EDatabaseError("The database is not open");
    // Nesting uses savepoints: the first level begins a transaction and level n adds savepoint
    // pm_level n. Example: two BeginTrans calls give Begin, then pm_level1, and transLevel_ 2.
    if (transLevel_ == 0) driver_->Begin();
    else driver_->Savepoint(QString("pm_level%1").arg(transLevel_));
    ++transLevel_;
}

void TConnection::CommitTrans()
{
    if (transLevel_ == 0) throw EDatabaseError("No transaction is active");
    // Committing level 2 releases pm_level1 and committing level 1 commits; a failed final commit
    // resets the level to 0 before rethrowing.
    if (transLevel_ == 1) {
        try {
            driver_->Commit();
        } catch (...) {
            transLevel_ = 0;
            throw;
        }
    } else {
        driver_->Release(QString("pm_level%1").arg(transLevel_ - 1));
    }
    --transLevel_;
}

void TConnection::RollbackTrans()
{
    // With no transaction or no connection this does nothing. From level 2 it rolls back to
    // pm_level1 and leaves level 1; from level 1 it rolls back the whole transaction.
    if (transLevel_ == 0 || !Connected()) return;
    --transLevel_;
    if (transLevel_ == 0) driver_->Rollback();
    else driver_->RollbackTo(QString("pm_level%1").arg(transLevel_));
}

} // namespace pm
