// The forms engine on a generated form of 4 pages and 400 fields, 100 of
// them with formulas: 10 chains of 10 fields, each field adding a value field
// to the next field of its chain, listed against the dependency order so
// that the first recalculation has to reorder them.

#include "benchform.h"
#include "forms/dfengine.h"

#include <benchmark/benchmark.h>

using namespace pm;

namespace {

using pm::bench::BuildForm;

void BM_FormLoad(benchmark::State& state)
{
    TDFEngine engine;
    BuildForm(engine);
    const QByteArray bytes = engine.Form()->SaveToBytes();
    TDFEngine target;
    target.NewForm();
    for (auto _ : state) {
        target.Form()->LoadFromBytes(bytes);
        benchmark::DoNotOptimize(target.FieldCount());
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_FormLoad)->Unit(benchmark::kMillisecond);

void BM_FormSave(benchmark::State& state)
{
    TDFEngine engine;
    BuildForm(engine);
    for (auto _ : state) {
        QByteArray bytes = engine.Form()->SaveToBytes();
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_FormSave)->Unit(benchmark::kMillisecond);

void BM_RecalculateFirst(benchmark::State& state)
{
    TDFEngine engine;
    BuildForm(engine);
    for (auto _ : state) {
        engine.CalcOrder.clear();   // as after NewForm: the order is built again
        engine.Recalculate();
    }
}
BENCHMARK(BM_RecalculateFirst)->Unit(benchmark::kMicrosecond);

void BM_RecalculateLater(benchmark::State& state)
{
    TDFEngine engine;
    BuildForm(engine);
    engine.Recalculate();
    for (auto _ : state)
        engine.Recalculate();
}
BENCHMARK(BM_RecalculateLater)->Unit(benchmark::kMicrosecond);

} // namespace
