// The editor's message-thread work for each second that its window is open: 30 timer ticks,
// each followed by the paint of what the tick asked to repaint, as a window paints it. Three
// states (nothing moves; all three band meters move; a knob is dragged) on the plain and the
// neon backdrop, each against the reference of a whole repaint on every tick, the way the
// editor worked before it compared what it shows.
//
// Counters: core_pct, the CPU of one core that the second of window costs, in percent;
// paints_per_s, paints that drew anything; kpixels_per_s, the area they drew.

#include "EditorTestSupport.h"
#include "plugin/EditorFactory.h"
#include "plugin/Processor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

namespace
{
enum class Motion { idle, meters, knobDrag };
enum class Repaint { asked, wholeEveryTick };

constexpr int kTicksPerSecond = 30;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

/** A burst of reduction on each band, at its own rate, as sibilants in speech give. */
float syntheticReduction (size_t band, int tick)
{
    const auto t = (double) tick / kTicksPerSecond;
    const auto envelope = std::sin (juce::MathConstants<double>::twoPi * (1.3 + 0.7 * (double) band) * t);
    return (float) juce::jmax (0.0, 9.0 * envelope);
}

void editorSecond (benchmark::State& state, Motion motion, bool neon, Repaint repaint)
{
    DeEsserProcessor processor;
    auto editor = createDeEsserEditor (processor);
    editor->backdrop = nullptr;
    if (neon)
        editor->setNeonBackdrop (false);

    editortest::RepaintedScreen screen (*editor);
    auto& knob = *processor.apvts.getParameter ("thr");
    int tick = 0;
    double paints = 0.0, pixels = 0.0, cpu = 0.0;

    for (auto _ : state)
    {
        const auto start = threadCpuSeconds();

        for (int i = 0; i < kTicksPerSecond; ++i, ++tick)
        {
            if (motion == Motion::meters)
                for (size_t band = 0; band < processor.bandReductionDb.size(); ++band)
                    processor.bandReductionDb[band] = syntheticReduction (band, tick);
            else if (motion == Motion::knobDrag)
                knob.setValueNotifyingHost ((float) std::abs ((tick % 60) - 30) / 30.0f);

            editor->timerCallback();
            if (repaint == Repaint::wholeEveryTick)
                editor->repaint();

            const auto painted = screen.flush();
            paints += painted > 0 ? 1.0 : 0.0;
            pixels += painted;
        }

        cpu += threadCpuSeconds() - start;
    }

    state.counters["core_pct"] = benchmark::Counter (100.0 * cpu, benchmark::Counter::kAvgIterations);
    state.counters["paints_per_s"] = benchmark::Counter (paints, benchmark::Counter::kAvgIterations);
    state.counters["kpixels_per_s"] = benchmark::Counter (pixels / 1000.0, benchmark::Counter::kAvgIterations);
}
}

#define EDITOR_SECOND(name, motion, neon)                                                                     \
    BENCHMARK_CAPTURE (editorSecond, name, motion, neon, Repaint::asked)->Unit (benchmark::kMillisecond);      \
    BENCHMARK_CAPTURE (editorSecond, name##_wholeRepaint, motion, neon, Repaint::wholeEveryTick)              \
        ->Unit (benchmark::kMillisecond);

EDITOR_SECOND (idle_plain, Motion::idle, false)
EDITOR_SECOND (idle_neon, Motion::idle, true)
EDITOR_SECOND (meters_plain, Motion::meters, false)
EDITOR_SECOND (meters_neon, Motion::meters, true)
EDITOR_SECOND (knobDrag_plain, Motion::knobDrag, false)
EDITOR_SECOND (knobDrag_neon, Motion::knobDrag, true)
