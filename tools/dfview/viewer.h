#pragma once
// The window of dfview: the form in an active display inside a scroll area,
// a tab per page and the zoom buttons.

#include <QMainWindow>

class QScrollArea;
class QTabBar;

namespace pm {

class TDFEngine;
class TDFActiveDisplay;

class TFormViewer : public QMainWindow {
    Q_OBJECT
public:
    TFormViewer(TDFEngine* engine, const QString& title, QWidget* parent = nullptr);

    TDFActiveDisplay* Display() const { return FDisplay; }
    QScrollArea* ScrollBox() const { return FBox; }
    QTabBar* Tabs() const { return FTabs; }
    void Zoom(const QString& zoom);
    void ZoomBy(int step);

private:
    TDFEngine* FEngine;
    QTabBar* FTabs;
    QScrollArea* FBox;
    TDFActiveDisplay* FDisplay;
};

} // namespace pm
