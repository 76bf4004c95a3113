#pragma once
// The buttons of the report windows' tool bars: the caption under its icon,
// raised when the mouse is over it.
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace pm {

inline QToolButton* AddToolButton(QToolBar* bar, const char* name, const char* caption, QStyle::StandardPixmap icon)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(caption));
    b->setIcon(bar->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}

} // namespace pm
