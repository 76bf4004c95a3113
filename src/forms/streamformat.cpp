/*
 * Encodes and decodes the binary component stream. The TStreamValue factories pick the type byte
 * from the value, and the accessors turn stored bytes back into text or long double. An anonymous
 * TReader walks a byte array with a bounds check on every read and builds records, properties and
 * values recursively. The Write functions append the same layouts to a QByteArray. Reading and
 * writing mirror each other field by field: each length, end byte and width the reader consumes is
 * the one the writer emits. The 80-bit extended conversion sits here because both FloatValue and
 * the text parser rely on it.
 */
#include "forms/streamformat.h"

#include "components/win1252.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace pm {

// ---------------------------------------------------------------------------
// Values

TStreamValue TStreamValue::Integer(qint64 value)
{
    // Int keeps the full value and Type records the narrowest signed width that holds it, which
    // the writer then uses. For example, 100 gives vaInt8, 200 gives vaInt16, 70000 gives vaInt32
    // and 5000000000 gives vaInt64.
    TStreamValue v;
    v.Int = value;
    if (value >= -128 && value <= 127)
        v.Type = vaInt8;
    else if (value >= -32768 && value <= 32767)
        v.Type = vaInt16;
    else if (value >= INT32_MIN && value <= INT32_MAX)
        v.Type = vaInt32;
    else
        v.Type = vaInt64;
    return v;
}

TStreamValue TStreamValue::Ident(const QByteArray& name)
{
    TStreamValue v;
    v.Type = vaIdent;
    v.Bytes = name;
    return v;
}

TStreamValue TStreamValue::Boolean(bool value)
{
    TStreamValue v;
    v.Type = value ? vaTrue : vaFalse;
    return v;
}

TStreamValue TStreamValue::String(const QString& text)
{
    TStreamValue v;
    // The scan is over UTF-16 code units, so any unit at or above 0x80, surrogates included,
    // forces UTF-8. Pure ASCII text therefore reaches toLatin1 with nothing it could lose.
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) { ascii = false; break; }
    if (!ascii) {
        v.Type = vaUTF8String;
        v.Bytes = text.toUtf8();
    } else {
        // Here the character count equals the byte count because every character is ASCII. 255 is
        // the most a one-byte length can hold, so a 256-character text becomes vaLString with a
        // four-byte length.
        v.Type = text.size() <= 255 ? vaString : vaLString;
        v.Bytes = text.toLatin1();
    }
    return v;
}

TStreamValue TStreamValue::Binary(const QByteArray& data)
{
    TStreamValue v;
    v.Type = vaBinary;
    v.Bytes = data;
    return v;
}

TStreamValue TStreamValue::Set(const QList<QByteArray>& names)
{
    TStreamValue v;
    v.Type = vaSet;
    v.Names = names;
    return v;
}

bool TStreamValue::IsString() const
{
    return Type == vaString || Type == vaLString || Type == vaWString || Type == vaUTF8String;
}

QString TStreamValue::StringText() const
{
    switch (Type) {
    case vaString:
    case vaLString:
        return FromWin1252(Bytes);
    case vaWString: {
        QString s;
        // Each character comes from one little-endian 16-bit unit. An odd trailing byte is dropped
        // by the halving.
        s.resize(Bytes.size() / 2);
        for (qsizetype i = 0; i < s.size(); ++i)
            s[i] = QChar(qFromLittleEndian<quint16>(Bytes.constData() + 2 * i));
        // The round trip narrows the text to the single-byte code page, so every string kind
        // answers in the same character set.
        return FromWin1252(ToWin1252(s));
    }
    case vaUTF8String:
        return FromWin1252(ToWin1252(QString::fromUtf8(Bytes)));
    default:
        return QString();
    }
}

bool TStreamValue::IsFloat() const
{
    return Type == vaExtended || Type == vaSingle || Type == vaDouble || Type == vaDate;
}

long double TStreamValue::FloatValue() const
{
    switch (Type) {
    case vaExtended:
        return ExtendedToLongDouble(Bytes);
    case vaSingle: {
        // A byte count other than the format's width gives 0 instead of reading past the array.
        // The bits are reinterpreted through memcpy.
        if (Bytes.size() != 4)
            return 0;
        float f;
        quint32 bits = qFromLittleEndian<quint32>(Bytes.constData());
        std::memcpy(&f, &bits, 4);
        return f;
    }
    case vaDouble:
    case vaDate: {
        if (Bytes.size() != 8)
            return 0;
        double d;
        quint64 bits = qFromLittleEndian<quint64>(Bytes.constData());
        std::memcpy(&d, &bits, 8);
        return d;
    }
    default:
        return 0;
    }
}

// Bytes 0..7 are a 64-bit mantissa with an explicit integer bit, and bytes 8..9 hold the sign and
// a 15-bit exponent biased by 16383. The value is mant × 2^(exp−16383−63): 1.0 is mant
// 0x8000000000000000 (2^63) with exp 16383, giving 2^63 × 2^−63.
long double ExtendedToLongDouble(const QByteArray& b)
{
    if (b.size() != 10)
        return 0;
    unsigned char raw[10];
    std::memcpy(raw, b.constData(), sizeof raw);
    quint64 mant = qFromLittleEndian<quint64>(raw);
    quint16 se = qFromLittleEndian<quint16>(raw + 8);
    bool neg = se & 0x8000;
    int exp = se & 0x7FFF;
    long double v;
    if (exp == 0x7FFF) {
        // Shifting out the integer bit leaves only the fraction. A zero fraction with the all-ones
        // exponent means infinity; anything else means NaN.
        if ((mant << 1) == 0)
            v = HUGE_VALL;
        else
            v = std::nanl("");
    } else if (exp == 0) {
        // Exponent 0 is a denormal. It is scaled as if the exponent were 1 and relies only on the
        // bits present, with no implied integer bit.
        v = std::ldexp((long double)mant, -16382 - 63);
    } else {
        v = std::ldexp((long double)mant, exp - 16383 - 63);
    }
    return neg ? -v : v;
}

QByteArray LongDoubleToExtended(long double value)
{
    quint64 mant = 0;
    quint16 se = 0;
    // signbit also sees −0 and negative NaN, so −0 is written as the sign bit with a zero exponent
    // and mantissa.
    if (std::signbit(value))
        se = 0x8000;
    long double a = std::fabs(value);
    if (std::isnan(value)) {
        se |= 0x7FFF;
        // The integer bit and the top fraction bit are set, which is the quiet NaN pattern.
        mant = 0xC000000000000000ULL;
    } else if (std::isinf(value)) {
        se |= 0x7FFF;
        mant = 0x8000000000000000ULL;
    } else if (a != 0) {
        int e;
        // frexp's e is one more than the exponent of the leading bit, so e − 1 is the unbiased
        // exponent. For 1.0, m is 0.5 and e is 1, giving biased 16383.
        long double m = std::frexp(a, &e);   // a = m * 2^e, 0.5 <= m < 1
        int biased = e - 1 + 16383;
        // Magnitudes below the smallest normal exponent are scaled straight to units of
        // 2^(−16382−63). The cast truncates, so anything under one unit becomes 0.
        if (biased <= 0) {
            // denormal in the 80-bit format
            mant = (quint64)std::ldexp(a, 16382 + 63);
            biased = 0;
        } else if (biased >= 0x7FFF) {
            biased = 0x7FFF;
            mant = 0x8000000000000000ULL;
        } else {
            // m × 2^64 puts the leading bit at bit 63, which is the explicit integer bit: m = 0.5
            // becomes 0x8000000000000000.
            mant = (quint64)std::ldexp(m, 64);
        }
        se |= quint16(biased);
    }
    QByteArray out(10, '\0');
    qToLittleEndian<quint64>(mant, out.data());
    qToLittleEndian<quint16>(se, out.data() + 8);
    return out;
}

// ---------------------------------------------------------------------------
// Binary reading

namespace {

// TReader holds only a reference to the array, so the array must outlive it. Every read goes
// through Need, which throws before any indexing or allocation when too few bytes remain.
class TReader {
public:
    TReader(const QByteArray& data, qsizetype offset) : d_(data), pos_(offset) {}

    qsizetype Pos() const { return pos_; }
    qsizetype Remaining() const { return d_.size() - pos_; }

    void Need(qsizetype n)
    {
        if (n < 0 || n > Remaining())
            throw EStreamError("Stream read error");
    }
    quint8 Byte()
    {
        Need(1);
        return quint8(d_[pos_++]);
    }
    quint8 PeekByte()
    {
        Need(1);
        return quint8(d_[pos_]);
    }
    QByteArray Bytes(qsizetype n)
    {
        Need(n);
        QByteArray b = d_.mid(pos_, n);
        pos_ += n;
        return b;
    }
    qint64 Int(int size)
    {
        Need(size);
        const char* p = d_.constData() + pos_;
        pos_ += size;
        switch (size) {
        // Each width is sign-extended. The default branch serves width 8, the only other width the
        // callers pass.
        case 1: return qint8(p[0]);
        case 2: return qFromLittleEndian<qint16>(p);
        case 4: return qFromLittleEndian<qint32>(p);
        default: return qFromLittleEndian<qint64>(p);
        }
    }
    // A short string is one length byte followed by that many bytes, so it holds at most 255
    // bytes. A zero length gives an empty array, which Props, the set reader and Record's name
    // fields read as an end or an empty name.
    QByteArray ShortString() { return Bytes(Byte()); }
    qsizetype Length()
    {
        // The four-byte length is read unsigned. A top-bit-set length therefore becomes a large
        // positive count, which Need rejects, rather than a negative one.
        qint64 n = qint64(quint32(Int(4)));
        Need(n);
        return qsizetype(n);
    }

    TStreamValue Value(int depth)
    {
        // depth grows with each list item, collection item and property value. Past kMaxDepth it
        // throws before recursing further, which bounds stack use on deeply nested input.
        if (depth > kMaxDepth)
            throw EStreamError("Stream nesting too deep");
        TStreamValue v;
        v.Type = Byte();
        switch (v.Type) {
        case vaNull: case vaFalse: case vaTrue: case vaNil:
            break;
        case vaList:
            // Items continue until a 00 type byte, which is then consumed as the list's end. If
            // the data ends first, PeekByte throws.
            while (PeekByte() != vaNull)
                v.Items.append(Value(depth + 1));
            Byte();
            break;
        case vaInt8: v.Int = Int(1); break;
        case vaInt16: v.Int = Int(2); break;
        case vaInt32: v.Int = Int(4); break;
        case vaInt64: case vaCurrency: v.Int = Int(8); break;
        case vaExtended: v.Bytes = Bytes(10); break;
        case vaSingle: v.Bytes = Bytes(4); break;
        case vaDate: case vaDouble: v.Bytes = Bytes(8); break;
        case vaString: case vaIdent: v.Bytes = ShortString(); break;
        case vaBinary: case vaLString: case vaUTF8String: v.Bytes = Bytes(Length()); break;
        case vaWString: {
            qint64 count = qint64(quint32(Int(4)));
            // The count is checked against half the remaining bytes before it is doubled. The
            // product therefore cannot overflow and never asks for more bytes than remain.
            if (count > Remaining() / 2)
                throw EStreamError("Stream read error");
            v.Bytes = Bytes(qsizetype(count) * 2);
            break;
        }
        case vaSet:
            for (;;) {
                QByteArray n = ShortString();
                if (n.isEmpty())
                    break;
                v.Names.append(n);
            }
            break;
        case vaCollection:
            // An item may begin with an 8-, 16- or 32-bit index value. It must then have a vaList
            // byte that opens its property list. A 00 byte ends the collection.
            while (PeekByte() != vaNull) {
                TCollectionItem item;
                quint8 t = PeekByte();
                if (t == vaInt8 || t == vaInt16 || t == vaInt32) {
                    item.HasIndex = true;
                    item.Index = Value(depth + 1);
                }
                if (Byte() != vaList)
                    throw EStreamError("Invalid stream format");
                item.Props = Props(depth + 1);
                v.Collection.append(item);
            }
            Byte();
            break;
        default:
            throw EStreamError("Invalid stream format");
        }
        return v;
    }

    QList<TStreamProperty> Props(int depth)
    {
        QList<TStreamProperty> props;
        for (;;) {
            QByteArray name = ShortString();
            if (name.isEmpty())
                break;
            TStreamProperty p;
            p.Name = name;
            p.Value = Value(depth + 1);
            props.append(std::move(p));
        }
        return props;
    }

    TStreamRecord Record(int depth)
    {
        if (depth > kMaxDepth)
            throw EStreamError("Stream nesting too deep");
        TStreamRecord r;
        quint8 b = PeekByte();
        // A first byte F0..FF is the prefix, and its low nibble gives the flags. Any other byte is
        // left in place as the class name's length.
        if ((b & 0xF0) == 0xF0) {
            Byte();
            r.HasPrefix = true;
            r.Flags = b & 0x0F;
            if (r.Flags & ffChildPos) {
                r.Position = Value(depth + 1);
                // Only 8-, 16- and 32-bit integers are accepted as a child position.
                if (!r.Position.IsInteger())
                    throw EStreamError("Invalid stream format");
            }
        }
        r.ClassName = ShortString();
        r.Name = ShortString();
        // Props adds one nesting level for each value, so the properties stay at the record's own
        // depth.
        r.Props = Props(depth);
        // Child records follow one level deeper until a 00 byte, which is then consumed.
        while (PeekByte() != 0)
            r.Children.append(Record(depth + 1));
        Byte();
        return r;
    }

private:
    const QByteArray& d_;
    qsizetype pos_;
};

} // namespace

TStreamRecord ReadStream(const QByteArray& data, qsizetype& offset)
{
    // The offset and the length are checked before the comparison, so a short or misplaced buffer
    // fails with the format error rather than reading outside the data.
    if (offset < 0 || data.size() - offset < 4 || data.mid(offset, 4) != "TPF0")
        throw EStreamError("Invalid stream format");
    TReader r(data, offset + 4);
    TStreamRecord rec = r.Record(0);
    // offset is written only after the whole record has been read. If reading throws, the caller's
    // offset is left unchanged.
    offset = r.Pos();
    return rec;
}

TStreamRecord ReadStream(const QByteArray& data)
{
    qsizetype offset = 0;
    return ReadStream(data, offset);
}

TStreamValue ReadStreamValue(const QByteArray& data, qsizetype& offset)
{
    // No signature is expected here; the value's type byte must sit at offset.
    TReader r(data, offset);
    TStreamValue v = r.Value(0);
    offset = r.Pos();
    return v;
}

// ---------------------------------------------------------------------------
// Binary writing

namespace {
// Only the low size bytes are written, little-endian. A value wider than size loses its high
// bytes, so Type must match the value's range.
void PutInt(QByteArray& out, qint64 v, int size)
{
    char b[8];
    switch (size) {
    case 1: b[0] = char(v); break;
    case 2: qToLittleEndian<qint16>(qint16(v), b); break;
    case 4: qToLittleEndian<qint32>(qint32(v), b); break;
    default: qToLittleEndian<qint64>(v, b); break;
    }
    out.append(b, size);
}

void WriteProps(QByteArray& out, const QList<TStreamProperty>& props)
{
    for (const TStreamProperty& p : props) {
        WriteShortString(out, p.Name);
        WriteValue(out, p.Value);
    }
    // This 00 byte reads back as an empty name and ends the property list.
    out.append('\0');
}
} // namespace

void WriteShortString(QByteArray& out, const QByteArray& text)
{
    // Text over 255 bytes is cut to 255 so the one-byte length stays true.
    QByteArray t = text.left(255);
    out.append(char(quint8(t.size())));
    out.append(t);
}

void WriteValue(QByteArray& out, const TStreamValue& v)
{
    out.append(char(v.Type));
    switch (v.Type) {
    case vaList:
        for (const TStreamValue& item : v.Items)
            WriteValue(out, item);
        out.append('\0');
        break;
    case vaInt8: PutInt(out, v.Int, 1); break;
    case vaInt16: PutInt(out, v.Int, 2); break;
    case vaInt32: PutInt(out, v.Int, 4); break;
    case vaInt64: case vaCurrency: PutInt(out, v.Int, 8); break;
    // Float bytes are padded with zeros or cut to the format's width, so the reader's fixed-size
    // read lands on the next field.
    case vaExtended: out.append(v.Bytes.leftJustified(10, '\0', true)); break;
    case vaSingle: out.append(v.Bytes.leftJustified(4, '\0', true)); break;
    case vaDate: case vaDouble: out.append(v.Bytes.leftJustified(8, '\0', true)); break;
    case vaString: case vaIdent: WriteShortString(out, v.Bytes); break;
    case vaBinary: case vaLString: case vaUTF8String:
        PutInt(out, v.Bytes.size(), 4);
        out.append(v.Bytes);
        break;
    case vaWString:
        // The count written is in 16-bit units. An odd trailing byte is left out so the count
        // matches the bytes that follow.
        PutInt(out, v.Bytes.size() / 2, 4);
        out.append(v.Bytes.left(v.Bytes.size() / 2 * 2));
        break;
    case vaSet:
        for (const QByteArray& n : v.Names)
            WriteShortString(out, n);
        out.append('\0');
        break;
    case vaCollection:
        for (const TCollectionItem& item : v.Collection) {
            if (item.HasIndex)
                WriteValue(out, item.Index);
            out.append(char(vaList));
            WriteProps(out, item.Props);
        }
        out.append('\0');
        break;
    // Null, false, true and nil carry no payload, so only their type byte is written. Any unknown
    // type is written the same way.
    default:
        break;
    }
}

void WriteRecord(QByteArray& out, const TStreamRecord& r)
{
    if (r.HasPrefix) {
        // Only the low nibble of Flags reaches the prefix byte. The position follows only when
        // ffChildPos is set, matching the reader.
        out.append(char(0xF0 | (r.Flags & 0x0F)));
        if (r.Flags & ffChildPos)
            WriteValue(out, r.Position);
    }
    WriteShortString(out, r.ClassName);
    WriteShortString(out, r.Name);
    WriteProps(out, r.Props);
    for (const TStreamRecord& c : r.Children)
        WriteRecord(out, c);
    out.append('\0');
}

QByteArray WriteStream(const TStreamRecord& root)
{
    // The signature comes first because ReadStream checks it before anything else.
    QByteArray out("TPF0");
    WriteRecord(out, root);
    return out;
}

} // namespace pm
