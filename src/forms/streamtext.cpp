// The text form of the component stream (writing and reading), the
// readable dump, and the colour and character-set names the text form uses.
// The binary stream is in streamformat.cpp.
#include "forms/streamformat.h"

#include "components/win1252.h"

#include <QtEndian>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace pm {

namespace {
// Number texts of the text form never follow the process locale.
locale_t CLocale()
{
    // The C locale is created once, on first use, and shared by every call. strtold_l and strtod_l
    // take it directly, so parsing never depends on the process locale.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

// Switches the calling thread to the C locale for the scope's lifetime and restores the previous
// one on destruction. This makes snprintf in FloatText write a point as the decimal separator.
struct TCLocaleScope {
    locale_t previous;
    TCLocaleScope() : previous(uselocale(CLocale())) {}
    ~TCLocaleScope() { uselocale(previous); }
};

// Text after the number is ignored. Callers pass only the characters they have already scanned as
// a number.
long double CStrToLD(const char* text) { return strtold_l(text, nullptr, CLocale()); }
double CStrToD(const char* text) { return strtod_l(text, nullptr, CLocale()); }
} // namespace

// ---------------------------------------------------------------------------
// Colour and character-set names

namespace {
struct TIdentMapEntry {
    qint32 Value;
    const char* Name;
};

// ToIdent and FromIdent search this table linearly in order, and the first match wins.
const TIdentMapEntry kColors[] = {
    {0x000000, "clBlack"}, {0x000080, "clMaroon"}, {0x008000, "clGreen"}, {0x008080, "clOlive"},
    {0x800000, "clNavy"}, {0x800080, "clPurple"}, {0x808000, "clTeal"}, {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"}, {0x0000FF, "clRed"}, {0x00FF00, "clLime"}, {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"}, {0xFF00FF, "clFuchsia"}, {0xFFFF00, "clAqua"}, {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"}, {0xF0CAA6, "clSkyBlue"}, {0xF0FBFF, "clCream"}, {0xA4A0A0, "clMedGray"},
    {qint32(0xFF00000A), "clActiveBorder"}, {qint32(0xFF000002), "clActiveCaption"},
    {qint32(0xFF00000C), "clAppWorkSpace"}, {qint32(0xFF000001), "clBackground"},
    {qint32(0xFF00000F), "clBtnFace"}, {qint32(0xFF000014), "clBtnHighlight"},
    {qint32(0xFF000010), "clBtnShadow"}, {qint32(0xFF000012), "clBtnText"},
    {qint32(0xFF000009), "clCaptionText"}, {0x20000000, "clDefault"},
    {qint32(0xFF00001B), "clGradientActiveCaption"}, {qint32(0xFF00001C), "clGradientInactiveCaption"},
    {qint32(0xFF000011), "clGrayText"}, {qint32(0xFF00000D), "clHighlight"},
    {qint32(0xFF00000E), "clHighlightText"}, {qint32(0xFF00001A), "clHotLight"},
    {qint32(0xFF00000B), "clInactiveBorder"}, {qint32(0xFF000003), "clInactiveCaption"},
    {qint32(0xFF000013), "clInactiveCaptionText"}, {qint32(0xFF000018), "clInfoBk"},
    {qint32(0xFF000017), "clInfoText"}, {qint32(0xFF000004), "clMenu"},
    {qint32(0xFF00001E), "clMenuBar"}, {qint32(0xFF00001D), "clMenuHighlight"},
    {qint32(0xFF000007), "clMenuText"}, {0x1FFFFFFF, "clNone"},
    {qint32(0xFF000000), "clScrollBar"}, {qint32(0xFF000015), "cl3DDkShadow"},
    {qint32(0xFF000016), "cl3DLight"}, {qint32(0xFF000005), "clWindow"},
    {qint32(0xFF000006), "clWindowFrame"}, {qint32(0xFF000008), "clWindowText"},
};

const TIdentMapEntry kCharsets[] = {
    {0, "ANSI_CHARSET"}, {1, "DEFAULT_CHARSET"}, {2, "SYMBOL_CHARSET"}, {77, "MAC_CHARSET"},
    {128, "SHIFTJIS_CHARSET"}, {129, "HANGEUL_CHARSET"}, {130, "JOHAB_CHARSET"},
    {134, "GB2312_CHARSET"}, {136, "CHINESEBIG5_CHARSET"}, {161, "GREEK_CHARSET"},
    {162, "TURKISH_CHARSET"}, {177, "HEBREW_CHARSET"}, {178, "ARABIC_CHARSET"},
    {186, "BALTIC_CHARSET"}, {204, "RUSSIAN_CHARSET"}, {222, "THAI_CHARSET"},
    {238, "EASTEUROPE_CHARSET"}, {255, "OEM_CHARSET"},
};

// Matches the value exactly. When no entry matches it returns false and leaves name untouched.
template <size_t N>
bool ToIdent(const TIdentMapEntry (&map)[N], qint32 value, QString& name)
{
    for (const TIdentMapEntry& e : map)
        if (e.Value == value) {
            name = QString::fromLatin1(e.Name);
            return true;
        }
    return false;
}

// The name comparison ignores case, so "CLRED" finds clRed. On a miss, value is left untouched.
template <size_t N>
bool FromIdent(const TIdentMapEntry (&map)[N], const QString& name, qint32& value)
{
    for (const TIdentMapEntry& e : map)
        if (name.compare(QLatin1String(e.Name), Qt::CaseInsensitive) == 0) {
            value = e.Value;
            return true;
        }
    return false;
}
} // namespace

bool ColorToIdent(qint32 color, QString& name) { return ToIdent(kColors, color, name); }
bool IdentToColor(const QString& name, qint32& color) { return FromIdent(kColors, name, color); }
bool CharsetToIdent(qint32 charset, QString& name) { return ToIdent(kCharsets, charset, name); }
bool IdentToCharset(const QString& name, qint32& charset) { return FromIdent(kCharsets, name, charset); }

// ---------------------------------------------------------------------------
// Text form: writing

namespace {

// Only ASCII letters and the underscore qualify, so any character outside ASCII can neither start
// nor continue an identifier.
bool IsIdentStart(QChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(QChar c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// Identifiers, class names and (dotted) property names must be typeable.
QString CheckedIdent(const QByteArray& raw, bool dotted, const char* what)
{
    // fromLatin1 maps each byte to one character, so a byte above 7F fails the check rather than
    // being re-encoded.
    QString s = QString::fromLatin1(raw);
    bool ok = !s.isEmpty() && IsIdentStart(s[0]);
    for (qsizetype i = 0; ok && i < s.size(); ++i)
        ok = IsIdentChar(s[i]) || (dotted && s[i] == '.' && i + 1 < s.size() && s[i - 1] != '.');
    if (!ok)
        throw EStreamError(QString("The %1 '%2' cannot be written as text").arg(what, QString::fromLatin1(raw.toHex())));
    return s;
}

// Shortest decimal that reads back to the same value: 9 digits at most for
// single floats, 17 for doubles, 21 for extended floats.
QString FloatText(long double v, int maxDigits)
{
    if (std::isnan(v))
        return "NAN";
    if (std::isinf(v))
        return v < 0 ? "-INF" : "INF";
    char buf[64];
    TCLocaleScope scope;
    // Precision rises until the text reads back equal at the value's own width. For a single 0.1,
    // "0.1" parses back to a value whose float equals float(v), so the loop stops at one digit. If
    // nothing matches, buf keeps the text printed at maxDigits.
    for (int prec = 1; prec <= maxDigits; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*Lg", prec, v);
        long double back = CStrToLD(buf);
        if (maxDigits == 9 ? float(back) == float(v) : maxDigits == 17 ? CStrToD(buf) == double(v) : back == v)
            break;
    }
    QString s = QString::fromLatin1(buf);
    s.replace('e', 'E');
    // When %Lg printed no point, one is added so the reader takes the text as a float: "1" becomes
    // "1.0" and "1E+20" becomes "1.0E+20".
    if (!s.contains('.')) {
        qsizetype e = s.indexOf('E');
        if (e < 0)
            s += ".0";
        else
            s.insert(e, ".0");
    }
    return s;
}

QString CurrencyText(qint64 units)
{
    bool neg = units < 0;
    // Int counts units of 1/10000: −12345 gives "-1.2345" and 5 gives "0.0005". The magnitude is
    // negated in unsigned arithmetic, so the most negative qint64 cannot overflow.
    quint64 a = neg ? quint64(0) - quint64(units) : quint64(units);
    QString s = QString::number(a / 10000) + "." + QString::number(a % 10000).rightJustified(4, '0');
    return (neg ? "-" : "") + s;
}

// Text accumulates in out at two spaces per indent level, with Record, Props and Value recursing
// over the tree. Anything that cannot be written throws EStreamError partway, so out may already
// hold part of the text.
class TTextWriter {
public:
    QString out;

    void Line(int indent, const QString& text)
    {
        out += QString(indent * 2, ' ');
        out += text;
        out += '\n';
    }

    // A string as quoted runs and #nnn codes, split into pieces of at most
    // 64 characters joined by " +" at line ends.
    QStringList StringPieces(const QString& s)
    {
        QStringList pieces;
        if (s.isEmpty()) {
            pieces << "''";
            return pieces;
        }
        // Cuts fall every 64 input code units. Doubled quotes and #nnn codes make the written
        // piece longer than 64.
        const qsizetype chunk = 64;
        for (qsizetype start = 0; start < s.size(); start += chunk) {
            QString piece;
            bool quoted = false;
            for (qsizetype i = start; i < qMin(s.size(), start + chunk); ++i) {
                char32_t c = s[i].unicode();
                // keep surrogate pairs together as one code point
                if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
                    // A surrogate pair is combined into one code point and written as a single
                    // decimal code: U+1F600 becomes #128512.
                    c = QChar::surrogateToUcs4(s[i], s[i + 1]);
                    ++i;
                }
                // Printable ASCII goes inside quotes, with a quote doubled. Anything else becomes
                // a decimal code: a, tab, b is written 'a'#9'b', and it's is written 'it''s'.
                if (c >= 32 && c < 127) {
                    if (!quoted) { piece += '\''; quoted = true; }
                    if (c == '\'')
                        piece += "''";
                    else
                        piece += QChar(char16_t(c));
                } else {
                    if (quoted) { piece += '\''; quoted = false; }
                    piece += '#' + QString::number(uint(c));
                }
            }
            if (quoted)
                piece += '\'';
            pieces << piece;
            if (start + chunk >= s.size())
                break;
        }
        return pieces;
    }

    // A value written after "Name = " at the given indent; may span lines.
    void Value(int indent, const QString& prefix, const TStreamValue& v, const QString& suffix = QString())
    {
        // prefix carries "Name = ", or nothing for a list item. suffix carries the closers of
        // enclosing lists and collections, so a nested value's last line ends with ")" or ">"
        // rather than a line of its own.
        switch (v.Type) {
        case vaNull:
            // In the binary form a null type byte only marks an end, so a value of that type has
            // no text.
            throw EStreamError("A null value cannot be written as text");
        case vaList: {
            if (v.Items.isEmpty()) {
                Line(indent, prefix + "()" + suffix);
                break;
            }
            Line(indent, prefix + "(");
            for (qsizetype i = 0; i < v.Items.size(); ++i)
                Value(indent + 1, QString(), v.Items[i], i + 1 == v.Items.size() ? ")" + suffix : QString());
            break;
        }
        case vaInt8: case vaInt16: case vaInt32: case vaInt64:
            Line(indent, prefix + QString::number(v.Int) + suffix);
            break;
        case vaExtended:
            // Extended values get up to 21 digits, singles 9, and doubles and dates 17. The suffix
            // letter tells the reader which width to restore.
            Line(indent, prefix + FloatText(v.FloatValue(), 21) + suffix);
            break;
        case vaSingle:
            Line(indent, prefix + FloatText(v.FloatValue(), 9) + "S" + suffix);
            break;
        case vaDouble:
            Line(indent, prefix + FloatText(v.FloatValue(), 17) + "F" + suffix);
            break;
        case vaDate:
            Line(indent, prefix + FloatText(v.FloatValue(), 17) + "D" + suffix);
            break;
        case vaCurrency:
            Line(indent, prefix + CurrencyText(v.Int) + "C" + suffix);
            break;
        // All four string kinds become a QString first, so the text does not record which kind it
        // was. When read back, TStreamValue::String picks the kind again from the content.
        case vaString: case vaLString: case vaWString: case vaUTF8String: {
            QString text;
            if (v.Type == vaWString) {
                text.resize(v.Bytes.size() / 2);
                for (qsizetype i = 0; i < text.size(); ++i)
                    text[i] = QChar(qFromLittleEndian<quint16>(v.Bytes.constData() + 2 * i));
            } else if (v.Type == vaUTF8String) {
                text = QString::fromUtf8(v.Bytes);
            } else {
                text = FromWin1252(v.Bytes);
            }
            QStringList pieces = StringPieces(text);
            if (pieces.size() == 1) {
                Line(indent, prefix + pieces[0] + suffix);
            } else {
                // When there are several pieces, the prefix stands alone and each piece goes on
                // its own deeper line joined by " +". The suffix follows the last piece.
                Line(indent, prefix);
                for (qsizetype i = 0; i < pieces.size(); ++i)
                    Line(indent + 1, pieces[i] + (i + 1 < pieces.size() ? " +" : suffix));
            }
            break;
        }
        case vaIdent:
            Line(indent, prefix + CheckedIdent(v.Bytes, false, "identifier") + suffix);
            break;
        case vaFalse: Line(indent, prefix + "False" + suffix); break;
        case vaTrue: Line(indent, prefix + "True" + suffix); break;
        case vaNil: Line(indent, prefix + "nil" + suffix); break;
        case vaBinary: {
            if (v.Bytes.isEmpty()) {
                Line(indent, prefix + "{}" + suffix);
                break;
            }
            Line(indent, prefix + "{");
            // The hexadecimal is written in capitals and broken every 64 digits, which is 32 bytes
            // a line, with "}" and the suffix on the last line.
            QByteArray hex = v.Bytes.toHex().toUpper();
            for (qsizetype i = 0; i < hex.size(); i += 64) {
                bool last = i + 64 >= hex.size();
                Line(indent + 1, QString::fromLatin1(hex.mid(i, 64)) + (last ? "}" + suffix : QString()));
            }
            break;
        }
        case vaSet: {
            QStringList names;
            for (const QByteArray& n : v.Names)
                names << CheckedIdent(n, false, "set member");
            Line(indent, prefix + "[" + names.join(", ") + "]" + suffix);
            break;
        }
        case vaCollection: {
            if (v.Collection.isEmpty()) {
                Line(indent, prefix + "<>" + suffix);
                break;
            }
            Line(indent, prefix + "<");
            for (qsizetype i = 0; i < v.Collection.size(); ++i) {
                const TCollectionItem& item = v.Collection[i];
                if (item.HasIndex)
                    Line(indent + 1, "item [" + QString::number(item.Index.Int) + "]");
                else
                    Line(indent + 1, "item");
                Props(indent + 2, item.Props);
                Line(indent + 1, "end" + (i + 1 == v.Collection.size() ? ">" + suffix : QString()));
            }
            break;
        }
        default:
            throw EStreamError("Invalid stream format");
        }
    }

    void Props(int indent, const QList<TStreamProperty>& props)
    {
        for (const TStreamProperty& p : props)
            Value(indent, CheckedIdent(p.Name, true, "property name") + " = ", p.Value);
    }

    void Record(int indent, const TStreamRecord& r)
    {
        QString head;
        // inline is written when both inline and inherited are set. With neither flag set, the
        // head is "object" even if there is a prefix.
        if (r.Flags & ffInline)
            head = "inline ";
        else if (r.Flags & ffInherited)
            head = "inherited ";
        else
            head = "object ";
        // When the component name is empty, only the class is written ("object TClass"), a form
        // the parser also reads.
        if (!r.Name.isEmpty())
            head += CheckedIdent(r.Name, false, "component name") + ": ";
        head += CheckedIdent(r.ClassName, false, "class name");
        if (r.Flags & ffChildPos)
            head += " [" + QString::number(r.Position.Int) + "]";
        Line(indent, head);
        Props(indent + 1, r.Props);
        for (const TStreamRecord& c : r.Children)
            Record(indent + 1, c);
        Line(indent, "end");
    }
};

} // namespace

QString RecordToText(const TStreamRecord& root)
{
    TTextWriter w;
    w.Record(0, root);
    return w.out;
}

QString StreamToText(const QByteArray& stream)
{
    return RecordToText(ReadStream(stream));
}

// ---------------------------------------------------------------------------
// Text form: reading

namespace {

class TTextParser {
public:
    // The parser holds a reference to the text, so the text must outlive it. pos_ only moves
    // forward, except where INF or NAN is re-read, and every error throws through Fail.
    explicit TTextParser(const QString& text) : s_(text) {}

    TStreamRecord Root()
    {
        Skip();
        TStreamRecord r = Record(0);
        Skip();
        if (pos_ < s_.size())
            Fail("end of text expected");
        return r;
    }

private:
    const QString& s_;
    qsizetype pos_ = 0;

    [[noreturn]] void Fail(const QString& what)
    {
        // The line number is one plus the count of newlines before pos_.
        int line = 1;
        for (qsizetype i = 0; i < pos_ && i < s_.size(); ++i)
            if (s_[i] == '\n')
                ++line;
        throw EStreamError(QString("Line %1: %2").arg(line).arg(what));
    }

    void Skip()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
            ++pos_;
    }
    bool AtEnd() { Skip(); return pos_ >= s_.size(); }
    // Blanks are skipped first. At the end of the text a null QChar is returned, which matches
    // none of the expected characters.
    QChar Peek() { Skip(); return pos_ < s_.size() ? s_[pos_] : QChar(); }
    void Expect(QChar c)
    {
        if (Peek() != c)
            Fail(QString("'%1' expected").arg(c));
        ++pos_;
    }

    QString Ident(bool dotted)
    {
        Skip();
        qsizetype start = pos_;
        if (pos_ >= s_.size() || !IsIdentStart(s_[pos_]))
            Fail("identifier expected");
        // With dotted set, points are accepted after the first character, as in "Font.Style".
        while (pos_ < s_.size() && (IsIdentChar(s_[pos_]) || (dotted && s_[pos_] == '.')))
            ++pos_;
        return s_.mid(start, pos_ - start);
    }

    // Looks at the next word without consuming it.
    QString PeekWord()
    {
        Skip();
        qsizetype p = pos_;
        // Returns an empty string when the next character cannot be part of a word. pos_ is left
        // on the word's first character, so the caller can step over it.
        while (p < s_.size() && IsIdentChar(s_[p]))
            ++p;
        return s_.mid(pos_, p - pos_);
    }

    qint64 IntegerToken()
    {
        Skip();
        qsizetype start = pos_;
        if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+'))
            ++pos_;
        while (pos_ < s_.size() && s_[pos_].isDigit())
            ++pos_;
        // A lone sign, or a number beyond 64 bits, makes toLongLong fail.
        bool ok = false;
        qint64 v = s_.mid(start, pos_ - start).toLongLong(&ok);
        if (!ok)
            Fail("integer expected");
        return v;
    }

    TStreamRecord Record(int depth)
    {
        if (depth > kMaxDepth)
            Fail("nesting too deep");
        TStreamRecord r;
        QString kw = Ident(false);
        // All three keywords are matched without regard to case. inherited and inline set the
        // prefix; object leaves the record without one.
        if (kw.compare("inherited", Qt::CaseInsensitive) == 0) {
            r.HasPrefix = true;
            r.Flags = ffInherited;
        } else if (kw.compare("inline", Qt::CaseInsensitive) == 0) {
            r.HasPrefix = true;
            r.Flags = ffInline;
        } else if (kw.compare("object", Qt::CaseInsensitive) != 0) {
            Fail("'object' expected");
        }
        QString first = Ident(false);
        // A colon after the first identifier makes it the component name; otherwise that
        // identifier was the class.
        if (Peek() == ':') {
            ++pos_;
            r.Name = first.toLatin1();
            r.ClassName = Ident(false).toLatin1();
        } else {
            r.ClassName = first.toLatin1();
        }
        if (Peek() == '[') {
            ++pos_;
            r.HasPrefix = true;
            r.Flags |= ffChildPos;
            r.Position = TStreamValue::Integer(IntegerToken());
            // The position must fit in 32 bits, because the binary reader accepts only 8-, 16- and
            // 32-bit integers there.
            if (r.Position.Type == vaInt64)
                Fail("child position out of range");
            Expect(']');
        }
        for (;;) {
            if (AtEnd())
                Fail("'end' expected");
            QString w = PeekWord();
            // This is a whole-word match, so a property named EndDate is not taken for the end.
            // The word is exactly three characters and starts at pos_.
            if (w.compare("end", Qt::CaseInsensitive) == 0) {
                pos_ += 3;
                break;
            }
            if (w.compare("object", Qt::CaseInsensitive) == 0 || w.compare("inherited", Qt::CaseInsensitive) == 0
                || w.compare("inline", Qt::CaseInsensitive) == 0) {
                r.Children.append(Record(depth + 1));
                continue;
            }
            // Once a child record has appeared, further properties are refused. This matches the
            // binary layout, where every property comes before the children.
            if (!r.Children.isEmpty())
                Fail("'end' expected");
            r.Props.append(Property(depth));
        }
        return r;
    }

    TStreamProperty Property(int depth)
    {
        TStreamProperty p;
        p.Name = Ident(true).toLatin1();
        // 255 is the short-string limit of the binary form; the name is all ASCII, so characters
        // equal bytes.
        if (p.Name.size() > 255)
            Fail("name too long");
        Expect('=');
        p.Value = Value(depth + 1);
        return p;
    }

    void AppendCodePoint(QString& out, uint code)
    {
        // Codes above FFFF are appended as a surrogate pair by fromUcs4.
        if (code > 0x10FFFF)
            Fail("character code out of range");
        char32_t c = code;
        out += QString::fromUcs4(&c, 1);
    }

    // A literal is pieces joined by "+". Inside a piece, quoted runs and #codes must touch:
    // 'a'#9'b' + 'c' reads as a, tab, b, c.
    QString StringLiteral()
    {
        QString out;
        for (;;) {
            // one piece: quoted runs and #nnn codes without blanks between
            Skip();
            bool any = false;
            while (pos_ < s_.size()) {
                if (s_[pos_] == '\'') {
                    ++pos_;
                    for (;;) {
                        // A newline inside quotes fails, so a string cannot span lines.
                        if (pos_ >= s_.size() || s_[pos_] == '\n')
                            Fail("unterminated string");
                        if (s_[pos_] == '\'') {
                            if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
                                out += '\'';
                                pos_ += 2;
                                continue;
                            }
                            ++pos_;
                            break;
                        }
                        out += s_[pos_++];
                    }
                    any = true;
                } else if (s_[pos_] == '#') {
                    ++pos_;
                    qsizetype start = pos_;
                    // At most eight digits are read per code, so toUInt cannot overflow. Codes
                    // above 10FFFF are refused by AppendCodePoint.
                    while (pos_ < s_.size() && s_[pos_].isDigit() && pos_ - start < 8)
                        ++pos_;
                    bool ok = false;
                    uint code = s_.mid(start, pos_ - start).toUInt(&ok);
                    if (!ok)
                        Fail("character code expected");
                    AppendCodePoint(out, code);
                    any = true;
                } else {
                    break;
                }
            }
            if (!any)
                Fail("string expected");
            if (Peek() == '+') {
                ++pos_;
                continue;
            }
            return out;
        }
    }

    TStreamValue Number()
    {
        Skip();
        qsizetype start = pos_;
        if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+'))
            ++pos_;
        QString rest = s_.mid(pos_, 4).toUpper();
        // INF and NAN, after an optional sign, skip the digit scan; strtold reads them as infinity
        // and NaN.
        if (rest.startsWith("INF") || rest.startsWith("NAN")) {
            pos_ += 3;
        } else {
            while (pos_ < s_.size() && s_[pos_].isDigit())
                ++pos_;
            if (pos_ < s_.size() && s_[pos_] == '.') {
                ++pos_;
                while (pos_ < s_.size() && s_[pos_].isDigit())
                    ++pos_;
            }
            // An E counts as an exponent only when a digit or sign follows it. In "1E" the E stays
            // unread and then fails as a letter after the number.
            if (pos_ < s_.size() && (s_[pos_] == 'E' || s_[pos_] == 'e') && pos_ + 1 < s_.size()
                && (s_[pos_ + 1].isDigit() || s_[pos_ + 1] == '-' || s_[pos_ + 1] == '+')) {
                pos_ += 2;
                while (pos_ < s_.size() && s_[pos_].isDigit())
                    ++pos_;
            }
        }
        QString num = s_.mid(start, pos_ - start);
        QChar suffix = pos_ < s_.size() ? s_[pos_].toUpper() : QChar();
        bool isFloat = num.contains('.') || num.contains('E', Qt::CaseInsensitive) || num.contains("INF", Qt::CaseInsensitive)
            || num.contains("NAN", Qt::CaseInsensitive);
        // A suffix makes the number a float even without a point: "3S" is a single 3.0 and "3C" is
        // currency 30000.
        if (suffix == 'S' || suffix == 'C' || suffix == 'D' || suffix == 'F') {
            ++pos_;
            isFloat = true;
        } else {
            suffix = QChar();
        }
        // A letter or underscore right after the number fails, so "12px" and "1.5SS" are refused.
        if (pos_ < s_.size() && IsIdentChar(s_[pos_]))
            Fail("number expected");
        if (!isFloat) {
            bool ok = false;
            qint64 v = num.toLongLong(&ok);
            if (!ok)
                Fail("integer out of range");
            // An integer gets the narrowest type that holds it, just as the writer's input had.
            return TStreamValue::Integer(v);
        }
        TStreamValue v;
        if (suffix == 'C') {
            // exact: digits with at most four decimals
            QString n = num;
            bool neg = n.startsWith('-');
            if (neg || n.startsWith('+'))
                n.remove(0, 1);
            QStringList parts = n.split('.');
            if (parts.size() > 2 || n.contains('E', Qt::CaseInsensitive) || (parts.size() == 2 && parts[1].size() > 4))
                Fail("currency value expected");
            bool ok1 = false, ok2 = true;
            qint64 whole = parts[0].isEmpty() ? 0 : parts[0].toLongLong(&ok1);
            if (parts[0].isEmpty())
                ok1 = true;
            qint64 frac = parts.size() == 2 && !parts[1].isEmpty() ? parts[1].leftJustified(4, '0').toLongLong(&ok2) : 0;
            // whole is capped so that whole × 10000 plus at most 9999 stays within qint64.
            if (!ok1 || !ok2 || whole > INT64_MAX / 10000 - 1)
                Fail("currency value out of range");
            v.Type = vaCurrency;
            v.Int = (whole * 10000 + frac) * (neg ? -1 : 1);
            return v;
        }
        QByteArray latin = num.toLatin1();
        long double ld = CStrToLD(latin.constData());
        if (suffix == 'S') {
            v.Type = vaSingle;
            float f = float(ld);
            quint32 bits;
            std::memcpy(&bits, &f, 4);
            v.Bytes.resize(4);
            qToLittleEndian<quint32>(bits, v.Bytes.data());
        } else if (suffix == 'D' || suffix == 'F') {
            v.Type = suffix == 'D' ? vaDate : vaDouble;
            // Doubles and dates are parsed again with strtod, so they are rounded once, directly
            // to 64 bits. Extended values keep the long double result.
            double d = CStrToD(latin.constData());
            quint64 bits;
            std::memcpy(&bits, &d, 8);
            v.Bytes.resize(8);
            qToLittleEndian<quint64>(bits, v.Bytes.data());
        } else {
            v.Type = vaExtended;
            v.Bytes = LongDoubleToExtended(ld);
        }
        return v;
    }

    TStreamValue Value(int depth)
    {
        if (depth > kMaxDepth)
            Fail("nesting too deep");
        QChar c = Peek();
        if (c.isNull())
            Fail("value expected");
        if (c == '\'' || c == '#')
            return TStreamValue::String(StringLiteral());
        // A leading point also starts a number: ".5" reads as an extended 0.5.
        if (c.isDigit() || c == '-' || c == '+' || c == '.')
            return Number();
        if (c == '(') {
            ++pos_;
            TStreamValue v;
            v.Type = vaList;
            while (Peek() != ')') {
                // Peek returns a null character at the end of the text, never ")", so this check
                // stops an unclosed list.
                if (AtEnd())
                    Fail("')' expected");
                v.Items.append(Value(depth + 1));
            }
            ++pos_;
            return v;
        }
        if (c == '[') {
            ++pos_;
            QList<QByteArray> names;
            // "[]" gives an empty set. Members are identifiers separated by commas.
            if (Peek() != ']') {
                for (;;) {
                    names.append(Ident(false).toLatin1());
                    if (Peek() == ',') {
                        ++pos_;
                        continue;
                    }
                    break;
                }
            }
            Expect(']');
            return TStreamValue::Set(names);
        }
        if (c == '{') {
            ++pos_;
            QByteArray hex;
            for (;;) {
                Skip();
                if (pos_ >= s_.size())
                    Fail("'}' expected");
                QChar h = s_[pos_];
                if (h == '}') {
                    ++pos_;
                    break;
                }
                // Blanks and newlines between digits are skipped, so the writer's 64-digit lines
                // read back as one run. The digit count must be even.
                if (!h.isDigit() && !((h.toUpper() >= 'A') && (h.toUpper() <= 'F')))
                    Fail("hexadecimal digit expected");
                hex.append(char(h.unicode()));
                ++pos_;
            }
            if (hex.size() % 2)
                Fail("odd number of hexadecimal digits");
            return TStreamValue::Binary(QByteArray::fromHex(hex));
        }
        if (c == '<') {
            ++pos_;
            TStreamValue v;
            v.Type = vaCollection;
            for (;;) {
                if (Peek() == '>') {
                    ++pos_;
                    break;
                }
                QString w = Ident(false);
                if (w.compare("item", Qt::CaseInsensitive) != 0)
                    Fail("'item' expected");
                TCollectionItem item;
                if (Peek() == '[') {
                    ++pos_;
                    item.HasIndex = true;
                    item.Index = TStreamValue::Integer(IntegerToken());
                    if (item.Index.Type == vaInt64)
                        Fail("item index out of range");
                    Expect(']');
                }
                for (;;) {
                    if (AtEnd())
                        Fail("'end' expected");
                    if (PeekWord().compare("end", Qt::CaseInsensitive) == 0) {
                        pos_ += 3;
                        break;
                    }
                    // Items keep reading properties until "end". The last "end" is followed
                    // directly by ">", which closes the collection on the next pass.
                    item.Props.append(Property(depth + 1));
                }
                v.Collection.append(item);
            }
            return v;
        }
        if (IsIdentStart(c)) {
            QString w = Ident(false);
            if (w.compare("True", Qt::CaseInsensitive) == 0)
                return TStreamValue::Boolean(true);
            if (w.compare("False", Qt::CaseInsensitive) == 0)
                return TStreamValue::Boolean(false);
            if (w.compare("nil", Qt::CaseInsensitive) == 0) {
                TStreamValue v;
                v.Type = vaNil;
                return v;
            }
            if (w.compare("INF", Qt::CaseInsensitive) == 0 || w.compare("NAN", Qt::CaseInsensitive) == 0) {
                // INF and NAN arrive here as identifiers. pos_ steps back over the three letters
                // so that Number reads them as floats.
                pos_ -= 3;
                return Number();
            }
            if (w.size() > 255)
                Fail("identifier too long");
            return TStreamValue::Ident(w.toLatin1());
        }
        Fail("value expected");
    }
};

} // namespace

TStreamRecord TextToRecord(const QString& text)
{
    TTextParser p(text);
    return p.Root();
}

QByteArray TextToStream(const QString& text)
{
    return WriteStream(TextToRecord(text));
}

// ---------------------------------------------------------------------------
// Dump

namespace {

const char* TypeName(quint8 t)
{
    static const char* names[] = {"null", "list", "int8", "int16", "int32", "extended", "string", "ident",
                                  "false", "true", "binary", "set", "long string", "nil", "collection",
                                  "single", "currency", "date", "wide string", "int64", "utf8 string", "double"};
    // Names are indexed by type byte 0..21; any other byte shows as "?".
    return t < 22 ? names[t] : "?";
}

// The dumper validates with ReadStream first, then walks the same bytes again with unchecked
// reads. That second walk relies on the first having thrown on any truncated or malformed input.
class TDumper {
public:
    explicit TDumper(const QByteArray& data) : d_(data) {}
    QString out;

    void Run()
    {
        qsizetype off = 0;
        TStreamRecord root = ReadStream(d_, off);   // validates first
        // The walk starts after the four signature bytes that ReadStream has already checked.
        pos_ = 4;
        out += QString("%1  signature TPF0, %2 bytes\n").arg(Off(0)).arg(d_.size());
        Record(0);
        // off is where ReadStream stopped, so any bytes after the root record are reported rather
        // than walked.
        if (off != d_.size())
            out += QString("%1  %2 trailing bytes after the root record\n").arg(Off(off)).arg(d_.size() - off);
    }

private:
    const QByteArray& d_;
    qsizetype pos_ = 0;

    // Each offset is six capital hexadecimal digits, zero-padded: 300 prints as 00012C.
    static QString Off(qsizetype p) { return QString("%1").arg(p, 6, 16, QChar('0')).toUpper(); }
    void Line(qsizetype at, int indent, const QString& text) { out += Off(at) + "  " + QString(indent * 2, ' ') + text + "\n"; }

    quint8 U8() { return quint8(d_[pos_++]); }
    QByteArray SS()
    {
        int n = U8();
        QByteArray b = d_.mid(pos_, n);
        pos_ += n;
        return b;
    }

    void Record(int indent)
    {
        qsizetype at = pos_;
        QString prefix;
        if ((quint8(d_[pos_]) & 0xF0) == 0xF0) {
            quint8 flags = U8() & 0x0F;
            prefix = QString("[prefix flags %1] ").arg(flags);
            if (flags & ffChildPos) {
                // ReadStreamValue advances pos_ through the reference, past the whole position
                // value.
                const TStreamValue v = ReadStreamValue(d_, pos_);
                prefix += QString("[position %1] ").arg(v.Int);
            }
        }
        QByteArray cls = SS();
        QByteArray name = SS();
        Line(at, indent, prefix + "record " + QString::fromLatin1(cls) + " '" + FromWin1252(name) + "'");
        for (;;) {
            qsizetype pat = pos_;
            QByteArray pname = SS();
            if (pname.isEmpty()) {
                Line(pat, indent + 1, "end of properties");
                break;
            }
            const TStreamValue v = ReadStreamValue(d_, pos_);
            Line(pat, indent + 1, QString::fromLatin1(pname) + " (" + TypeName(v.Type) + ") = " + Brief(v));
        }
        // Children are dumped until the 00 byte that ends them; that byte's offset is printed
        // before it is skipped.
        while (d_[pos_] != 0)
            Record(indent + 1);
        Line(pos_, indent, "end of children");
        ++pos_;
    }

    QString Brief(const TStreamValue& v)
    {
        switch (v.Type) {
        case vaInt8: case vaInt16: case vaInt32: case vaInt64: return QString::number(v.Int);
        case vaCurrency: return CurrencyText(v.Int);
        // Every float kind uses 21 digits here, so a single or double may show more digits than
        // the text form writes for it.
        case vaExtended: case vaSingle: case vaDouble: case vaDate: return FloatText(v.FloatValue(), 21);
        case vaIdent: return FromWin1252(v.Bytes);
        case vaFalse: return "False";
        case vaTrue: return "True";
        case vaNil: return "nil";
        case vaString: case vaLString: case vaWString: case vaUTF8String: {
            TTextWriter w;
            // UTF-8 strings are shown in full Unicode, while the other kinds pass through
            // StringText and its code page.
            const QString text = v.Type == vaUTF8String ? QString::fromUtf8(v.Bytes) : v.StringText();
            const QStringList pieces = w.StringPieces(text);
            if (pieces.size() > 1)
                return pieces[0] + QString(" ... (%1 characters)").arg(text.size());
            return pieces[0];
        }
        case vaBinary: {
            QString s = QString("%1 bytes").arg(v.Bytes.size());
            if (!v.Bytes.isEmpty())
                s += ": " + QString::fromLatin1(v.Bytes.left(24).toHex(' ').toUpper()) + (v.Bytes.size() > 24 ? " ..." : "");
            return s;
        }
        case vaSet: {
            QStringList n;
            for (const QByteArray& b : v.Names)
                n << QString::fromLatin1(b);
            return "[" + n.join(", ") + "]";
        }
        case vaList: return QString("%1 items").arg(v.Items.size());
        case vaCollection: return QString("%1 items").arg(v.Collection.size());
        default: return QString();
        }
    }
};

} // namespace

QString DumpStream(const QByteArray& stream)
{
    TDumper d(stream);
    d.Run();
    return d.out;
}

} // namespace pm
