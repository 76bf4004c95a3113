#pragma once
// TDFDisplay: the control that shows one page of an engine's form at a scale,
// drawn once into DisplayImage and copied to the screen until something
// changes; with hit testing, clicks, double clicks and field tooltips.

#include "forms/dfobjects.h"

#include <QImage>
#include <QWidget>
#include <functional>

class QScrollArea;

namespace pm {

class TDFEngine;

class TDFDisplay : public QWidget {
    Q_OBJECT
public:
    using TObjectEvent = std::function<void(TDFDisplay* sender, TDFObject* object)>;
    using TButtonEvent = std::function<void(TDFDisplay* sender, TDFButton* button)>;
    using TNotifyEvent = std::function<void(TDFDisplay* sender)>;
    // Milliseconds of a steady clock; double clicks are told by it.
    using TTickSource = std::function<qint64()>;

    explicit TDFDisplay(QWidget* parent = nullptr);
    ~TDFDisplay() override;

    TDFEngine* FormEngine() const { return FEngine; }
    virtual void SetFormEngine(TDFEngine* engine);
    int PageIndex() const { return FPageIndex; }
    virtual void SetPageIndex(int index);
    // Percent, always a multiple of 100/96 (see NormalizeScale).
    double Scale() const { return FScale; }
    void SetScale(double percent);
    bool Autosize() const { return FAutosize; }
    void SetAutosize(bool on);
    bool Stretch() const { return FStretch; }
    void SetStretch(bool on);
    bool Center() const { return FCenter; }
    void SetCenter(bool on);
    // The area around the page.
    TColor Color() const { return FColor; }
    void SetColor(TColor color);

    TObjectEvent OnClickObject;
    TObjectEvent OnDblClickObject;
    TButtonEvent OnClickButton;
    TNotifyEvent OnChangePage;

    TDFPage* CurrentPage() const;
    // Hit tests in control coordinates.
    TDFObject* ObjectAt(int x, int y) const;
    TDFField* FieldAt(int x, int y) const;
    // The page's rectangle inside the control.
    QRect PageRect() const;
    // Marks the image stale, applies Autosize and repaints.
    void Redraw();
    // "PW" fits the page width into the scroll area, "PH" its height, a
    // number sets that scale; the display is the scroll area's widget.
    void SetZoom(QScrollArea* box, const QString& zoom);
    void SetZoomPercent(QScrollArea* box, int percent);

    // The drawn control, rebuilt first when stale.
    const QImage& DisplayImage();
    bool DisplayImageStale() const { return FStale; }
    const TDFField* MouseField() const { return FMouseField; }

    void SetTickSource(TTickSource source) { FTicks = std::move(source); }

protected:
    // The engine's change notification.
    virtual void EngineChanged(bool isLoading);
    // The attached engine is being destroyed.
    virtual void EngineGone();
    virtual void ClickObject(TDFObject* object);
    virtual void DblClickObject(TDFObject* object);
    virtual TdfPaintMode PaintMode() const { return pmDisplay; }
    // A left press at a point: click or double click (within 400 ms).
    void PressAt(const QPoint& pos);
    void HoverAt(const QPoint& pos);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void RebuildImage();
    void ApplyAutosize();
    void StretchToSize();
    void SetMouseField(TDFField* field);

    TDFEngine* FEngine = nullptr;
    int FPageIndex = -1;
    double FScale = 100;
    bool FAutosize = false, FStretch = false, FCenter = false;
    TColor FColor = 0x808080;
    QImage FImage;
    bool FStale = true;
    qint64 FLastClick = -1000000;
    const TDFField* FMouseField = nullptr;
    TTickSource FTicks;
};

} // namespace pm
