/*
 * Builds the editor for the three-band de-esser and hands its ownership to the caller. The
 * constructor receives the control layout and band 1's level getter; the loop then appends a meter
 * for each further band and widens the window to fit.
 */
#include "plugin/EditorFactory.h"

#include "plugin/Processor.h"

std::unique_ptr<tq::Editor> createDeEsserEditor (DeEsserProcessor& processor)
{
    auto editor = std::make_unique<tq::Editor> (processor, processor.apvts,
                                                juce::StringArray { "!bypass", "q", "thr",
                                                                    "#Band 1", "f1", "a1",
                                                                    "#Band 2", "f2", "a2",
                                                                    "#Band 3", "f3", "a3" },
                                                "DeEsser", "Band 1", processor.bandLevelGetter (0), 12.0f,
                                                nullptr, 0, 0);
    editor->meterTickStep = 3.0f;

    // Bands 2 and 3 get meter columns of their own to the right of the built-in one.
    for (int band = 1; band < numBands; ++band)
    {
        // Bands count from 0 in the getters and from 1 in the labels, so index 1 reads "Band 2".
        tq::Editor::Meter meter;
        meter.label = "Band " + juce::String (band + 1);
        meter.value = processor.bandLevelGetter (band);
        meter.text = processor.bandReadoutGetter (band);
        meter.min = 0.0f;
        meter.max = 12.0f;
        meter.tickStep = 3.0f;
        meter.hangs = true;
        editor->meters.push_back (std::move (meter));

        // Each added meter widens the editor by 76 pixels, 152 for the two. The meter is already
        // in the list here, so the layout that follows includes it.
        editor->setSize (editor->getWidth() + 76, editor->getHeight());
        editor->resized();
    }

    return editor;
}
