// The product's editor running live: sibilant audio streams through the processor on a
// thread of its own, as a host's audio thread would, while the message loop runs the
// editor's timer. The three band meters must move as the audio does.

#include "TestSignals.h"

#include "framework/Editor.h"
#include "framework/ScaledEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace testing_support;

namespace
{
/** Height of the cyan fill painted in a meter's bar, read back from the picture. */
int paintedFillHeight (const juce::Image& picture, juce::Rectangle<int> bar)
{
    int rows = 0;
    for (int y = bar.getY(); y < bar.getBottom(); ++y)
    {
        const auto c = picture.getPixelAt (bar.getCentreX(), y);
        if (c.getGreen() > 200 && c.getBlue() > 180 && c.getRed() < 80)
            ++rows;
    }
    return rows;
}
}

TEST (LiveEditor, MetersFollowSibilantAudioFromAnAudioThread)
{
    DeEsserProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> shell (processor.createEditor());
    auto* editor = dynamic_cast<tq::Editor*> (dynamic_cast<tq::ScaledEditor&> (*shell).inner.get());
    ASSERT_NE (editor, nullptr);

    // The audio thread plays speech whose syllables end in an "s" every quarter second.
    std::atomic<bool> playing { true };
    std::thread audio ([&]
    {
        auto material = toBuffer (sibilantSpeech (48000.0, 48000 * 2));
        juce::MidiBuffer midi;
        for (int start = 0; playing; start = (start + 512) % (material.getNumSamples() - 512))
        {
            juce::AudioBuffer<float> block (2, 512);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, material, ch, start, 512);
            processor.processBlock (block, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });

    std::set<int> builtInLevels, band2Heights, band3Heights;
    for (int frame = 0; frame < 30; ++frame)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
        const auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
        builtInLevels.insert (juce::roundToInt (editor->meterLevel * 10.0f));
        band2Heights.insert (paintedFillHeight (picture, editor->meters[0].bar));
        band3Heights.insert (paintedFillHeight (picture, editor->meters[1].bar));
    }

    playing = false;
    audio.join();

    // Each meter showed several different levels, some of them above zero.
    EXPECT_GE (builtInLevels.size(), 3u);
    EXPECT_GT (*builtInLevels.rbegin(), 0);
    EXPECT_GE (band2Heights.size(), 3u);
    EXPECT_GT (*band2Heights.rbegin(), 0);
    EXPECT_GE (band3Heights.size(), 2u);
    EXPECT_GT (*band3Heights.rbegin(), 0);
}
