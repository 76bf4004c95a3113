#pragma once
// The XML reading of the .xlsx and .ods readers: a stream reader that
// refuses document type declarations (and with them every entity
// expansion) and reads an element's attributes once.

#include <QString>
#include <QStringView>
#include <QXmlStreamReader>

namespace pm::wb {

class TXml : public QXmlStreamReader {
public:
    explicit TXml(const QByteArray& bytes) : QXmlStreamReader(bytes) {}

    // The next start or end element (skipping text); false at the end or on
    // an error (then Failed()).
    TokenType Next()
    {
        for (;;) {
            const TokenType t = readNext();
            if (t == DTD) {
                raiseError("document type declarations are not accepted");
                return Invalid;
            }
            if (t == StartElement) {
                // Read once per element: attributes() builds a new list at every call.
                attrs_ = attributes();
                return t;
            }
            if (t == EndElement || t == Characters || t == Invalid || t == EndDocument)
                return t;
        }
    }
    bool Failed() const { return hasError(); }

    QStringView Attr(QStringView localName) const
    {
        for (const QXmlStreamAttribute& a : attrs_)
            if (a.name() == localName)
                return a.value();
        return {};
    }
    QStringView Attr(QStringView ns, QStringView localName) const
    {
        for (const QXmlStreamAttribute& a : attrs_)
            if (a.name() == localName && a.namespaceUri() == ns)
                return a.value();
        return {};
    }
    bool HasAttr(QStringView ns, QStringView localName) const
    {
        for (const QXmlStreamAttribute& a : attrs_)
            if (a.name() == localName && a.namespaceUri() == ns)
                return true;
        return false;
    }

    // Skips the current element with everything in it.
    void SkipElement()
    {
        int depth = 1;
        while (depth > 0) {
            const TokenType t = Next();
            if (t == StartElement)
                ++depth;
            else if (t == EndElement)
                --depth;
            else if (t == Invalid || t == EndDocument)
                return;
        }
    }

private:
    QXmlStreamAttributes attrs_;
};

// "the part \"x\" is damaged (reason, line n)".
inline QString XmlError(const TXml& xml, const QString& part)
{
    return QString("the part \"%1\" is damaged (%2, line %3)").arg(part, xml.errorString()).arg(xml.lineNumber());
}

} // namespace pm::wb
