// Drawing and editing the generated 4-page, 400-field form: a full page paint
// into an image at 100% and 200%, a repaint of the display from its cached
// image, and one committed edit (the editor's commit, the recalculation and
// the redraw of the display image).

#include "benchform.h"

#include "forms/dfactivedisplay.h"
#include "forms/dfeditors.h"
#include "forms/dfpaint.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

using namespace pm;

namespace {

void BM_PagePaint(benchmark::State& state)
{
    TDFEngine engine;
    bench::BuildForm(engine);
    engine.Recalculate();
    const double scale = double(state.range(0));
    const QRect rect = ScaledPageRect(engine.Pages(0), scale);
    QImage image(rect.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        engine.Pages(0)->Paint(painter, rect, pmActive);
    }
}
BENCHMARK(BM_PagePaint)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_RepaintFromCache(benchmark::State& state)
{
    TDFEngine engine;
    bench::BuildForm(engine);
    TDFActiveDisplay display;
    display.SetFormEngine(&engine);
    display.SetAutosize(true);
    display.show();
    display.DisplayImage();
    // the paint event into an image as large as the display
    QImage target(display.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        display.render(&target, QPoint(), QRegion(), {});
        if (display.DisplayImageStale())
            state.SkipWithError("the image was rebuilt");
    }
}
BENCHMARK(BM_RepaintFromCache)->Unit(benchmark::kMicrosecond);

void BM_CommittedEdit(benchmark::State& state)
{
    TDFEngine engine;
    bench::BuildForm(engine);
    engine.Recalculate();
    TDFActiveDisplay display;
    display.SetFormEngine(&engine);
    display.SetAutosize(true);
    display.show();
    // a value field at the start of a chain: the edit changes ten formulas
    TDFField* field = engine.FindField("V2");
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        display.EditField(field);
        display.Edit()->setText(QString::number(++n % 1000));
        state.ResumeTiming();
        display.CloseEditor();
        display.DisplayImage();
    }
}
BENCHMARK(BM_CommittedEdit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
