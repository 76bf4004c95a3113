/*
 * Translates the platform's edit masks into Qt input masks and turns an editor's shown text back
 * into the text the platform's masked edit would give. TranslateEditMask fills a TEditMask whose
 * Literal vector marks, for each shown position, whether it is a literal. MaskedText uses that
 * vector to keep or drop each character, so it needs the TEditMask built from the editor's current
 * mask.
 */
#include "forms/dfeditmask.h"

namespace pm {

namespace {

// Characters with a meaning in Qt's input masks, escaped when literal.
bool IsQtMaskChar(QChar c) { return QStringLiteral("AaNnXx90Dd#HhBb><!\\[]{}").contains(c); }

} // namespace

TEditMask TranslateEditMask(const QString& editMask)
{
    TEditMask m;
    if (editMask.isEmpty())
        return m;
    // the mask ends at the first ";" that is not escaped
    qsizetype end = 0;
    // A backslash skips two characters, so an escaped ';' stays in the mask. A trailing backslash
    // can push end one past the size, which the clamp below undoes.
    while (end < editMask.size() && editMask[end] != ';')
        end += editMask[end] == '\\' ? 2 : 1;
    end = qMin(end, editMask.size());
    const QString body = editMask.left(end);
    // Example "00-00;0;*": body "00-00" and rest ["0","*"], so SaveLiterals is false, Blank is '*'
    // and InputMask becomes "99-99;*".
    const QStringList rest = editMask.mid(end + 1).split(';');
    if (end < editMask.size()) {
        if (!rest.isEmpty() && rest[0].startsWith('0'))
            m.SaveLiterals = false;
        if (rest.size() > 1 && !rest[1].isEmpty())
            m.Blank = rest[1][0];
    }
    QString out;
    auto literal = [&](QChar c) {
        // Literals that Qt would read as mask characters are escaped; a literal 'A' becomes "\A".
        if (IsQtMaskChar(c))
            out += '\\';
        out += c;
        m.Literal.append(true);
    };
    auto slot = [&](char q) {
        out += QLatin1Char(q);
        m.Literal.append(false);
    };
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        switch (c.unicode()) {
        case '\\':
            if (i + 1 < body.size())
                literal(body[++i]);
            break;
        case '!':
            break;
        case '>':
            out += '>';
            break;
        case '<':
            // "<>" turns case conversion off, which Qt writes as '!'.
            if (i + 1 < body.size() && body[i + 1] == '>') {
                out += '!';
                ++i;
            } else {
                out += '<';
            }
            break;
        case 'L': slot('A'); break;
        case 'l': slot('a'); break;
        case 'A': slot('N'); break;
        case 'a': slot('n'); break;
        case 'C': slot('X'); break;
        case 'c': slot('x'); break;
        case '0': slot('9'); break;
        case '9': slot('0'); break;
        case '#': slot('#'); break;
        case '_': literal(' '); break;
        default: literal(c); break;
        }
    }
    // A mask with no shown positions, such as one made only of case markers, counts as no mask.
    if (m.Literal.isEmpty())
        return TEditMask();
    m.InputMask = out + ";" + m.Blank;
    return m;
}

QString MaskedText(const TEditMask& mask, const QString& displayText)
{
    if (mask.InputMask.isEmpty())
        return displayText;
    QString out;
    bool typed = false;
    for (qsizetype i = 0; i < displayText.size(); ++i) {
        // Positions beyond the mask's length count as typed characters.
        const bool isLiteral = i < mask.Literal.size() && mask.Literal[i];
        const QChar c = displayText[i];
        if (isLiteral) {
            if (mask.SaveLiterals)
                out += c;
        } else if (c == mask.Blank) {
            out += ' ';
        } else {
            out += c;
            typed = true;
        }
    }
    // With mask "(000)" and literals saved, "(12_)" gives "(12 )" and "(___)" gives the empty
    // text.
    return typed ? out : QString();
}

} // namespace pm
