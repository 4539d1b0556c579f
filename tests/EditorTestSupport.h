#pragma once

#include "framework/Editor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace editortest
{
/** A processor with a small parameter set of every kind the editor distinguishes. */
class TestProcessor : public juce::AudioProcessor
{
public:
    TestProcessor()
        : apvts (*this, nullptr, "Test", layout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                            juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f), 0.0f));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "mix", 1 }, "Mix",
                                                            juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), 50.0f));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "depth", 1 }, "Depth",
                                                            juce::NormalisableRange<float> (0.0f, 1.0f), 0.25f));
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                             juce::StringArray { "Soft", "Hard" }, 0));
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "duck", 1 }, "Duck",
                                                             juce::StringArray { "Off", "Light", "Deep" }, 0));
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "shape", 1 }, "Shape",
                                                             juce::StringArray { "Sine", "Tri", "Saw" }, 0));
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "gate", 1 }, "Gate",
                                                             juce::StringArray { "On", "Off" }, 0));
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "solo", 1 }, "Solo",
                                                             juce::StringArray { "Normal", "Solo" }, 0));
        return l;
    }

    const juce::String getName() const override { return "Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState apvts;
};

/** The first control of an editor bound to `id`, or nullptr. */
inline tq::Editor::Control* controlFor (tq::Editor& editor, const juce::String& id)
{
    for (auto* c : editor.controls)
        if (c->paramId == id)
            return c;
    return nullptr;
}

/** An editor on the test processor with a built-in meter fed from `meterSource`. */
struct SmallEditor
{
    explicit SmallEditor (juce::StringArray entries)
        : editor (processor, processor.apvts, std::move (entries), "Test", "Level",
                  [this] { return meterSource; }, 12.0f, nullptr, 0, 0)
    {
    }

    juce::RangedAudioParameter& param (const juce::String& id) { return *processor.apvts.getParameter (id); }

    tq::Editor::Control* control (const juce::String& id) { return controlFor (editor, id); }

    TestProcessor processor;
    float meterSource = 0.0f;
    tq::Editor editor;
};

/** Installed on a component, records every area of it that is asked to repaint. */
struct RepaintRecorder : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.push_back ({}); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return true; }
    void releaseResources() override {}

    /** An entry made by a whole-component repaint shows as an empty rectangle. */
    std::vector<juce::Rectangle<int>> areas;

    /** Installs a recorder on a visible component, which then owns it. */
    static RepaintRecorder& on (juce::Component& c)
    {
        c.setVisible (true);
        auto* recorder = new RepaintRecorder();
        c.setCachedComponentImage (recorder);
        recorder->areas.clear();
        return *recorder;
    }
};

/** A picture of an editor kept the way a window keeps it: repainted only where the editor
    asked, all asked areas in one paint, as a window's peer paints them. */
struct RepaintedScreen
{
    explicit RepaintedScreen (juce::Component& c)
        : component (c), recorder (RepaintRecorder::on (c)), image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true)
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
        recorder.areas.clear();
    }

    /** Paints what was asked since the last flush; returns how many pixels that covered. */
    int flush()
    {
        juce::RectangleList<int> region;
        for (auto area : recorder.areas)
            region.add (area.isEmpty() ? component.getLocalBounds() : area);
        recorder.areas.clear();

        if (region.isEmpty())
            return 0;

        juce::Graphics g (image);
        g.reduceClipRegion (region);
        component.paintEntireComponent (g, false);

        int pixels = 0;
        for (auto r : region)
            pixels += r.getWidth() * r.getHeight();
        return pixels;
    }

    juce::Component& component;
    RepaintRecorder& recorder;
    juce::Image image;
};

/** Whether a component takes clicks for itself and for its children. */
inline std::pair<bool, bool> clickTaking (const juce::Component& c)
{
    bool self = false, children = false;
    c.getInterceptsMouseClicks (self, children);
    return { self, children };
}

const auto takesClicks = std::make_pair (true, true);
const auto letsClicksThrough = std::make_pair (false, false);

/** A mouse event on `target` at a position in its coordinates. */
inline juce::MouseEvent mouseAt (juce::Component& target, int x, int y)
{
    const auto pos = juce::Point<float> ((float) x, (float) y);
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys(),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &target, &target, now, pos, now, 1, false };
}

/** Counts gesture begins and ends and value changes of one parameter. */
struct GestureCounter : public juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~GestureCounter() override { param.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

    juce::AudioProcessorParameter& param;
    int begins = 0, ends = 0, changes = 0;
};
}
