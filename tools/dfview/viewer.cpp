/*
 * Builds the dfview main window: a tab bar of page names above a scroll area that holds an active
 * display bound to the form engine. Changing the tab sets the display's page. The toolbar buttons
 * and main's --zoom option all go through Zoom or ZoomBy, which pass the scroll area to the
 * display so it can size itself. When an editor control is destroyed, the status bar shows whether
 * the form has been modified.
 */
#include "viewer.h"

#include "forms/dfactivedisplay.h"
#include "forms/dfengine.h"

#include <QAction>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace pm {

TFormViewer::TFormViewer(TDFEngine* engine, const QString& title, QWidget* parent)
    : QMainWindow(parent), FEngine(engine), FTabs(new QTabBar), FBox(new QScrollArea), FDisplay(new TDFActiveDisplay)
{
    setWindowTitle(title + " - dfview");
    QToolBar* bar = addToolBar("Zoom");
    bar->setMovable(false);
    bar->addAction("100%", this, [this] { Zoom("100"); });
    bar->addAction("Page width", this, [this] { Zoom("PW"); });
    bar->addAction("Page height", this, [this] { Zoom("PH"); });
    bar->addAction("Zoom in", this, [this] { ZoomBy(15); });
    bar->addAction("Zoom out", this, [this] { ZoomBy(-15); });

    // Tabs are added in engine page order, so a tab index is the page index passed to
    // SetPageIndex.
    for (int i = 0; i < engine->PageCount(); ++i)
        FTabs->addTab(engine->Pages(i)->PageName());
    FBox->setWidget(FDisplay);
    // The scroll area does not resize the display, so the display's own size follows the zoom and
    // the scroll bars appear as it grows.
    FBox->setWidgetResizable(false);
    FBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FTabs);
    layout->addWidget(FBox, 1);
    setCentralWidget(central);

    FDisplay->SetFormEngine(engine);
    FDisplay->SetAutosize(true);
    connect(FTabs, &QTabBar::currentChanged, this, [this](int index) { FDisplay->SetPageIndex(index); });
    FDisplay->OnDestroyControl = [this](TDFActiveDisplay*, TDFField*, QWidget*) {
        statusBar()->showMessage(FDisplay->Modified() ? "Modified" : QString());
    };
    resize(900, 800);
}

void TFormViewer::Zoom(const QString& zoom) { FDisplay->SetZoom(FBox, zoom); }

void TFormViewer::ZoomBy(int step)
{
    // Scale() is cut to an int before the step is added, and the result is held to 10..1000
    // percent: 100 zoomed in gives 115, and 1000 zoomed in stays 1000.
    const int percent = qBound(10, int(FDisplay->Scale()) + step, 1000);
    FDisplay->SetZoomPercent(FBox, percent);
}

} // namespace pm
