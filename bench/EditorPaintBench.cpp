// One full paint of the product's editor at its 620 x 680 size into an image, as a window
// does when it opens or is uncovered (the timer repaints only what changed; see
// EditorWindowBench.cpp).

#include "plugin/EditorFactory.h"
#include "plugin/Processor.h"

#include <benchmark/benchmark.h>

namespace
{
/** The product's editor showing 3, 6 and 9 dB of reduction, the built-in meter settled. */
struct ShownEditor
{
    DeEsserProcessor processor;
    std::unique_ptr<tq::Editor> editor;
    juce::Image image;

    explicit ShownEditor (bool neon)
    {
        for (size_t band = 0; band < processor.bandReductionDb.size(); ++band)
            processor.bandReductionDb[band] = 3.0f * (float) (band + 1);

        editor = createDeEsserEditor (processor);
        editor->backdrop = nullptr;
        if (neon)
            editor->setNeonBackdrop (false);
        editor->timerCallback();
        image = juce::Image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    }
};

/** Everything: the editor's own layers, the knobs and buttons, the overlays. */
void paintEntireEditor (benchmark::State& state, bool neon)
{
    ShownEditor shown (neon);
    for (auto _ : state)
    {
        juce::Graphics g (shown.image);
        shown.editor->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (shown.image.getPixelAt (0, 0));
    }
}

/** Only the editor's own paint: background, logo, header, headings and meters. */
void paintEditorLayer (benchmark::State& state)
{
    ShownEditor shown (false);
    for (auto _ : state)
    {
        juce::Graphics g (shown.image);
        shown.editor->paint (g);
        benchmark::DoNotOptimize (shown.image.getPixelAt (0, 0));
    }
}

/** The same with the paint cache dropped every time: what each paint cost before the logo
    and the title width were kept between paints. */
void paintEditorLayerUncached (benchmark::State& state)
{
    ShownEditor shown (false);
    for (auto _ : state)
    {
        shown.editor->paintCache = {};
        juce::Graphics g (shown.image);
        shown.editor->paint (g);
        benchmark::DoNotOptimize (shown.image.getPixelAt (0, 0));
    }
}
}

BENCHMARK_CAPTURE (paintEntireEditor, plain, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintEntireEditor, neon, true)->Unit (benchmark::kMicrosecond);
BENCHMARK (paintEditorLayer)->Unit (benchmark::kMicrosecond);
BENCHMARK (paintEditorLayerUncached)->Unit (benchmark::kMicrosecond);
