/*
 * Runs calculation and data exchange over a form tree the engine owns. It caches a field list and
 * a name index, rebuilding them when the structure or name version moves, and keeps a calculation
 * order of the fields that have expressions. It also holds callbacks for changes and for one
 * attached display. Recalculate orders fields so referenced ones come first, replaces each field's
 * <name> references with other fields' values, expands host calls through OnEvaluateFunction and
 * hands the rest to the math parser. Changes are reported through Changed, which BeginUpdate and
 * EndUpdate fold into one notification.
 */
#include "forms/dfengine.h"

#include "forms/mathparser.h"

#include "components/entry.h"
#include "components/formatting.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <climits>

namespace pm {

namespace {
// Host calls nest at most this deep, and one expression answers at most this
// many calls: a formula from a definition file must not hang or exhaust the
// stack.
constexpr int kMaxCallDepth = 64;
constexpr int kMaxCallsPerExpression = 1000;
// Field values may themselves hold references that later fields replace, so
// a hostile form could grow a formula without bound; substitution stops
// when the text reaches this length (the formula then fails as text).
constexpr qsizetype kMaxFormulaText = 1 << 20;

// Format for every numeric field value and every parsed result written back as text.
const QString kNumberFormat = QStringLiteral("0.##########");
} // namespace

TDFEngine::TDFEngine() : FForm(std::make_unique<TDFForm>())
{
    // Each owned form carries a pointer back to the engine; the destructor and NewForm clear it
    // before the form is left.
    FForm->SetEngine(this);
}

TDFEngine::~TDFEngine()
{
    // The callback is moved out before it runs, so an AttachDisplay or DetachDisplay it triggers
    // cannot destroy the function while it is running.
    if (auto detached = std::move(FDisplayDetached))
        detached();
    if (FForm)
        FForm->SetEngine(nullptr);
}

void TDFEngine::SetForm(const TDFForm* form)
{
    // Null and the engine's own form are ignored; otherwise the owned form copies the given one.
    if (form && form != FForm.get())
        FForm->Assign(form);
}

void TDFEngine::AttachDisplay(const void* target, TDisplayNotify notify, std::function<void()> detached)
{
    // One display at a time: a new attach replaces the old one without calling its detached
    // callback.
    FDisplayTarget = target;
    FDisplayNotify = std::move(notify);
    FDisplayDetached = std::move(detached);
}

void TDFEngine::DetachDisplay(const void* target)
{
    // Only the attached target can detach, so a display that was already replaced leaves the
    // current one in place.
    if (FDisplayTarget == target) {
        FDisplayTarget = nullptr;
        FDisplayNotify = nullptr;
        FDisplayDetached = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Form

void TDFEngine::NewForm()
{
    // The old form loses its engine pointer before it is destroyed.
    if (FForm)
        FForm->SetEngine(nullptr);
    FForm.reset();
    FForm = std::make_unique<TDFForm>();
    FForm->SetEngine(this);
    FForm->AddPage();
    // The order holds pointers into the old tree, so it must go.
    CalcOrder.clear();
    Changed(FForm.get(), false);
}

bool TDFEngine::FormDataStored() const { return FForm->PageCount() > 0; }

QByteArray TDFEngine::FormData() const
{
    // A form whose first page has no children saves as empty.
    if (FForm->PageCount() == 0 || FForm->Pages(0)->ChildCount() == 0)
        return QByteArray();
    return FForm->SaveToBytes();
}

void TDFEngine::SetFormData(const QByteArray& block)
{
    NewForm();
    // An empty block leaves the single blank page made by NewForm.
    if (!block.isEmpty())
        FForm->LoadFromBytes(block);
}

TDFPage* TDFEngine::AddPage() { return FForm->AddPage(); }
int TDFEngine::PageCount() const { return FForm->PageCount(); }
TDFPage* TDFEngine::Pages(int index) const { return FForm->Pages(index); }

// ---------------------------------------------------------------------------
// Fields

const std::vector<TDFField*>& TDFEngine::FieldList() const
{
    // The cache is keyed on the global structure version, so any structural change rebuilds it.
    // Only pages directly under the form and fields directly under a page are collected, in tree
    // order. That order is the field order that the name index's positions refer to.
    const quint64 version = TDefinedStream::StructureVersion();
    if (version != FFieldCacheVersion) {
        FFieldCache.clear();
        for (int i = 0; i < FForm->ChildCount(); ++i) {
            auto* page = dynamic_cast<TDFPage*>(FForm->Children(i));
            if (!page)
                continue;
            for (int j = 0; j < page->ChildCount(); ++j)
                if (auto* f = dynamic_cast<TDFField*>(page->Children(j)))
                    FFieldCache.push_back(f);
        }
        FFieldCacheVersion = version;
    }
    return FFieldCache;
}

int TDFEngine::FieldCount() const { return int(FieldList().size()); }

TDFField* TDFEngine::Fields(int index) const
{
    const auto& list = FieldList();
    if (index < 0 || size_t(index) >= list.size())
        return nullptr;
    return list[size_t(index)];
}

// Returns the first field whose name matches regardless of case; FieldByName throws instead of
// returning null.
TDFField* TDFEngine::FindField(const QString& name) const
{
    for (TDFField* f : FieldList())
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

TDFField* TDFEngine::FieldByName(const QString& name) const
{
    TDFField* f = FindField(name);
    if (!f)
        throw EDFError("Field \"" + name + "\" was not found");
    return f;
}

void TDFEngine::ClearFields()
{
    // The bracket turns all the clears into one notification and is closed on exceptions too. The
    // list is copied because FieldList hands out the cache, which a structural change during
    // SetData would clear.
    BeginUpdate();
    try {
        for (TDFField* f : std::vector<TDFField*>(FieldList()))
            f->SetData(QString());
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TDFEngine::LoadFromDataset(const TDFDataRecord& dataset, bool mustExist)
{
    // A throw for a missing link leaves the fields before it already set.
    for (TDFField* f : std::vector<TDFField*>(FieldList())) {
        const QString link = f->FieldLink();
        if (link.isEmpty())
            continue;
        if (dataset.HasField(link))
            f->SetValue(dataset.FieldText(link));
        else if (mustExist)
            throw EDFDatasetError("Dataset field \"" + link + "\" was not found");
    }
}

void TDFEngine::SaveToDataset(TDFDataRecord& dataset, bool mustExist) const
{
    for (TDFField* f : FieldList()) {
        const QString link = f->FieldLink();
        if (link.isEmpty())
            continue;
        if (!dataset.HasField(link)) {
            if (mustExist)
                throw EDFDatasetError("Dataset field \"" + link + "\" was not found");
            continue;
        }
        // Numeric formats write typed values; every other format, checkboxes included, writes the
        // raw data text.
        switch (f->Format()) {
        case dfInteger:
            dataset.SetFieldInteger(link, f->AsInteger());
            break;
        case dfFloat:
        case dfPercent:
            dataset.SetFieldFloat(link, f->AsFloat());
            break;
        default:
            dataset.SetFieldText(link, f->Data());
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Change notification

void TDFEngine::Changed(TDefinedStream* object, bool isLoading)
{
    // Inside a BeginUpdate/EndUpdate bracket only the fact of a change is kept.
    if (FUpdating) {
        FChangePending = true;
        return;
    }
    if (OnChange)
        OnChange(this, object, isLoading);
    if (FDisplayNotify)
        FDisplayNotify(isLoading);
}

void TDFEngine::DimChanged(TDFPage* page, bool isLoading)
{
    if (OnDimChange)
        OnDimChange(this, page, isLoading);
}

void TDFEngine::BeginUpdate()
{
    // Changed runs before the flag is set, so one notification fires at the start of every batch.
    // The flag is a bool, not a count, so the first EndUpdate ends the batch even after two
    // BeginUpdate calls.
    Changed(FForm.get(), false);
    FUpdating = true;
    FChangePending = false;
}

void TDFEngine::EndUpdate()
{
    FUpdating = false;
    // A second notification fires only if something changed in between.
    if (FChangePending) {
        FChangePending = false;
        Changed(FForm.get(), false);
    }
}

bool TDFEngine::LogFieldChange(const QString& name, const QString& oldValue)
{
    // Always succeeds; entries read "name=old value" and stay in call order.
    ChangeLog.append(name + "=" + oldValue);
    return true;
}

// ---------------------------------------------------------------------------
// Recalculation

void TDFEngine::Recalculate()
{
    // A recalculation started from a callback during another one returns at once; the flag is
    // reset on exceptions too.
    if (FRecalculating)
        return;
    FRecalculating = true;
    try {
        RecalculateAll();
    } catch (...) {
        FRecalculating = false;
        throw;
    }
    FRecalculating = false;
}

void TDFEngine::RecalculateAll()
{
    if (!CalcOrder.empty() && FCalcOrderStructure != TDefinedStream::StructureVersion()) {
        // The order holds fields of the tree it was built on; when the tree
        // was replaced without NewForm it is built again rather than used.
        const auto& list = FieldList();
        // Only a dead pointer forces a rebuild. If every ordered field survived, the old order is
        // kept, so a field given an expression since then is not calculated until the order is
        // cleared.
        QSet<const TDFField*> live(list.begin(), list.end());
        for (const auto& entry : CalcOrder)
            if (!live.contains(entry.second)) {
                CalcOrder.clear();
                break;
            }
    }
    if (CalcOrder.empty())
        BuildCalcOrder();
    FCalcOrderStructure = TDefinedStream::StructureVersion();
    // A copy is walked, so a handler that clears or rebuilds CalcOrder cannot break the loop.
    const auto order = CalcOrder;
    for (const auto& entry : order)
        CalculateField(entry.second);
}

void TDFEngine::BuildCalcOrder()
{
    CalcOrder.clear();
    // Names are upper-cased to match the upper-cased expressions below.
    for (TDFField* f : FieldList())
        if (!f->Expression().isEmpty())
            CalcOrder.emplace_back(f->FieldName().toUpper(), f);
    const int count = int(CalcOrder.size());
    int i = 0;
    int moves = 0;
    QString lastName, lastExpression;
    // Each entry is checked against every later one. When its expression names a later field as
    // "<NAME>", the two swap and position i is checked again, so referenced fields move ahead.
    // Example: [C, B] with C = "<B>+1" becomes [B, C]. A cycle such as A = "<B>", B = "<A>" swaps
    // until kMaxCalcMoves, and the message below names the last pair.
    while (i < count - 1 && moves < kMaxCalcMoves) {
        const QString x = CalcOrder[size_t(i)].second->Expression().toUpper();
        // A field named exactly TotAppDiv, with case, goes to the front instead of being ordered
        // by its references.
        if (CalcOrder[size_t(i)].second->FieldName() == "TotAppDiv") {
            auto entry = CalcOrder[size_t(i)];
            CalcOrder.erase(CalcOrder.begin() + i);
            CalcOrder.insert(CalcOrder.begin(), entry);
        } else {
            for (int j = i + 1; j < count; ++j) {
                if (x.contains("<" + CalcOrder[size_t(j)].first + ">")) {
                    std::swap(CalcOrder[size_t(i)], CalcOrder[size_t(j)]);
                    lastName = CalcOrder[size_t(j)].first;
                    lastExpression = x;
                    --i;
                    ++moves;
                    break;
                }
            }
        }
        ++i;
    }
    if (moves >= kMaxCalcMoves && OnShowMessage)
        OnShowMessage("This form contains a circular reference which may prevent it from calculating correctly. "
                      "\r\n\r\nField name: " + lastName + "\r\nExpression: " + lastExpression);
}

void TDFEngine::CalculateField(TDFField* field)
{
    if (!field || field->Expression().isEmpty())
        return;
    // References are replaced first, so host calls and the parser see values, not names.
    const QString text = SubstituteFieldValues(field->Expression());
    const QString old = field->Data();
    const QString result = EvaluateExpression(field, text);
    field->SetValue(result);
    // Recalculated is set only when the stored data actually changed.
    if (field->Data() != old)
        Recalculated = true;
}

namespace {
// The text a field contributes to another's formula: numbers formatted, checkboxes as 1 or 0,
// combo lists as the case-insensitive index of the data among the items, and "-1" when absent.
// Example: items "Red\r\nGreen\r\n" with data "green" give "1".
QString ValueText(const TDFField* f)
{
    switch (f->Format()) {
    case dfInteger:
    case dfFloat:
    case dfPercent:
        return FormatFloat(kNumberFormat, f->AsFloat());
    case dfCheckbox:
        return f->Checked() ? "1" : "0";
    case dfCombolist: {
        QString items = f->ComboItems();
        items.replace("\r\n", "\n").replace('\r', '\n');
        // One trailing line break is dropped so it adds no empty item.
        if (items.endsWith('\n'))
            items.chop(1);
        const QStringList lines = items.isEmpty() ? QStringList() : items.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].compare(f->Data(), Qt::CaseInsensitive) == 0)
                return QString::number(i);
        return "-1";
    }
    default:
        return f->Data();
    }
}
} // namespace

namespace {
// Names with '<' or '>' cannot be cut out whole between brackets, and outside ASCII, upper-casing
// and case-insensitive comparison can disagree. Such names are therefore found by searching the
// text rather than by key.
bool IsPlainName(const QString& name)
{
    for (QChar c : name)
        if (c.unicode() >= 0x80 || c == '<' || c == '>')
            return false;
    return true;
}

// The fields that the texts between each "<" and the next ">", in upper
// case, name (each an ascending list of positions): a field with a plain
// name can only be referred to when its name is one of these texts.
void CollectReferences(const QString& text, const QHash<QString, std::vector<int>>& plain,
                       std::vector<const std::vector<int>*>& hits)
{
    hits.clear();
    // Each '<' is paired with the first '>' after it, and overlapping opens are all tried, so
    // "<<A>" looks up both "<A" and "A". A '<' with no later '>' ends the scan.
    for (qsizetype open = text.indexOf('<'); open >= 0; open = text.indexOf('<', open + 1)) {
        const qsizetype close = text.indexOf('>', open + 1);
        if (close < 0)
            break;
        const auto hit = plain.constFind(text.mid(open + 1, close - open - 1).toUpper());
        if (hit != plain.cend())
            hits.push_back(&*hit);
    }
}
} // namespace

struct TDFEngine::TNameIndex {
    // The versions the index was last built for.
    quint64 Structure = 0, Names = 0;
    // plain names: the positions in field order of the fields of each
    // upper-case name
    QHash<QString, std::vector<int>> Plain;
    // fields whose names are not plain are searched for in every text
    std::vector<int> Other;
};

const TDFEngine::TNameIndex& TDFEngine::NameIndex() const
{
    const auto& list = FieldList();
    if (!FNameIndex)
        FNameIndex = std::make_unique<TNameIndex>();
    TNameIndex& index = *FNameIndex;
    if (index.Structure != TDefinedStream::StructureVersion() || index.Names != TDFField::NameVersion()) {
        index.Plain.clear();
        index.Other.clear();
        for (int i = 0; i < int(list.size()); ++i) {
            const QString& name = list[size_t(i)]->FieldName();
            // Positions go in ascending order because i only grows, which the search in
            // SubstituteFieldValues relies on.
            if (IsPlainName(name))
                index.Plain[name.toUpper()].push_back(i);
            else
                index.Other.push_back(i);
        }
        index.Structure = TDefinedStream::StructureVersion();
        index.Names = TDFField::NameVersion();
    }
    return index;
}

// Fields are visited in field order, each once, and replace their references
// while the text still holds a "<". A field with a plain name can only be
// referred to when its upper-case name is one of the texts between "<" and
// ">", so only those fields (and any with other names) are visited; the
// result is that of visiting every field.
QString TDFEngine::SubstituteFieldValues(const QString& text) const
{
    QString t = text;
    if (!t.contains('<'))
        return t;
    const auto& list = FieldList();
    const TNameIndex& index = NameIndex();
    std::vector<const std::vector<int>*> hits;
    CollectReferences(t, index.Plain, hits);
    int next = 0;   // the first field position not visited yet
    for (;;) {
        if (!t.contains('<') || t.size() > kMaxFormulaText)
            break;
        int candidate = INT_MAX;
        // Each list is ascending, so its first position not below next is its smallest. The
        // candidate is the lowest such position over all referenced names and the other-names
        // list.
        for (const std::vector<int>* positions : hits)
            for (int pos : *positions)
                if (pos >= next) {
                    candidate = qMin(candidate, pos);
                    break;
                }
        for (int pos : index.Other)
            if (pos >= next) {
                candidate = qMin(candidate, pos);
                break;
            }
        if (candidate == INT_MAX)
            break;
        // Each field is visited at most once, which bounds the loop by the field count. Example:
        // fields [A, B], text "<B>*2" and B's value "<A>". B at position 1 turns the text into
        // "<A>*2", but A at position 0 is behind next, so "<A>" stays, just as visiting A and then
        // B would leave it.
        next = candidate + 1;
        TDFField* f = list[size_t(candidate)];
        const QString ref = "<" + f->FieldName() + ">";
        // Matched regardless of case, as FindField matches names.
        if (t.contains(ref, Qt::CaseInsensitive)) {
            const QString value = ValueText(f);
            t.replace(ref, value, Qt::CaseInsensitive);
            CollectReferences(t, index.Plain, hits);   // a value may form new references
        }
    }
    return t;
}

namespace {
// Counted per thread; the guard undoes its increment on exceptions as well.
thread_local int gCallDepth = 0;
struct TDepthGuard {
    TDepthGuard() { ++gCallDepth; }
    ~TDepthGuard() { --gCallDepth; }
};
} // namespace

QString TDFEngine::EvaluateExpression(TDFField* field, const QString& text)
{
    TDepthGuard guard;
    QString t = text;
    // Beyond the depth limit, host calls stay as text and only the parser runs.
    if (gCallDepth <= kMaxCallDepth) {
        // Every occurrence of a call's text gets the same result, so identical calls are answered
        // once. An empty call text ends the expansion.
        for (int calls = 0; t.contains('@') && calls < kMaxCallsPerExpression; ++calls) {
            QString name;
            QStringList args;
            const QString call = ParseFunctionCall(t, name, args);
            if (call.isEmpty())
                break;
            const QString result = CallHostFunction(field, name, args);
            t.replace(call, result, Qt::CaseInsensitive);
        }
    }
    // The fallback result is the text without quotes. The parser gets the text with them, and its
    // number replaces the fallback only when parsing succeeds.
    QString r = t;
    r.remove('"');
    r.remove('\'');
    TMathParser parser;
    parser.ParseString = t;
    parser.Parse();
    if (!parser.ParseError())
        r = FormatFloat(kNumberFormat, double(parser.ParseValue()));
    return r;
}

QString TDFEngine::CallHostFunction(TDFField* field, const QString& name, QStringList args)
{
    // Arguments are evaluated first, each nesting EvaluateExpression one level deeper, so the
    // handler sees values.
    for (QString& arg : args)
        arg = EvaluateExpression(field, arg);
    // With no handler, or one that leaves value alone, the result is "0".
    QString value = "0";
    if (OnEvaluateFunction)
        OnEvaluateFunction(this, field, name, args, value);
    return value;
}

QString TDFEngine::LocatePDFBackground(const QString& executableFolder) const
{
    QString name = FForm->ExternalPDFFile();
    if (name.isEmpty())
        return QString();
    // "tax" becomes "tax.pdf", while "Tax.PDF" stays as it is.
    if (!name.endsWith(".pdf", Qt::CaseInsensitive))
        name += ".pdf";
    // The handler's answer is taken as is, with no fallback to the folder below.
    if (OnLocatePDFBackground) {
        QString spec = name;
        // The handler takes a non-const engine, hence the cast.
        OnLocatePDFBackground(const_cast<TDFEngine*>(this), spec);
        return spec;
    }
    // A name that does not exist as given, relative to the working directory, is looked for in
    // "PDF Forms" under the executable folder. That path is returned without checking that it
    // exists.
    if (!QFileInfo::exists(name))
        name = QDir(executableFolder).filePath("PDF Forms/" + name);
    return name;
}

} // namespace pm
