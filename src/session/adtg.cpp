/*
 * Converts a TAdtgRecordset to and from the TableGram byte stream that begins with "TG!". Write
 * first derives every column's wire form (type, size, flags, length prefix), supplies a single
 * base table and property sets when none are given, then emits header, handler options, recordset
 * descriptor, context, table and column descriptors, one original row per row and the done token.
 * Read walks the same tokens in the same order with a bounds-checked reader. It limits each
 * element to its declared size so trailing fields are skipped, then replays original, insert,
 * change and delete rows into a flat row list. Internal WriteError and ReadError exceptions become
 * a false return plus message in WriteAdtg and ReadAdtg.
 */
#include "session/adtg.h"

#include "components/win1252.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace pm {

namespace {

// Tokens of the TableGram.
constexpr uint8_t kTokenHeader = 0x01;
// The handler options, recordset descriptor and context tokens must come in this order after the
// header; Read fails on any other order.
constexpr uint8_t kTokenHandlerOptions = 0x02;
constexpr uint8_t kTokenResultDescriptor = 0x03;
constexpr uint8_t kTokenTableDescriptor = 0x05;
constexpr uint8_t kTokenColumnDescriptor = 0x06;
// An original row carries a whole row. A change or delete row edits the original row read just
// before it, and an insert row stands on its own.
constexpr uint8_t kTokenOriginalRow = 0x07;
constexpr uint8_t kTokenChangeRow = 0x0A;
constexpr uint8_t kTokenDeleteRow = 0x0C;
constexpr uint8_t kTokenInsertRow = 0x0D;
// Ends the row data; Read requires it, so a stream that simply stops is refused.
constexpr uint8_t kTokenDone = 0x0F;
constexpr uint8_t kTokenResultContext = 0x10;

// Column data types.
enum : uint16_t {
    // FixedSize, IsTextType, TypeFitsKind and KindOf switch on these. EMPTY, NULL, ERROR, HCHAPTER
    // and VARNUMERIC fit no kind, so Describe throws on them and KindOf refuses them.
    DBTYPE_EMPTY = 0x00, DBTYPE_NULL = 0x01, DBTYPE_I2 = 0x02, DBTYPE_I4 = 0x03,
    DBTYPE_R4 = 0x04, DBTYPE_R8 = 0x05, DBTYPE_CY = 0x06, DBTYPE_DATE = 0x07,
    DBTYPE_BSTR = 0x08, DBTYPE_ERROR = 0x0A, DBTYPE_BOOL = 0x0B, DBTYPE_DECIMAL = 0x0E,
    DBTYPE_I1 = 0x10, DBTYPE_UI1 = 0x11, DBTYPE_UI2 = 0x12, DBTYPE_UI4 = 0x13,
    DBTYPE_I8 = 0x14, DBTYPE_UI8 = 0x15, DBTYPE_GUID = 0x48, DBTYPE_BYTES = 0x80,
    DBTYPE_STR = 0x81, DBTYPE_WSTR = 0x82, DBTYPE_NUMERIC = 0x83, DBTYPE_DBDATE = 0x85,
    DBTYPE_DBTIME = 0x86, DBTYPE_DBTIMESTAMP = 0x87, DBTYPE_HCHAPTER = 0x88,
    DBTYPE_VARNUMERIC = 0x8B,
};

// Column flags.
constexpr uint32_t kFlagWriteUnknown = 0x0008;
// On a text or byte type this marks values stored at the column's full width with no length
// prefix; on other types the default flags in Describe set it.
constexpr uint32_t kFlagFixedLength = 0x0010;
// A column counts as nullable when either this or kFlagMayBeNull is set, on both the writing and
// the reading side; only nullable columns get a bit in a row's presence map.
constexpr uint32_t kFlagIsNullable = 0x0020;
constexpr uint32_t kFlagMayBeNull = 0x0040;
constexpr uint32_t kFlagIsLong = 0x0080;
// Chapter columns are refused when writing (Describe) and when reading (ReadColumnDescriptor),
// whether the flag or the HCHAPTER type marks them.
constexpr uint32_t kFlagIsChapter = 0x2000;
constexpr uint32_t kFlagKeyColumn = 0x8000;

// Presence map bits of the column descriptor (the three bytes read as one
// big-endian number).
constexpr uint32_t kHasFriendlyName = 0x800000;
constexpr uint32_t kHasBaseTableOrdinal = 0x400000;
constexpr uint32_t kHasBaseColumnOrdinal = 0x200000;
constexpr uint32_t kHasBaseColumnName = 0x100000;
constexpr uint32_t kHasBaseCatalog = 0x020000;
constexpr uint32_t kHasBaseSchema = 0x010000;
constexpr uint32_t kHasCollatingSequence = 0x008000;
constexpr uint32_t kHasComputeMode = 0x004000;
constexpr uint32_t kHasDateTimePrecision = 0x002000;
constexpr uint32_t kHasDefaultValue = 0x001000;
constexpr uint32_t kHasAutoIncrement = 0x000100;
constexpr uint32_t kHasCaseSensitive = 0x000080;
constexpr uint32_t kHasMultiValued = 0x000040;
constexpr uint32_t kHasSearchable = 0x000020;
constexpr uint32_t kHasUnique = 0x000010;
constexpr uint32_t kHasOctetLength = 0x000008;
// The four name and ordinal bits are the only ones a column's stored presence keeps. The lower
// bits are rebuilt on writing from which optional attributes the column holds. Fields follow in
// bit order from high to low, which Write and ReadColumnDescriptor both keep.
constexpr uint32_t kNamePresenceBits = 0xF00000;

// A read recordset may not hold more values than this (rows count as values
// too): a report's recordsets are a few thousand values, and a stream of
// millions of values that take no bytes (NULLs) is refused before it fills
// the memory (a million values are some 32 MB).
constexpr size_t kMaxCells = 1'000'000;

// The memo column size that the writer announces, in characters.
constexpr uint32_t kMemoMaxLength = 536870910;

// Written verbatim as the identifiers of the handler options and the recordset descriptor; Read
// skips both without comparing them.
const char kRecordsetGuid[16] = {'\xB6', '\x92', '\xF2', '\x3F', '\x04', '\xB2', '\xCF', '\x11',
                                 '\x8D', '\x23', '\x00', '\xAA', '\x00', '\x5F', '\xFE', '\x58'};
const char kResultGuid[16] = {'\xD2', '\xAD', '\x63', '\xF6', '\x02', '\xEB', '\xCF', '\x11',
                              '\xB0', '\xE3', '\x00', '\xAA', '\x00', '\x3F', '\x00', '\x0F'};
// Property-set identifiers. ReadPropertySets compares against these two to decide which property
// identifiers carry a boolean or a text value.
const char kPropSetRowset[16] = {'\xBE', '\x22', '\xB5', '\xC8', '\xF3', '\x5C', '\xCE', '\x11',
                                 '\xAD', '\xE5', '\x00', '\xAA', '\x00', '\x44', '\x77', '\x3D'};
const char kPropSetAdc[16] = {'\xC1', '\x3C', '\x8E', '\xB6', '\xEB', '\x6D', '\xD0', '\x11',
                              '\x8D', '\xF6', '\x00', '\xAA', '\x00', '\x5F', '\xFE', '\x58'};

// Builds a 16-byte QByteArray from one of the tables above, for writing and for comparison with
// read identifiers.
QByteArray Guid(const char (&bytes)[16]) { return QByteArray(bytes, 16); }

TAdtgProperty IntProperty(uint32_t id, int32_t value)
{
    TAdtgProperty p;
    p.id = id;
    p.type = TAdtgProperty::Integer;
    p.intValue = value;
    return p;
}

TAdtgProperty BoolProperty(uint32_t id, bool value)
{
    TAdtgProperty p;
    p.id = id;
    p.type = TAdtgProperty::Boolean;
    p.boolValue = value;
    return p;
}

// The text stays empty; the default result properties use such entries for their table, schema,
// catalog, resync and reshape texts.
TAdtgProperty StringProperty(uint32_t id)
{
    TAdtgProperty p;
    p.id = id;
    p.type = TAdtgProperty::String;
    return p;
}

// The properties a Windows-written TableGram carries: the recordset's
// "Auto Recalc", "Update Resync" and the unique table, schema, catalog,
// resync command and reshape name ...
std::vector<TAdtgPropertySet> DefaultResultProperties()
{
    TAdtgPropertySet adc;
    adc.guid = Guid(kPropSetAdc);
    adc.properties = {IntProperty(0x0B, 1), IntProperty(0x13, 1), StringProperty(0x0D),
                      StringProperty(0x0E), StringProperty(0x0F), StringProperty(0x10),
                      StringProperty(0x12)};
    return {adc};
}

// ... and as its context: changeable and updatable, command time-out 30,
// no row limit; batch size 15, update criteria "changed columns", fetch
// sizes 15 and 50, normal thread priority.
std::vector<TAdtgPropertySet> DefaultContextProperties()
{
    TAdtgPropertySet rowset;
    rowset.guid = Guid(kPropSetRowset);
    rowset.properties = {BoolProperty(0x7F, true), BoolProperty(0x86, true),
                         IntProperty(0x22, 30), IntProperty(0x49, 0)};
    TAdtgPropertySet adc;
    adc.guid = Guid(kPropSetAdc);
    adc.properties = {IntProperty(0x04, 15), IntProperty(0x05, 2), IntProperty(0x03, 15),
                      IntProperty(0x07, 50), IntProperty(0x08, 3)};
    return {rowset, adc};
}

// Byte size of a fixed-size type's value; 0 for the text and byte types
// (whose size the column gives) and for types this codec does not carry.
uint32_t FixedSize(uint16_t dbType)
{
    switch (dbType) {
    case DBTYPE_I1: case DBTYPE_UI1: return 1;
    case DBTYPE_I2: case DBTYPE_UI2: case DBTYPE_BOOL: return 2;
    case DBTYPE_I4: case DBTYPE_UI4: case DBTYPE_R4: return 4;
    case DBTYPE_I8: case DBTYPE_UI8: case DBTYPE_R8: case DBTYPE_CY: case DBTYPE_DATE: return 8;
    // Three 16-bit fields each (year, month, day or hour, minute, second), the layout WriteValue
    // and ReadValue use.
    case DBTYPE_DBDATE: case DBTYPE_DBTIME: return 6;
    case DBTYPE_DECIMAL: case DBTYPE_GUID: case DBTYPE_DBTIMESTAMP: return 16;
    // One byte each of precision, scale and sign plus a 16-byte magnitude: 3 + 16 = 19, as
    // WriteValue writes NUMERIC.
    case DBTYPE_NUMERIC: return 19;
    default: return 0;
    }
}

// Byte arrays count here too because they share the text layout: fixed width, or a one-byte or
// four-byte length prefix, in WriteText and ReadValue.
bool IsTextType(uint16_t dbType)
{
    return dbType == DBTYPE_WSTR || dbType == DBTYPE_BSTR || dbType == DBTYPE_STR ||
           dbType == DBTYPE_BYTES;
}

// Bytes per unit of adtgColumnMaxLength for the text and byte types.
uint32_t UnitSize(uint16_t dbType)
{
    // Two bytes per character for the UTF-16 types, one for ANSI text and bytes; a DBTYPE_WSTR
    // column of maxLength 50 holds up to 100 bytes.
    return dbType == DBTYPE_WSTR || dbType == DBTYPE_BSTR ? 2 : 1;
}

// Used by Describe when a column sets no dbType of its own. The final return only serves a kind
// value outside the listed ones.
uint16_t DefaultDbType(TAdtgKind kind)
{
    switch (kind) {
    case TAdtgKind::Text: case TAdtgKind::Memo: return DBTYPE_WSTR;
    case TAdtgKind::Long: case TAdtgKind::AutoNumber: return DBTYPE_I4;
    case TAdtgKind::Currency: return DBTYPE_CY;
    case TAdtgKind::DateTime: return DBTYPE_DATE;
    case TAdtgKind::YesNo: return DBTYPE_BOOL;
    case TAdtgKind::Decimal: return DBTYPE_DECIMAL;
    case TAdtgKind::AnsiText: return DBTYPE_STR;
    case TAdtgKind::Integer: return DBTYPE_I2;
    case TAdtgKind::Single: return DBTYPE_R4;
    case TAdtgKind::Double: return DBTYPE_R8;
    case TAdtgKind::Guid: return DBTYPE_GUID;
    case TAdtgKind::Binary: return DBTYPE_BYTES;
    }
    return DBTYPE_EMPTY;
}

// Whether a wire type can carry a kind's values.
bool TypeFitsKind(uint16_t dbType, TAdtgKind kind)
{
    // Checks an explicit dbType against the column's kind, so that WriteValue's Expect on the
    // value's alternative matches the wire type. Text and AnsiText accept both the ANSI and the
    // UTF-16 types.
    switch (kind) {
    case TAdtgKind::Text: case TAdtgKind::Memo:
        return dbType == DBTYPE_WSTR || dbType == DBTYPE_BSTR || dbType == DBTYPE_STR;
    case TAdtgKind::AnsiText: return dbType == DBTYPE_STR || dbType == DBTYPE_WSTR || dbType == DBTYPE_BSTR;
    case TAdtgKind::Long: case TAdtgKind::AutoNumber: return dbType == DBTYPE_I4;
    case TAdtgKind::Integer:
        return dbType == DBTYPE_I1 || dbType == DBTYPE_I2 || dbType == DBTYPE_I4 ||
               dbType == DBTYPE_I8 || dbType == DBTYPE_UI1 || dbType == DBTYPE_UI2 ||
               dbType == DBTYPE_UI4 || dbType == DBTYPE_UI8;
    case TAdtgKind::Currency: return dbType == DBTYPE_CY;
    case TAdtgKind::DateTime:
        return dbType == DBTYPE_DATE || dbType == DBTYPE_DBDATE || dbType == DBTYPE_DBTIME ||
               dbType == DBTYPE_DBTIMESTAMP;
    case TAdtgKind::YesNo: return dbType == DBTYPE_BOOL;
    case TAdtgKind::Decimal: return dbType == DBTYPE_DECIMAL || dbType == DBTYPE_NUMERIC;
    case TAdtgKind::Single: return dbType == DBTYPE_R4;
    case TAdtgKind::Double: return dbType == DBTYPE_R8;
    case TAdtgKind::Guid: return dbType == DBTYPE_GUID;
    case TAdtgKind::Binary: return dbType == DBTYPE_BYTES;
    }
    return false;
}

// A Decimal column announces its own precision; other types get their digit count, such as 10 for
// I4 or 15 for R8, and 255 where no count applies (text, dates, GUIDs).
uint32_t DefaultPrecision(const TAdtgColumn& c, uint16_t dbType)
{
    if (c.kind == TAdtgKind::Decimal)
        return c.precision;
    switch (dbType) {
    case DBTYPE_I1: case DBTYPE_UI1: return 3;
    case DBTYPE_I2: case DBTYPE_UI2: return 5;
    case DBTYPE_I4: case DBTYPE_UI4: return 10;
    case DBTYPE_I8: case DBTYPE_CY: return 19;
    case DBTYPE_UI8: return 20;
    case DBTYPE_R4: return 7;
    case DBTYPE_R8: return 15;
    default: return 255;
    }
}

// Where the bits of the row maps go: the first column in the highest bit of
// the first byte.
bool MapBit(const QByteArray& map, size_t index)
{
    // Column index 10 is in byte 1 at bit 7 - 2 = 5, mask 0x20. The map must hold at least index /
    // 8 + 1 bytes, which the callers size from the column counts.
    return (uint8_t(map[qsizetype(index / 8)]) >> (7 - index % 8)) & 1;
}

// ---------------------------------------------------------------- writing

struct WriteError {
    QString text;
};

// Appends to a growing byte array; every multi-byte number is converted to little-endian, matching
// the little-endian header mark Write emits.
class Out {
public:
    QByteArray bytes;

    void U8(uint8_t v) { bytes.append(char(v)); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void I32(int32_t v) { Raw(&v, 4); }
    void I64(int64_t v) { Raw(&v, 8); }
    void F64(double v) { Raw(&v, 8); }
    void F32(float v) { Raw(&v, 4); }
    void Bytes(const QByteArray& b) { bytes.append(b); }
    void Bytes(const char* data, qsizetype size) { bytes.append(data, size); }
    // Length in characters, then UTF-16LE.
    void Name(const QString& s, const char* what)
    {
        // The count is a 16-bit character count; QString::size counts UTF-16 units, so a character
        // outside the BMP counts as two.
        if (s.size() > 0xFFFF)
            throw WriteError{QString("%1 is longer than 65535 characters").arg(what)};
        U16(uint16_t(s.size()));
        Utf16(s);
    }
    // Length in bytes, then UTF-16LE.
    void ByteCountString(const QString& s)
    {
        // The prefix counts bytes, so 32767 characters give 65534 bytes, the largest even count a
        // USHORT holds.
        if (s.size() > 0x7FFF)
            throw WriteError{"a property text is longer than 32767 characters"};
        U16(uint16_t(s.size() * 2));
        Utf16(s);
    }
    // Writes each UTF-16 code unit low byte first; surrogate pairs pass through as two units.
    void Utf16(const QString& s)
    {
        for (QChar ch : s)
            U16(ch.unicode());
    }
    // Starts an element with a USHORT size; End fills the size in.
    qsizetype Begin(uint8_t token)
    {
        // The size is a zero placeholder until End. The returned offset is the first byte of the
        // body, after token and size.
        U8(token);
        U16(0);
        return bytes.size();
    }
    void End(qsizetype start, const char* what)
    {
        // The size counts only the body: an element with a 10-byte body gets 10. It is patched
        // into the two bytes before the body, so End must get the offset of its own Begin.
        qsizetype size = bytes.size() - start;
        if (size > 0xFFFF)
            throw WriteError{QString("the %1 is larger than 65535 bytes").arg(what)};
        uint16_t le = qToLittleEndian(uint16_t(size));
        std::memcpy(bytes.data() + start - 2, &le, 2);
    }

private:
    template <typename T>
    void Raw(const T* v, int size)
    {
        // Copies the little-endian form of the value; size matches sizeof(T) at every call site.
        T le = qToLittleEndian(*v);
        bytes.append(reinterpret_cast<const char*>(&le), size);
    }
};

void WritePropertySets(Out& out, const std::vector<TAdtgPropertySet>& sets)
{
    // An empty list writes not even a count. ReadPropertySets treats an element that ends there as
    // holding no sets, so the pair round-trips.
    if (sets.empty())
        return;
    out.U16(uint16_t(std::min<size_t>(sets.size(), 0xFFFF)));
    for (const TAdtgPropertySet& set : sets) {
        if (set.guid.size() != 16)
            throw WriteError{"a property set identifier is not 16 bytes"};
        out.Bytes(set.guid);
        if (set.properties.size() > 0xFFFF)
            throw WriteError{"a property set holds more than 65535 properties"};
        out.U16(uint16_t(set.properties.size()));
        for (const TAdtgProperty& p : set.properties) {
            out.U32(p.id);
            switch (p.type) {
            case TAdtgProperty::Boolean:
                // Booleans are a 2-byte value: 0xFFFF for true, 0 for false. The reader takes any
                // non-zero value as true.
                out.U16(2);
                out.U16(p.boolValue ? 0xFFFF : 0x0000);
                break;
            case TAdtgProperty::Integer:
                out.U16(4);
                out.I32(p.intValue);
                break;
            case TAdtgProperty::String:
                out.ByteCountString(p.stringValue);
                break;
            }
        }
    }
}

// The wire description of one column, everything derived filled in.
struct WireColumn {
    // The wire type actually written: the column's own dbType, or DefaultDbType of its kind.
    uint16_t dbType = 0;
    uint32_t maxLength = 0;
    uint32_t flags = 0;
    bool fixedText = false;      // text or bytes of the column's whole length
    // Chosen when the largest value fits in 255 bytes; otherwise values carry a four-byte signed
    // length.
    bool shortPrefix = false;    // one-byte length prefix
    bool nullable = false;
};

// Derives the wire form of one column and refuses columns that cannot be written; where is the
// column's name for messages. It runs for every column before any byte is produced.
WireColumn Describe(const TAdtgColumn& c, const QString& where)
{
    WireColumn w;
    w.dbType = c.dbType ? c.dbType : DefaultDbType(c.kind);
    if (!TypeFitsKind(w.dbType, c.kind))
        throw WriteError{QString("%1: type 0x%2 does not fit its kind").arg(where).arg(w.dbType, 2, 16, QChar('0'))};
    const bool text = IsTextType(w.dbType);
    // Precedence for the size: an explicit maxLength, then the memo size, then the column size,
    // then the unlimited binary size. Text without any of these is an error.
    if (c.maxLength) {
        w.maxLength = *c.maxLength;
    } else if (text) {
        if (c.kind == TAdtgKind::Memo)
            w.maxLength = kMemoMaxLength;
        else if (c.size)
            w.maxLength = c.size;
        else if (c.kind == TAdtgKind::Binary)
            w.maxLength = 0xFFFFFFFF;
        else
            throw WriteError{QString("%1: a text column needs its size").arg(where)};
    } else {
        w.maxLength = FixedSize(w.dbType);
    }
    // Explicit flags are taken as they are; otherwise the flags are built from the column's kind,
    // nullability and key mark. Non-text types get FixedLength, memos get IsLong.
    if (c.flags) {
        w.flags = *c.flags;
    } else {
        w.flags = kFlagWriteUnknown;
        if (!text)
            w.flags |= kFlagFixedLength;
        if (c.nullable)
            w.flags |= kFlagIsNullable | kFlagMayBeNull;
        if (c.kind == TAdtgKind::Memo)
            w.flags |= kFlagIsLong;
        if (c.key)
            w.flags |= kFlagKeyColumn;
    }
    // Checked after the choice above, so explicit flags cannot bring a chapter column through.
    if (w.flags & kFlagIsChapter)
        throw WriteError{QString("%1: chapter columns are not written").arg(where)};
    w.nullable = (w.flags & (kFlagIsNullable | kFlagMayBeNull)) != 0;
    if (text) {
        w.fixedText = (w.flags & kFlagFixedLength) != 0;
        // For example a WSTR column of maxLength 100 needs 200 bytes and takes the one-byte
        // prefix; maxLength 128 needs 256 and takes the four-byte one.
        w.shortPrefix = uint64_t(w.maxLength) * UnitSize(w.dbType) <= 255;
    }
    return w;
}

// Where a value sits, put into words only when something is wrong with it.
struct Where {
    // Row and column are zero-based here and printed one-based by Text; the column is held by
    // reference, so a Where must not outlive the recordset it points into.
    size_t row;
    size_t column;
    const TAdtgColumn& c;
    QString Text() const
    {
        return QString("row %1, column %2 (%3)").arg(row + 1).arg(column + 1).arg(c.name);
    }
};

// Returns the value's alternative of type T, or throws naming the cell, for instance when an
// int64_t sits in a text column.
template <typename T>
const T& Expect(const TAdtgValue& v, const Where& where)
{
    if (const T* p = std::get_if<T>(&v))
        return *p;
    throw WriteError{QString("%1: the value is of the wrong type for the column").arg(where.Text())};
}

// Range-checks the int64_t against the wire width before narrowing, so 40000 in an I2 column
// throws instead of wrapping. I8 and UI8 are written as the raw 64-bit value without a check.
void WriteInteger(Out& out, uint16_t dbType, int64_t v, const Where& where)
{
    auto check = [&](int64_t lo, int64_t hi) {
        if (v < lo || v > hi)
            throw WriteError{QString("%1: %2 is out of the column's range").arg(where.Text()).arg(v)};
    };
    switch (dbType) {
    case DBTYPE_I1: check(-128, 127); out.U8(uint8_t(int8_t(v))); break;
    case DBTYPE_UI1: check(0, 255); out.U8(uint8_t(v)); break;
    case DBTYPE_I2: check(-32768, 32767); out.U16(uint16_t(int16_t(v))); break;
    case DBTYPE_UI2: check(0, 65535); out.U16(uint16_t(v)); break;
    case DBTYPE_I4: check(INT32_MIN, INT32_MAX); out.I32(int32_t(v)); break;
    case DBTYPE_UI4: check(0, UINT32_MAX); out.U32(uint32_t(v)); break;
    case DBTYPE_I8: case DBTYPE_UI8: out.I64(v); break;
    }
}

// data is already in wire encoding (UTF-16LE, Windows-1252 or raw bytes); its size is checked in
// bytes against maxLength times the unit size.
void WriteText(Out& out, const WireColumn& w, const QByteArray& data, const Where& where)
{
    const uint32_t unit = UnitSize(w.dbType);
    if (w.fixedText) {
        const uint64_t size = uint64_t(w.maxLength) * unit;
        if (uint64_t(data.size()) > size)
            throw WriteError{QString("%1: the value is longer than the column").arg(where.Text())};
        out.Bytes(data);
        // Fixed-length text is padded with blanks, bytes with zeros.
        const char pad = w.dbType == DBTYPE_BYTES ? '\0' : ' ';
        // Pads unit by unit: a fixed WSTR column of maxLength 5 holding "ab" gets 4 data bytes and
        // three blank characters, 6 more bytes, 10 in all.
        for (uint64_t i = uint64_t(data.size()); i < size; i += unit) {
            out.U8(uint8_t(pad));
            if (unit == 2)
                out.U8(0);
        }
        return;
    }
    if (uint64_t(data.size()) > uint64_t(w.maxLength) * unit)
        throw WriteError{QString("%1: the value is longer than the column").arg(where.Text())};
    // The one-byte prefix is safe here because shortPrefix means maxLength times the unit size is
    // at most 255, and the size check above has passed.
    if (w.shortPrefix) {
        out.U8(uint8_t(data.size()));
    } else {
        if (data.size() > INT32_MAX)
            throw WriteError{QString("%1: the value is too long").arg(where.Text())};
        out.I32(int32_t(data.size()));
    }
    out.Bytes(data);
}

// Low byte first for each UTF-16 unit, the same order Out::Utf16 uses, producing the byte form
// WriteText measures and pads.
QByteArray Utf16Bytes(const QString& s)
{
    QByteArray b;
    b.reserve(s.size() * 2);
    for (QChar ch : s) {
        b.append(char(ch.unicode() & 0xFF));
        b.append(char(ch.unicode() >> 8));
    }
    return b;
}

// Picks the encoding from the wire type, not the kind, and requires the matching value alternative
// through Expect. Only non-NULL values reach this function.
void WriteValue(Out& out, const TAdtgColumn& c, const WireColumn& w, const TAdtgValue& v,
                const Where& where)
{
    switch (w.dbType) {
    case DBTYPE_WSTR: case DBTYPE_BSTR:
        WriteText(out, w, Utf16Bytes(Expect<QString>(v, where)), where);
        break;
    case DBTYPE_STR:
        WriteText(out, w, ToWin1252(Expect<QString>(v, where)), where);
        break;
    case DBTYPE_BYTES:
        WriteText(out, w, Expect<QByteArray>(v, where), where);
        break;
    case DBTYPE_I1: case DBTYPE_UI1: case DBTYPE_I2: case DBTYPE_UI2: case DBTYPE_I4:
    case DBTYPE_UI4: case DBTYPE_I8: case DBTYPE_UI8:
        WriteInteger(out, w.dbType, Expect<int64_t>(v, where), where);
        break;
    // R4 narrows the double to float; DATE stores the double day number unchanged.
    case DBTYPE_R4: out.F32(float(Expect<double>(v, where))); break;
    case DBTYPE_R8: case DBTYPE_DATE: out.F64(Expect<double>(v, where)); break;
    // Stored as the Currency's raw 64-bit unit count.
    case DBTYPE_CY: out.I64(Expect<Currency>(v, where).Units()); break;
    case DBTYPE_BOOL: out.U16(Expect<bool>(v, where) ? 0xFFFF : 0x0000); break;
    // DECIMAL layout: two reserved bytes, scale, sign byte (0x80 for negative), then the high 32
    // bits, then the low 64 bits as two little-endian halves.
    case DBTYPE_DECIMAL: {
        const TAdtgDecimal& d = Expect<TAdtgDecimal>(v, where);
        if (d.scale > 28)
            throw WriteError{QString("%1: a decimal scale above 28").arg(where.Text())};
        out.U16(0);
        out.U8(d.scale);
        out.U8(d.negative ? 0x80 : 0x00);
        out.U32(d.hi);
        out.U32(uint32_t(d.lo));
        out.U32(uint32_t(d.lo >> 32));
        break;
    }
    // NUMERIC layout: precision, scale, a sign byte of 1 for positive and 0 for negative, then a
    // 128-bit little-endian magnitude whose top 32 bits are always zero here.
    case DBTYPE_NUMERIC: {
        const TAdtgDecimal& d = Expect<TAdtgDecimal>(v, where);
        if (d.scale > 28)
            throw WriteError{QString("%1: a decimal scale above 28").arg(where.Text())};
        // The precision byte comes from the column (its wire precision first), capped at 255 to
        // fit the byte.
        out.U8(uint8_t(std::min<uint32_t>(c.wirePrecision.value_or(c.precision), 255)));
        out.U8(d.scale);
        out.U8(d.negative ? 0 : 1);
        out.U32(uint32_t(d.lo));
        out.U32(uint32_t(d.lo >> 32));
        out.U32(d.hi);
        out.U32(0);
        break;
    }
    case DBTYPE_GUID: {
        const QByteArray& g = Expect<QByteArray>(v, where);
        if (g.size() != 16)
            throw WriteError{QString("%1: a GUID is not 16 bytes").arg(where.Text())};
        out.Bytes(g);
        break;
    }
    // The value is a double day number split into calendar fields; out-of-range or non-finite
    // values are refused before DecodeDate and DecodeTime run.
    case DBTYPE_DBDATE: case DBTYPE_DBTIME: case DBTYPE_DBTIMESTAMP: {
        const double t = Expect<double>(v, where);
        if (!std::isfinite(t) || t < -693593.0 || t > 2958466.0)
            throw WriteError{QString("%1: the date is out of range").arg(where.Text())};
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
        DecodeDate(t, year, month, day);
        DecodeTime(t, hour, minute, second, msec);
        if (w.dbType != DBTYPE_DBTIME) {
            out.U16(uint16_t(year));
            out.U16(uint16_t(month));
            out.U16(uint16_t(day));
        }
        if (w.dbType != DBTYPE_DBDATE) {
            out.U16(uint16_t(hour));
            out.U16(uint16_t(minute));
            out.U16(uint16_t(second));
        }
        if (w.dbType == DBTYPE_DBTIMESTAMP)
            out.U32(uint32_t(msec) * 1000000u);
        break;
    }
    default:
        throw WriteError{QString("%1: type 0x%2 is not written").arg(where.Text()).arg(w.dbType, 2, 16, QChar('0'))};
    }
}

// Column numbers in messages are one-based, like the ordinals written in the descriptors.
QString ColumnWhere(const TAdtgColumn& c, size_t index)
{
    return QString("column %1 (%2)").arg(index + 1).arg(c.name);
}

// Builds the whole stream in memory and throws WriteError on the first problem, so no partial
// stream is ever returned.
QByteArray Write(const TAdtgRecordset& rs)
{
    const size_t columnCount = rs.columns.size();
    if (columnCount > 0xFFFF)
        throw WriteError{"more than 65535 columns"};
    std::vector<WireColumn> wire;
    wire.reserve(columnCount);
    // Every column is described before output starts, so a bad column fails before rows are looked
    // at.
    for (size_t i = 0; i < columnCount; ++i)
        wire.push_back(Describe(rs.columns[i], ColumnWhere(rs.columns[i], i)));

    // The base tables: as given, or the one table of the recordset.
    std::vector<TAdtgTable> tables = rs.tables;
    // With no tables given, one table is made from tableName. It counts the non-computed columns
    // and lists the key columns by base ordinal, falling back to the one-based position.
    if (tables.empty()) {
        TAdtgTable t;
        t.ordinal = 1;
        t.originalName = rs.tableName;
        t.updateName = rs.tableName;
        for (size_t i = 0; i < columnCount; ++i) {
            const TAdtgColumn& c = rs.columns[i];
            if (c.computed)
                continue;
            ++t.columnCount;
            if (c.key)
                t.keyColumns.push_back(c.baseColumnOrdinal ? c.baseColumnOrdinal : uint16_t(i + 1));
        }
        // Key ordinals are written in ascending order; with key columns at positions 3 and 1 the
        // list becomes 1, 3.
        std::sort(t.keyColumns.begin(), t.keyColumns.end());
        tables.push_back(t);
    }
    if (tables.size() > 0xFFFF)
        throw WriteError{"more than 65535 base tables"};
    // Maps a column's base-table name to the table's ordinal, ignoring case and matching update or
    // original name. An empty name means the first table, which always exists at this point.
    auto tableOrdinal = [&](const QString& name) -> uint16_t {
        if (name.isEmpty())
            return tables.front().ordinal;
        for (const TAdtgTable& t : tables)
            if (t.updateName.compare(name, Qt::CaseInsensitive) == 0 ||
                t.originalName.compare(name, Qt::CaseInsensitive) == 0)
                return t.ordinal;
        throw WriteError{QString("a column's base table \"%1\" is not among the tables").arg(name)};
    };

    Out out;
    // Header: "TG!", version 0.0, little-endian, non-Unicode row text.
    out.U8(kTokenHeader);
    // 7 is the size of the header body that follows: three signature bytes and four zero bytes.
    // Read needs at least 7 and byte 5 of the body to be zero.
    out.U8(7);
    out.Bytes("TG!", 3);
    out.U8(0);
    out.U8(0);
    out.U8(0);
    out.U8(0);

    // Every element below goes through Begin and End, so its size covers exactly its body.
    qsizetype at = out.Begin(kTokenHandlerOptions);
    out.Bytes(Guid(kRecordsetGuid));
    out.U8(rs.updateType);
    out.Name(rs.originalUrl, "the original address");
    out.Name(rs.updateUrl, "the update address");
    out.Name(rs.friendlyName, "the handler name");
    out.U16(rs.asyncOptions);
    out.End(at, "handler options");

    // Fits 16 bits because the column count is already limited to 65535.
    uint16_t visible = 0, computed = 0;
    for (const TAdtgColumn& c : rs.columns) {
        visible += c.visible ? 1 : 0;
        computed += c.computed ? 1 : 0;
    }
    at = out.Begin(kTokenResultDescriptor);
    out.Bytes(Guid(kResultGuid));
    out.U8(0);   // reserved
    out.U8(0);   // snapshot cursor
    out.U8(0);   // not normalized
    out.U16(visible);
    out.U16(uint16_t(columnCount));
    out.U16(computed);
    out.U16(uint16_t(tables.size()));
    out.U16(0);  // order-by columns
    // Read treats the row count as a hint, so the cap only affects the announced number.
    out.U32(uint32_t(std::min<size_t>(rs.rows.size(), UINT32_MAX)));
    // The stored property sets, when the recordset holds them, are written back unchanged;
    // otherwise the defaults are used.
    WritePropertySets(out, rs.resultProperties ? *rs.resultProperties : DefaultResultProperties());
    out.End(at, "recordset descriptor");

    at = out.Begin(kTokenResultContext);
    WritePropertySets(out, rs.contextProperties ? *rs.contextProperties : DefaultContextProperties());
    out.End(at, "recordset context");

    // Each table is written with code page 0, followed by its key-column ordinals.
    for (const TAdtgTable& t : tables) {
        at = out.Begin(kTokenTableDescriptor);
        out.U16(t.ordinal);
        out.Name(t.originalName, "a table name");
        out.Name(t.updateName, "a table name");
        out.U16(0);  // code page
        out.U16(t.columnCount);
        if (t.keyColumns.size() > 0xFFFF)
            throw WriteError{"more than 65535 key columns"};
        out.U16(uint16_t(t.keyColumns.size()));
        for (uint16_t k : t.keyColumns)
            out.U16(k);
        out.End(at, "table descriptor");
    }

    for (size_t i = 0; i < columnCount; ++i) {
        const TAdtgColumn& c = rs.columns[i];
        const WireColumn& w = wire[i];
        // Without a stored presence, a computed column gets only a friendly name and any other
        // column gets all four name bits; a stored presence keeps only its name bits.
        uint32_t presence = c.presence ? (*c.presence & kNamePresenceBits)
                                       : (c.computed ? kHasFriendlyName : kNamePresenceBits);
        if (c.baseCatalog) presence |= kHasBaseCatalog;
        if (c.baseSchema) presence |= kHasBaseSchema;
        if (c.collatingSequence) presence |= kHasCollatingSequence;
        if (c.computeMode) presence |= kHasComputeMode;
        if (c.dateTimePrecision) presence |= kHasDateTimePrecision;
        if (c.defaultValue) presence |= kHasDefaultValue;
        // The auto-increment mark is written when no presence was stored, when the column sets it,
        // or when the stored presence had it; its value defaults to true only for AutoNumber.
        const bool autoInc = c.autoIncrement.value_or(c.kind == TAdtgKind::AutoNumber);
        if (!c.presence || c.autoIncrement || (*c.presence & kHasAutoIncrement)) presence |= kHasAutoIncrement;
        if (c.caseSensitive) presence |= kHasCaseSensitive;
        if (c.multiValued) presence |= kHasMultiValued;
        if (c.searchable) presence |= kHasSearchable;
        if (c.unique) presence |= kHasUnique;
        if (c.octetLength) presence |= kHasOctetLength;

        at = out.Begin(kTokenColumnDescriptor);
        out.U8(uint8_t(presence >> 16));
        out.U8(uint8_t(presence >> 8));
        out.U8(uint8_t(presence));
        // Ordinals are 1 to n in column order, which is what Read checks after sorting.
        out.U16(uint16_t(i + 1));
        if (presence & kHasFriendlyName)
            out.Name(c.name, "a column name");
        if (presence & kHasBaseTableOrdinal)
            out.U16(tableOrdinal(c.baseTable));
        if (presence & kHasBaseColumnOrdinal)
            out.U16(c.baseColumnOrdinal ? c.baseColumnOrdinal : uint16_t(i + 1));
        if (presence & kHasBaseColumnName)
            out.Name(c.baseColumn.isEmpty() ? c.name : c.baseColumn, "a column name");
        // The fixed part: type, size, precision, scale and flags, always present in this order.
        out.U16(w.dbType);
        out.U32(w.maxLength);
        out.U32(c.wirePrecision.value_or(DefaultPrecision(c, w.dbType)));
        // Non-decimal columns announce scale 255 unless a read scale is kept in wireScale.
        out.I32(c.wireScale.value_or(c.kind == TAdtgKind::Decimal ? c.scale : 255));
        out.U32(w.flags);
        if (c.baseCatalog) out.Name(*c.baseCatalog, "a catalog name");
        if (c.baseSchema) out.Name(*c.baseSchema, "a schema name");
        if (c.collatingSequence) out.I32(*c.collatingSequence);
        if (c.computeMode) out.I32(*c.computeMode);
        if (c.dateTimePrecision) out.U32(*c.dateTimePrecision);
        // A default value is written as 16 raw bytes, and other lengths are refused.
        if (c.defaultValue) {
            if (c.defaultValue->size() != 16)
                throw WriteError{QString("%1: a default value is not 16 bytes").arg(ColumnWhere(c, i))};
            out.Bytes(*c.defaultValue);
        }
        if (presence & kHasAutoIncrement) out.U16(autoInc ? 0xFFFF : 0x0000);
        if (c.caseSensitive) out.U16(*c.caseSensitive ? 0xFFFF : 0x0000);
        if (c.multiValued) out.U16(*c.multiValued ? 0xFFFF : 0x0000);
        if (c.searchable) out.U32(*c.searchable);
        if (c.unique) out.U16(*c.unique ? 0xFFFF : 0x0000);
        if (c.octetLength) out.U32(*c.octetLength);
        // The visible mark closes the fields this writer emits; the reader skips anything after it
        // in the element.
        out.U16(c.visible ? 0xFFFF : 0x0000);
        out.End(at, "column descriptor");
    }

    // Only nullable columns take a bit, so the map size depends on them alone: 9 nullable columns
    // need 2 bytes.
    size_t nullableCount = 0;
    for (const WireColumn& w : wire)
        nullableCount += w.nullable ? 1 : 0;
    const size_t mapSize = (nullableCount + 7) / 8;

    for (size_t r = 0; r < rs.rows.size(); ++r) {
        const TAdtgRow& row = rs.rows[r];
        if (row.size() != columnCount)
            throw WriteError{QString("row %1 has %2 values for %3 columns").arg(r + 1).arg(row.size()).arg(columnCount)};
        out.U8(kTokenOriginalRow);
        // Presence of the nullable columns' values; the unused low bits of
        // the last byte are set, as Windows writes them.
        QByteArray map(qsizetype(mapSize), char(0xFF));
        size_t n = 0;
        for (size_t i = 0; i < columnCount; ++i) {
            if (!wire[i].nullable)
                continue;
            if (IsNull(row[i]))
                map[qsizetype(n / 8)] = char(uint8_t(map[qsizetype(n / 8)]) & ~(0x80 >> (n % 8)));
            ++n;
        }
        out.Bytes(map);
        for (size_t i = 0; i < columnCount; ++i) {
            const Where where{r, i, rs.columns[i]};
            // NULL values write nothing after the map; a NULL in a column without a map bit could
            // not be represented, hence the error.
            if (IsNull(row[i])) {
                if (!wire[i].nullable)
                    throw WriteError{where.Text() + ": NULL in a column that is not nullable"};
                continue;
            }
            WriteValue(out, rs.columns[i], wire[i], row[i], where);
        }
    }
    out.U8(kTokenDone);
    return out.bytes;
}

// ---------------------------------------------------------------- reading

struct ReadError {
    QString text;
};

// A read-only cursor over borrowed bytes; the QByteArray must outlive the reader. Every read
// checks the remaining size first and throws ReadError with the byte position.
class In {
public:
    In(const QByteArray& data) : data_(reinterpret_cast<const uint8_t*>(data.constData())), end_(size_t(data.size())) {}

    size_t Pos() const { return pos_; }
    size_t Remaining() const { return end_ - pos_; }
    bool AtEnd() const { return pos_ >= end_; }

    // The position in the message is the reader's current offset, measured from the start of the
    // whole data even in sub-readers made by Element.
    [[noreturn]] void Fail(const QString& what) const
    {
        throw ReadError{QString("%1 at byte %2").arg(what).arg(pos_)};
    }
    // Compares against the remaining count rather than adding to the position, so a huge n cannot
    // overflow.
    void Need(uint64_t n, const char* what) const
    {
        if (n > Remaining())
            Fail(QString("%1 runs past the end of its data (%2 bytes needed, %3 left)")
                     .arg(what).arg(n).arg(Remaining()));
    }
    uint8_t U8(const char* what)
    {
        Need(1, what);
        return data_[pos_++];
    }
    uint16_t U16(const char* what) { return Fixed<uint16_t>(what); }
    uint32_t U32(const char* what) { return Fixed<uint32_t>(what); }
    int32_t I32(const char* what) { return Fixed<int32_t>(what); }
    int64_t I64(const char* what) { return Fixed<int64_t>(what); }
    uint64_t U64(const char* what) { return Fixed<uint64_t>(what); }
    double F64(const char* what)
    {
        uint64_t bits = U64(what);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    float F32(const char* what)
    {
        uint32_t bits = U32(what);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // Returns a pointer into the borrowed data, valid only as long as that data.
    const uint8_t* Take(uint64_t n, const char* what)
    {
        Need(n, what);
        const uint8_t* p = data_ + pos_;
        pos_ += size_t(n);
        return p;
    }
    QByteArray Bytes(uint64_t n, const char* what)
    {
        const uint8_t* p = Take(n, what);
        return QByteArray(reinterpret_cast<const char*>(p), qsizetype(n));
    }
    QString Utf16(uint64_t chars, const char* what)
    {
        // chars * 2 stays small for the callers here: a 16-bit count or half of a checked length.
        const uint8_t* p = Take(chars * 2, what);
        QString s(qsizetype(chars), Qt::Uninitialized);
        for (uint64_t i = 0; i < chars; ++i)
            s[qsizetype(i)] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
        return s;
    }
    // Length in characters, then UTF-16LE.
    QString Name(const char* what) { return Utf16(U16(what), what); }
    // Length in bytes, then UTF-16LE.
    QString ByteCountString(const char* what)
    {
        const uint16_t bytes = U16(what);
        // UTF-16 needs whole units; a count of 7 bytes is refused.
        if (bytes % 2)
            Fail(QString("%1 has an odd byte count").arg(what));
        return Utf16(bytes / 2, what);
    }
    // An element with a USHORT size: a reader limited to it. The caller
    // goes on after the element with Skip.
    In Element(const char* what)
    {
        // The sub-reader shares the data and stops at the element's end; the outer reader stays at
        // the body start until SkipTo. Reading past the element fails against the element's size.
        const uint16_t size = U16(what);
        Need(size, what);
        In sub = *this;
        sub.end_ = pos_ + size;
        return sub;
    }
    // Moves past the whole element, whatever the sub-reader left unread.
    void SkipTo(const In& sub) { pos_ = sub.end_; }

private:
    template <typename T>
    T Fixed(const char* what)
    {
        Need(sizeof(T), what);
        T v;
        std::memcpy(&v, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return qFromLittleEndian(v);
    }

    const uint8_t* data_;
    size_t pos_ = 0;
    size_t end_;
};

// An element that ends here holds no property sets, the case WritePropertySets produces for an
// empty list.
std::vector<TAdtgPropertySet> ReadPropertySets(In& in)
{
    std::vector<TAdtgPropertySet> sets;
    if (in.AtEnd())
        return sets;
    const uint16_t count = in.U16("the property set count");
    for (uint16_t s = 0; s < count; ++s) {
        TAdtgPropertySet set;
        set.guid = in.Bytes(16, "a property set identifier");
        const bool rowset = set.guid == Guid(kPropSetRowset);
        const bool adc = set.guid == Guid(kPropSetAdc);
        const uint16_t properties = in.U16("the property count");
        for (uint16_t i = 0; i < properties; ++i) {
            TAdtgProperty p;
            p.id = in.U32("a property identifier");
            // The identifier says which kind of value follows; the two
            // boolean ones are of the rowset set, the texts of ADO's own.
            const bool boolean = rowset && (p.id == 0x7F || p.id == 0x86);
            const bool text = adc && (p.id == 0x0D || p.id == 0x0E || p.id == 0x0F ||
                                      p.id == 0x10 || p.id == 0x12);
            if (boolean) {
                if (in.U16("a property size") != 2)
                    in.Fail("a boolean property is not 2 bytes");
                p.type = TAdtgProperty::Boolean;
                p.boolValue = in.U16("a property value") != 0;
            } else if (text) {
                p.type = TAdtgProperty::String;
                p.stringValue = in.ByteCountString("a property text");
            } else {
                const uint16_t size = in.U16("a property size");
                if (size == 4) {
                    p.type = TAdtgProperty::Integer;
                    p.intValue = in.I32("a property value");
                } else {
                    if (size % 2)
                        in.Fail("a property text has an odd byte count");
                    p.type = TAdtgProperty::String;
                    p.stringValue = in.Utf16(size / 2, "a property text");
                }
            }
            set.properties.push_back(std::move(p));
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

// A column as read, with its one-based ordinal for reordering, the ordinal of its base table to
// resolve to a name, and the wire form used to read values.
struct ReadColumn {
    TAdtgColumn column;
    uint16_t ordinal = 0;
    uint16_t baseTableOrdinal = 0;
    WireColumn wire;
};

// Maps a wire type back to a kind: UTF-16 text with IsLong becomes Memo and I4 with the
// auto-increment mark becomes AutoNumber. Unsupported types throw through in.
TAdtgKind KindOf(uint16_t dbType, uint32_t flags, bool autoIncrement, In& in)
{
    switch (dbType) {
    case DBTYPE_WSTR: case DBTYPE_BSTR: return (flags & kFlagIsLong) ? TAdtgKind::Memo : TAdtgKind::Text;
    case DBTYPE_STR: return TAdtgKind::AnsiText;
    case DBTYPE_I4: return autoIncrement ? TAdtgKind::AutoNumber : TAdtgKind::Long;
    case DBTYPE_I1: case DBTYPE_I2: case DBTYPE_I8: case DBTYPE_UI1: case DBTYPE_UI2:
    case DBTYPE_UI4: case DBTYPE_UI8: return TAdtgKind::Integer;
    case DBTYPE_CY: return TAdtgKind::Currency;
    case DBTYPE_DATE: case DBTYPE_DBDATE: case DBTYPE_DBTIME: case DBTYPE_DBTIMESTAMP:
        return TAdtgKind::DateTime;
    case DBTYPE_BOOL: return TAdtgKind::YesNo;
    case DBTYPE_DECIMAL: case DBTYPE_NUMERIC: return TAdtgKind::Decimal;
    case DBTYPE_R4: return TAdtgKind::Single;
    case DBTYPE_R8: return TAdtgKind::Double;
    case DBTYPE_GUID: return TAdtgKind::Guid;
    case DBTYPE_BYTES: return TAdtgKind::Binary;
    case DBTYPE_HCHAPTER: in.Fail("chapter columns (hierarchical recordsets) are not supported");
    default:
        in.Fail(QString("column type 0x%1 is not supported").arg(dbType, 4, 16, QChar('0')));
    }
}

// Reads one column element through a sub-reader. It fills the column's attributes and keeps the
// raw wire type, size, precision, scale and flags so that writing reproduces them.
ReadColumn ReadColumnDescriptor(In& outer)
{
    In in = outer.Element("a column descriptor");
    ReadColumn rc;
    TAdtgColumn& c = rc.column;
    const uint8_t p1 = in.U8("the column presence map");
    const uint8_t p2 = in.U8("the column presence map");
    const uint8_t p3 = in.U8("the column presence map");
    const uint32_t presence = (uint32_t(p1) << 16) | (uint32_t(p2) << 8) | p3;
    // Only the name bits are stored; Write rebuilds the rest from the optional attributes read
    // below.
    c.presence = presence & kNamePresenceBits;
    rc.ordinal = in.U16("the column ordinal");
    if (presence & kHasFriendlyName)
        c.name = in.Name("a column name");
    if (presence & kHasBaseTableOrdinal)
        rc.baseTableOrdinal = in.U16("the base table ordinal");
    if (presence & kHasBaseColumnOrdinal)
        c.baseColumnOrdinal = in.U16("the base column ordinal");
    if (presence & kHasBaseColumnName)
        c.baseColumn = in.Name("a base column name");
    // Without a friendly name the base column name stands in, or an empty name when that is absent
    // too.
    if (!(presence & kHasFriendlyName))
        c.name = c.baseColumn;
    // A column without a base table ordinal is taken as computed, mirroring Write, which gives
    // computed columns only a friendly name.
    c.computed = !(presence & kHasBaseTableOrdinal);
    const uint16_t dbType = in.U16("the column type");
    const uint32_t maxLength = in.U32("the column size");
    const uint32_t precision = in.U32("the column precision");
    const int32_t scale = in.I32("the column scale");
    const uint32_t flags = in.U32("the column flags");
    if (presence & kHasBaseCatalog) c.baseCatalog = in.Name("a catalog name");
    if (presence & kHasBaseSchema) c.baseSchema = in.Name("a schema name");
    if (presence & kHasCollatingSequence) c.collatingSequence = in.I32("the collating sequence");
    if (presence & kHasComputeMode) c.computeMode = in.I32("the compute mode");
    if (presence & kHasDateTimePrecision) c.dateTimePrecision = in.U32("the date-time precision");
    if (presence & kHasDefaultValue) c.defaultValue = in.Bytes(16, "the default value");
    if (presence & kHasAutoIncrement) c.autoIncrement = in.U16("the auto-increment mark") != 0;
    if (presence & kHasCaseSensitive) c.caseSensitive = in.U16("the case-sensitive mark") != 0;
    if (presence & kHasMultiValued) c.multiValued = in.U16("the multi-valued mark") != 0;
    if (presence & kHasSearchable) c.searchable = in.U32("the searchable mark");
    if (presence & kHasUnique) c.unique = in.U16("the unique mark") != 0;
    if (presence & kHasOctetLength) c.octetLength = in.U32("the octet length");
    c.visible = in.U16("the visible mark") != 0;
    // Calculation information and anything newer follow; skipped.
    outer.SkipTo(in);

    // Checked after SkipTo so the error position is the outer reader's position behind the
    // element.
    if ((flags & kFlagIsChapter) || dbType == DBTYPE_HCHAPTER)
        outer.Fail("chapter columns (hierarchical recordsets) are not supported");
    c.kind = KindOf(dbType, flags, c.autoIncrement.value_or(false), outer);
    c.dbType = dbType;
    c.flags = flags;
    c.maxLength = maxLength;
    c.wirePrecision = precision;
    c.wireScale = scale;
    c.nullable = (flags & (kFlagIsNullable | kFlagMayBeNull)) != 0;
    c.key = (flags & kFlagKeyColumn) != 0;
    // Only these kinds keep the wire size as their size; memos keep it only in maxLength.
    if (c.kind == TAdtgKind::Text || c.kind == TAdtgKind::AnsiText || c.kind == TAdtgKind::Binary)
        c.size = maxLength;
    if (c.kind == TAdtgKind::Decimal) {
        c.precision = precision;
        c.scale = scale;
    }

    // Built with the same rules Describe uses, so values are read with the layout they were
    // written with.
    WireColumn& w = rc.wire;
    w.dbType = dbType;
    w.maxLength = maxLength;
    w.flags = flags;
    w.nullable = c.nullable;
    if (IsTextType(dbType)) {
        w.fixedText = (flags & kFlagFixedLength) != 0;
        w.shortPrefix = uint64_t(maxLength) * UnitSize(dbType) <= 255;
    }
    return rc;
}

QString FromUtf16Bytes(const uint8_t* p, uint64_t bytes)
{
    QString s(qsizetype(bytes / 2), Qt::Uninitialized);
    for (uint64_t i = 0; i < bytes / 2; ++i)
        s[qsizetype(i)] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    return s;
}

// Reads one non-NULL value in the column's wire layout and returns it as the alternative
// WriteValue expects for that type.
TAdtgValue ReadValue(In& in, const ReadColumn& rc)
{
    const WireColumn& w = rc.wire;
    const char* what = "a column value";
    if (IsTextType(w.dbType)) {
        uint64_t size;
        // A fixed-width value always spans the full column: maxLength times the unit size.
        if (w.fixedText) {
            size = uint64_t(w.maxLength) * UnitSize(w.dbType);
        } else if (w.shortPrefix) {
            size = in.U8("a value length");
        } else {
            const int32_t n = in.I32("a value length");
            if (n < 0)
                in.Fail("a negative value length");
            size = uint64_t(n);
        }
        // UTF-16 values must have an even byte count; 5 bytes are refused.
        if (UnitSize(w.dbType) == 2 && size % 2)
            in.Fail("a Unicode value has an odd byte count");
        const uint8_t* p = in.Take(size, what);
        if (w.dbType == DBTYPE_BYTES)
            return QByteArray(reinterpret_cast<const char*>(p), qsizetype(size));
        if (w.dbType == DBTYPE_STR)
            return FromWin1252(reinterpret_cast<const char*>(p), qsizetype(size));
        return FromUtf16Bytes(p, size);
    }
    switch (w.dbType) {
    case DBTYPE_I1: return int64_t(int8_t(in.U8(what)));
    case DBTYPE_UI1: return int64_t(in.U8(what));
    case DBTYPE_I2: return int64_t(int16_t(in.U16(what)));
    case DBTYPE_UI2: return int64_t(in.U16(what));
    case DBTYPE_I4: return int64_t(in.I32(what));
    case DBTYPE_UI4: return int64_t(in.U32(what));
    case DBTYPE_I8: case DBTYPE_UI8: return in.I64(what);
    case DBTYPE_R4: return double(in.F32(what));
    case DBTYPE_R8: return in.F64(what);
    case DBTYPE_DATE: {
        const double t = in.F64(what);
        if (!std::isfinite(t))
            in.Fail("a date that is not a number");
        return t;
    }
    case DBTYPE_CY: return Currency::FromUnits(in.I64(what));
    case DBTYPE_BOOL: return in.U16(what) != 0;
    case DBTYPE_DECIMAL: {
        TAdtgDecimal d;
        in.U16(what);  // reserved
        d.scale = in.U8(what);
        d.negative = (in.U8(what) & 0x80) != 0;
        d.hi = in.U32(what);
        const uint64_t lo = in.U32(what);
        const uint64_t mid = in.U32(what);
        // The wire holds the high 32 bits first, then the low 64 bits as two halves, the order
        // WriteValue uses.
        d.lo = lo | (mid << 32);
        if (d.scale > 28)
            in.Fail("a decimal scale above 28");
        return d;
    }
    case DBTYPE_NUMERIC: {
        TAdtgDecimal d;
        in.U8(what);  // precision
        d.scale = in.U8(what);
        // Sign byte 0 means negative and any other value positive, as WriteValue writes 1 for
        // positive.
        d.negative = in.U8(what) == 0;
        d.lo = in.U64(what);
        d.hi = in.U32(what);
        if (in.U32(what) != 0)
            in.Fail("a decimal beyond 96 bits");
        if (d.scale > 28)
            in.Fail("a decimal scale above 28");
        return d;
    }
    case DBTYPE_GUID: return in.Bytes(16, what);
    case DBTYPE_DBDATE: case DBTYPE_DBTIME: case DBTYPE_DBTIMESTAMP: {
        // A time-only value takes the calendar date 1899-12-30; a date-only value takes midnight.
        int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
        uint32_t nanoseconds = 0;
        if (w.dbType != DBTYPE_DBTIME) {
            year = in.U16(what);
            month = in.U16(what);
            day = in.U16(what);
        }
        if (w.dbType != DBTYPE_DBDATE) {
            hour = in.U16(what);
            minute = in.U16(what);
            second = in.U16(what);
        }
        if (w.dbType == DBTYPE_DBTIMESTAMP)
            nanoseconds = in.U32(what);
        TDateTime date = 0, time = 0;
        // A second of 60 is taken as 59 before encoding; any other invalid field, or more than
        // 999999999 nanoseconds, fails.
        if (!TryEncodeDate(year, month, day, date) ||
            !TryEncodeTime(hour, minute, std::min(second, 59), 0, time) || nanoseconds > 999999999)
            in.Fail("an invalid date or time");
        // Nanoseconds are truncated to whole milliseconds: 123456789 ns adds 123 ms, 123 /
        // 86400000 of a day.
        return CombineDateTime(date, time + double(nanoseconds / 1000000) / 86400000.0);
    }
    }
    in.Fail("a column value of an unsupported type");
}

// Reads a presence map with one bit per nullable column, then values only for present columns.
// Absent ones stay default-constructed.
TAdtgRow ReadRowData(In& in, const std::vector<ReadColumn>& columns, size_t nullableCount)
{
    const QByteArray map = in.Bytes((nullableCount + 7) / 8, "the row's presence map");
    TAdtgRow row(columns.size());
    size_t n = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        // n advances only for nullable columns; non-nullable columns are always read. With
        // nullable columns 1 and 3, column 3 uses map bit 1.
        if (columns[i].wire.nullable && !MapBit(map, n++))
            continue;
        row[i] = ReadValue(in, columns[i]);
    }
    return row;
}

// UpdateRowData: which columns the row sets, which of them to NULL, then the
// values of the others. Columns it does not set keep `row`'s values.
void ReadUpdateData(In& in, const std::vector<ReadColumn>& columns, TAdtgRow& row)
{
    // Both maps have one bit per column, nullable or not: 10 columns take 2 bytes each.
    const qsizetype size = qsizetype((columns.size() + 7) / 8);
    const QByteArray update = in.Bytes(uint64_t(size), "the row's update map");
    const QByteArray forceNull = in.Bytes(uint64_t(size), "the row's null map");
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!MapBit(update, i))
            continue;
        if (MapBit(forceNull, i))
            row[i] = std::monostate();
        else
            row[i] = ReadValue(in, columns[i]);
    }
}

// Parses the whole stream or throws ReadError; it accepts only the token order Write produces,
// plus insert, change and delete rows.
TAdtgRecordset Read(const QByteArray& data)
{
    In in(data);
    TAdtgRecordset rs;

    if (in.U8("the header") != kTokenHeader)
        in.Fail("not a TableGram (no header token)");
    // The header size counts the bytes after it; a larger header is accepted and its extra bytes
    // ignored.
    const uint8_t headerSize = in.U8("the header");
    if (headerSize < 7)
        in.Fail("a header shorter than 7 bytes");
    in.Need(headerSize, "the header");
    const uint8_t* header = in.Take(headerSize, "the header");
    if (std::memcmp(header, "TG!", 3) != 0)
        in.Fail("not a TableGram (no \"TG!\" signature)");
    // Byte 5 of the header body is the byte-order mark; only 0, little-endian, is read.
    if (header[5] != 0)
        in.Fail("a big-endian TableGram is not supported");

    if (in.U8("the handler options") != kTokenHandlerOptions)
        in.Fail("the handler options are missing");
    {
        // Each element is read through its own sub-reader, then skipped whole, so fields added at
        // its end do not disturb reading.
        In e = in.Element("the handler options");
        e.Bytes(16, "the recordset identifier");
        rs.updateType = e.U8("the update kind");
        rs.originalUrl = e.Name("the original address");
        rs.updateUrl = e.Name("the update address");
        rs.friendlyName = e.Name("the handler name");
        rs.asyncOptions = e.U16("the fetch options");
        in.SkipTo(e);
    }

    // The column and table counts decide how many descriptors must follow; the visible, computed
    // and order-by counts are read and not used.
    uint16_t totalColumns = 0, tableCount = 0;
    if (in.U8("the recordset descriptor") != kTokenResultDescriptor)
        in.Fail("the recordset descriptor is missing");
    {
        In e = in.Element("the recordset descriptor");
        e.Bytes(16, "the descriptor identifier");
        e.U8("the descriptor");       // reserved
        e.U8("the cursor model");
        e.U8("the normalization");
        e.U16("the visible column count");
        totalColumns = e.U16("the column count");
        e.U16("the computed column count");
        tableCount = e.U16("the table count");
        e.U16("the order-by column count");
        e.U32("the row count");       // a hint only: rows are counted as read
        // Kept so that writing the recordset again repeats them instead of the defaults.
        rs.resultProperties = ReadPropertySets(e);
        in.SkipTo(e);
    }
    if (in.U8("the recordset context") != kTokenResultContext)
        in.Fail("the recordset context is missing");
    {
        In e = in.Element("the recordset context");
        rs.contextProperties = ReadPropertySets(e);
        in.SkipTo(e);
    }

    // Each of the announced tables must follow as its own descriptor, in order, before the
    // columns.
    for (uint16_t t = 0; t < tableCount; ++t) {
        if (in.U8("a table descriptor") != kTokenTableDescriptor)
            in.Fail(QString("table descriptor %1 of %2 is missing").arg(t + 1).arg(tableCount));
        In e = in.Element("a table descriptor");
        TAdtgTable table;
        table.ordinal = e.U16("the table ordinal");
        table.originalName = e.Name("a table name");
        table.updateName = e.Name("a table name");
        e.U16("the code page");
        table.columnCount = e.U16("the table's column count");
        const uint16_t keys = e.U16("the key column count");
        // Checks the room for all key columns at once before the loop reads them.
        e.Need(uint64_t(keys) * 2, "the key columns");
        for (uint16_t k = 0; k < keys; ++k)
            table.keyColumns.push_back(e.U16("a key column"));
        in.SkipTo(e);
        rs.tables.push_back(std::move(table));
    }
    // The first table's update name, or its original name when the update name is empty, becomes
    // the recordset's table name.
    if (!rs.tables.empty())
        rs.tableName = rs.tables.front().updateName.isEmpty() ? rs.tables.front().originalName
                                                               : rs.tables.front().updateName;

    std::vector<ReadColumn> columns;
    for (uint16_t i = 0; i < totalColumns; ++i) {
        if (in.U8("a column descriptor") != kTokenColumnDescriptor)
            in.Fail(QString("column descriptor %1 of %2 is missing").arg(i + 1).arg(totalColumns));
        // Each non-computed column must name a described table ordinal; its base table is stored
        // by name, the form Write's tableOrdinal resolves again.
        ReadColumn rc = ReadColumnDescriptor(in);
        if (!rc.column.computed) {
            auto t = std::find_if(rs.tables.begin(), rs.tables.end(), [&](const TAdtgTable& table) {
                return table.ordinal == rc.baseTableOrdinal;
            });
            if (t == rs.tables.end())
                in.Fail(QString("column %1 names base table %2, which is not described")
                            .arg(i + 1).arg(rc.baseTableOrdinal));
            rc.column.baseTable = t->updateName.isEmpty() ? t->originalName : t->updateName;
        }
        columns.push_back(std::move(rc));
    }
    // Values come in the order of the column ordinals, which are 1..n.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const ReadColumn& a, const ReadColumn& b) { return a.ordinal < b.ordinal; });
    // After sorting, position i must hold ordinal i + 1, so gaps and duplicates both fail:
    // ordinals 1, 1, 3 stop at the second column.
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].ordinal != i + 1)
            in.Fail(QString("the column ordinals are not 1 to %1").arg(columns.size()));
    // Counted in ordinal order, the order in which row maps list nullable columns.
    size_t nullableCount = 0;
    for (const ReadColumn& rc : columns)
        nullableCount += rc.wire.nullable ? 1 : 0;

    // afterOriginal is true only right after an original row: the continue skips the reset at the
    // loop's end, and every other row token reaches it.
    size_t cells = 0;
    bool afterOriginal = false;
    for (;;) {
        const uint8_t token = in.U8("the row data (the end mark is missing)");
        if (token == kTokenDone)
            break;
        switch (token) {
        case kTokenOriginalRow:
            // Each row counts its values plus one for itself; with 5 columns, rows cost 6 each, so
            // at most 166666 rows fit under kMaxCells.
            cells += columns.size() + 1;
            if (cells > kMaxCells)
                in.Fail("the recordset holds too many values");
            rs.rows.push_back(ReadRowData(in, columns, nullableCount));
            afterOriginal = true;
            continue;
        // An inserted row starts as all default values and gets only the columns its update map
        // sets.
        case kTokenInsertRow: {
            cells += columns.size() + 1;
            if (cells > kMaxCells)
                in.Fail("the recordset holds too many values");
            TAdtgRow row(columns.size());
            ReadUpdateData(in, columns, row);
            rs.rows.push_back(std::move(row));
            break;
        }
        // A change edits the last row read. Because it resets afterOriginal, a second change for
        // the same row is refused.
        case kTokenChangeRow:
            if (!afterOriginal)
                in.Fail("a changed row without its original");
            ReadUpdateData(in, columns, rs.rows.back());
            break;
        // A delete removes the original row just read, so the result holds only rows that survive.
        case kTokenDeleteRow:
            if (!afterOriginal)
                in.Fail("a deleted row without its original");
            rs.rows.pop_back();
            break;
        case kTokenResultDescriptor:
            in.Fail("child recordsets (hierarchical recordsets) are not supported");
        default:
            // Tokens from 0x80 up mark child rows, below it any other token is unexpected; both
            // end reading.
            if (token >= 0x80)
                in.Fail("child rows (hierarchical recordsets) are not supported");
            in.Fail(QString("unexpected token 0x%1").arg(token, 2, 16, QChar('0')));
        }
        afterOriginal = false;
    }

    // Columns go into the recordset in ordinal order, the order the row values were read in.
    rs.columns.reserve(columns.size());
    for (ReadColumn& rc : columns)
        rs.columns.push_back(std::move(rc.column));
    return rs;
}

} // namespace

// Case-insensitive; the first match wins, and -1 means no column has that name.
int TAdtgRecordset::ColumnIndex(const QString& name) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Returns a shared default-constructed value for an unknown column or a row out of range, so
// callers need no checks; the reference stays valid for the program's life.
const TAdtgValue& TAdtgRecordset::Value(size_t row, const QString& column) const
{
    static const TAdtgValue null;
    const int c = ColumnIndex(column);
    if (c < 0 || row >= rows.size() || size_t(c) >= rows[row].size())
        return null;
    return rows[row][size_t(c)];
}

// AutoNumber columns are made non-nullable and key columns, which Describe turns into the key flag
// and the default table's key list.
TAdtgColumn AdtgColumn(const QString& name, TAdtgKind kind, uint32_t size)
{
    TAdtgColumn c;
    c.name = name;
    c.kind = kind;
    c.size = size;
    if (kind == TAdtgKind::AutoNumber) {
        c.nullable = false;
        c.key = true;
    }
    return c;
}

// Precision and scale are used only because the kind is Decimal: DefaultPrecision and the scale
// written in the column descriptor take them from here.
TAdtgColumn AdtgDecimalColumn(const QString& name, uint32_t precision, int32_t scale)
{
    TAdtgColumn c = AdtgColumn(name, TAdtgKind::Decimal);
    c.precision = precision;
    c.scale = scale;
    return c;
}

// On failure the message is dropped and an empty array is returned.
QByteArray WriteAdtg(const TAdtgRecordset& recordset)
{
    QByteArray out;
    QString error;
    return WriteAdtg(recordset, out, error) ? out : QByteArray();
}

// out is assigned only when Write finishes, so on failure it keeps its previous contents and error
// gets the prefixed message.
bool WriteAdtg(const TAdtgRecordset& recordset, QByteArray& out, QString& error)
{
    try {
        out = Write(recordset);
        return true;
    } catch (const WriteError& e) {
        error = "Cannot write the recordset: " + e.text;
        return false;
    }
}

// recordset is assigned only after Read succeeds, so a failed read leaves it unchanged.
bool ReadAdtg(const QByteArray& data, TAdtgRecordset& recordset, QString& error)
{
    try {
        recordset = Read(data);
        return true;
    } catch (const ReadError& e) {
        error = "Invalid recordset data: " + e.text;
        return false;
    }
}

} // namespace pm
