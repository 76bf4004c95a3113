#pragma once
// Edit masks of form fields, written in the desktop platform's edit-mask
// syntax, translated for Qt's line edit, and the text such an editor hands
// back, as the platform's masked edit gives it.
//
// The platform's syntax: "0" digit required, "9" digit optional, "#" digit
// or sign optional, "L"/"l" letter required/optional, "A"/"a" letter or
// digit required/optional, "C"/"c" any character required/optional, ">" and
// "<" upper and lower case, "<>" no case change, "!" trimming (no effect
// here), "\" the next character literally, "_" a blank, anything else
// literal; then ";" and a "0" when literals are not part of the text, then
// ";" and the character shown in empty positions ("_" by default).

#include <QChar>
#include <QString>
#include <QVector>

namespace pm {

struct TEditMask {
    QString InputMask;        // for QLineEdit::setInputMask; empty without a mask
    bool SaveLiterals = true;
    QChar Blank = '_';
    QVector<bool> Literal;    // per shown position: a literal of the mask
};

TEditMask TranslateEditMask(const QString& editMask);

// The editor's text from what it shows (QLineEdit::displayText): empty
// positions become spaces, literals are left out unless saved, and a mask
// with nothing typed into it gives the empty text.
QString MaskedText(const TEditMask& mask, const QString& displayText);

} // namespace pm
