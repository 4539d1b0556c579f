// Under the LV2 wrapper the processor reports every parameter's value once it is
// prepared and after each restore, since JUCE's LV2 wrapper passes a value to the host
// only when it is reported; under any other wrapper it reports nothing extra.

#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
/** The values reported to the processor's listeners, as the LV2 wrapper receives them. */
struct ReportedValues : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { values[index] = value; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::map<int, float> values;
};

/** A processor made as the given wrapper makes it. */
std::unique_ptr<DeEsserProcessor> makeUnder (juce::AudioProcessor::WrapperType wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<DeEsserProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

void deliverMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

std::map<int, float> currentValues (juce::AudioProcessor& processor)
{
    std::map<int, float> values;
    for (auto* parameter : processor.getParameters())
        values[parameter->getParameterIndex()] = parameter->getValue();
    return values;
}
}

TEST (Lv2ValuePublisher, ReportsEveryValueOncePreparedAndAfterARestore)
{
    auto source = makeUnder (juce::AudioProcessor::wrapperType_VST3);
    source->apvts.getParameter ("thr")->setValueNotifyingHost (0.25f);
    source->apvts.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    juce::MemoryBlock state;
    source->getStateInformation (state);

    auto processor = makeUnder (juce::AudioProcessor::wrapperType_LV2);
    ReportedValues reported;
    processor->addListener (&reported);

    processor->prepareToPlay (48000.0, 512);
    deliverMessages();
    EXPECT_EQ (reported.values, currentValues (*processor));
    EXPECT_EQ (reported.values.size(), 9u);

    // A restore that leaves most values as they were still reports all of them.
    reported.values.clear();
    processor->setStateInformation (state.getData(), (int) state.getSize());
    deliverMessages();
    EXPECT_EQ (reported.values, currentValues (*processor));
    EXPECT_EQ (reported.values.size(), 9u);
    EXPECT_FLOAT_EQ (reported.values.at (processor->apvts.getParameter ("thr")->getParameterIndex()), 0.25f);

    processor->removeListener (&reported);
}

TEST (Lv2ValuePublisher, OtherWrappersHearOnlyRealChanges)
{
    for (auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone,
                          juce::AudioProcessor::wrapperType_AudioUnit, juce::AudioProcessor::wrapperType_Undefined })
    {
        auto processor = makeUnder (wrapper);
        ReportedValues reported;
        processor->addListener (&reported);

        processor->prepareToPlay (48000.0, 512);
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        processor->setStateInformation (state.getData(), (int) state.getSize());
        deliverMessages();

        EXPECT_TRUE (reported.values.empty()) << juce::AudioProcessor::getWrapperTypeDescription (wrapper);
        processor->removeListener (&reported);
    }
}
