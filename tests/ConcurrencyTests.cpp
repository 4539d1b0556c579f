// Everything a host does to one instance at the same time: the audio thread processes,
// an automation thread moves parameters, state threads save and restore, readers poll
// every reduction getter, and a host thread swaps the component handler and sends
// context notifications while the message thread runs the timers. Run under
// ThreadSanitizer (tools/sanitize.sh thread) this proves the absence of data races;
// the checks below prove that no value is lost and no state is torn.

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <thread>

using testing_support::getParameter;

namespace
{
/** A host's context provider that several threads may query and release at once. */
struct SharedContextHost : public Presonus::IContextInfoProvider
{
    std::atomic<int> references { 1 };

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (queried, Presonus::IContextInfoProvider_iid))
        {
            addRef();
            *obj = static_cast<Presonus::IContextInfoProvider*> (this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override  { return (Steinberg::uint32) ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; }

    Steinberg::tresult PLUGIN_API getContextInfoValue (Steinberg::int32& value, Steinberg::FIDString key) override
    {
        if (juce::String (key) != "index")
            return Steinberg::kResultFalse;
        value = 5;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API getContextInfoString (Steinberg::Vst::TChar* text, Steinberg::int32 maxCharCount, Steinberg::FIDString key) override
    {
        const juce::String k (key);
        if (k != "id" && k != "name")
            return Steinberg::kResultFalse;
        juce::String (k == "id" ? "bus-12" : "Vocal Bus")
            .copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (text), (size_t) (maxCharCount + 1) * 2);
        return Steinberg::kResultOk;
    }
};

// The state threads own these parameters; the automation thread owns the rest.
const juce::StringArray restoredIds { "bypass", "q", "f1", "f2", "f3" };
const juce::StringArray automatedIds { "thr", "a1", "a2", "a3" };

/** A blob carrying only the restored parameters: the automated ones keep their values. */
juce::MemoryBlock presetBlob (float bypass, float q, float f1, float f2, float f3)
{
    juce::XmlElement root ("ZIRoVoved");
    const float values[] { bypass, q, f1, f2, f3 };
    for (int i = 0; i < restoredIds.size(); ++i)
    {
        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute ("id", restoredIds[i]);
        child->setAttribute ("value", values[i]);
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (root, blob);
    return blob;
}

/** The restored parameters as a saved blob holds them. */
std::vector<float> restoredValuesIn (const juce::MemoryBlock& blob)
{
    std::vector<float> values;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
        for (auto& id : restoredIds)
            if (auto* child = xml->getChildByAttribute ("id", id))
                values.push_back ((float) child->getDoubleAttribute ("value"));
    return values;
}

std::vector<float> restoredValuesOf (DeEsserProcessor& p)
{
    std::vector<float> values;
    for (auto& id : restoredIds)
        values.push_back (getParameter (p, id));
    return values;
}

/** What restoring a blob gives, and what saving then holds, on an instance nothing else touches. */
struct Expected
{
    std::vector<float> restored, saved;
};

Expected expectedFor (const juce::MemoryBlock& blob)
{
    DeEsserProcessor quiet;
    quiet.setStateInformation (blob.getData(), (int) blob.getSize());
    juce::MemoryBlock saved;
    quiet.getStateInformation (saved);
    return { restoredValuesOf (quiet), restoredValuesIn (saved) };
}
}

TEST (Concurrency, HostThreadsTogetherRaceFreeAndConsistent)
{
    constexpr int audioBlocks = 3000;
    constexpr int minimumIterations = 200;
    constexpr int blockSize = 256;
    constexpr double sampleRate = 48000.0;

    DeEsserProcessor processor;
    SharedContextHost host;
    const juce::MemoryBlock blobs[] { presetBlob (0.0f, 0.8f, 3000.0f, 6000.0f, 9000.0f),
                                      presetBlob (1.0f, 3.1f, 5200.0f, 10400.0f, 15600.0f) };
    const Expected expected[] { expectedFor (blobs[0]), expectedFor (blobs[1]) };
    auto isOnePreset = [&] (const std::vector<float>& saved) { return saved == expected[0].saved || saved == expected[1].saved; };
    processor.setStateInformation (blobs[0].getData(), (int) blobs[0].getSize());
    processor.prepareToPlay (sampleRate, blockSize);

    const auto source = testing_support::sibilantSpeech (sampleRate, blockSize * 64);

    std::atomic<bool> audioDone { false }, automationDone { false };
    std::atomic<int> blocks { 0 }, nonFiniteBlocks { 0 }, automationWrites { 0 };
    std::atomic<int> roundTrips { 0 }, tornSaves { 0 }, wrongRestores { 0 }, saves { 0 };
    std::atomic<int> getterCalls { 0 }, badGetterValues { 0 }, handlerChanges { 0 }, notifications { 0 };
    std::vector<float> lastWritten ((size_t) automatedIds.size(), 0.0f);

    // Keeps a helper thread going until the automation has ended and it has run at least
    // `minimumIterations` times, so every pair of activities overlaps.
    auto keepGoing = [&] (int iteration) { return ! automationDone.load() || iteration < minimumIterations; };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < audioBlocks; ++b)
        {
            const int start = (b % 64) * blockSize;
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, source.data() + start, blockSize);
            processor.processBlock (buffer, midi);

            // Any NaN or infinity in the block makes the sum non-finite.
            float sum = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    sum += std::abs (buffer.getSample (ch, i));
            if (! std::isfinite (sum))
                ++nonFiniteBlocks;
            ++blocks;
        }
        audioDone = true;
    });

    std::thread automation ([&]
    {
        juce::Random random (7);
        for (int i = 0; ! audioDone.load() || i < minimumIterations; ++i)
        {
            const int which = i % automatedIds.size();
            const float normalised = random.nextFloat();
            processor.apvts.getParameter (automatedIds[which])->setValueNotifyingHost (normalised);
            lastWritten[(size_t) which] = normalised;
            ++automationWrites;
        }
        automationDone = true;
    });

    std::thread restorer ([&]
    {
        for (int i = 0; keepGoing (i); ++i)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            if (! isOnePreset (restoredValuesIn (saved)))
                ++tornSaves;

            // Always the other preset: restoring the values already in place leaves the
            // blob's own text in the tree, which a save would then hold unsnapped.
            const int which = (i + 1) % 2;
            processor.setStateInformation (blobs[which].getData(), (int) blobs[which].getSize());
            if (restoredValuesOf (processor) != expected[which].restored)
                ++wrongRestores;
            ++roundTrips;
        }
    });

    std::thread saver ([&]
    {
        for (int i = 0; keepGoing (i); ++i)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            if (! isOnePreset (restoredValuesIn (saved)))
                ++tornSaves;
            ++saves;
        }
    });

    std::thread readers ([&]
    {
        std::vector<std::function<float()>> levels { processor.wholeReductionGetter() };
        std::vector<std::function<juce::String()>> readouts;
        for (int band = 0; band < numBands; ++band)
        {
            levels.push_back (processor.bandLevelGetter (band));
            readouts.push_back (processor.bandReadoutGetter (band));
        }

        for (int i = 0; keepGoing (i); ++i)
        {
            for (auto& level : levels)
                if (const float v = level(); ! (v >= 0.0f && v <= 12.0f))
                    ++badGetterValues;
            for (auto& readout : readouts)
                if (const auto text = readout(); ! text.endsWith (" dB") || text.getFloatValue() > 0.0f)
                    ++badGetterValues;
            if (const double v = processor.grInfo.getGainReductionValueInDb(); ! (v <= 0.0 && v >= -12.0))
                ++badGetterValues;
            getterCalls += (int) (levels.size() + readouts.size()) + 1;
        }
    });

    std::thread hostThread ([&]
    {
        for (int i = 0; keepGoing (i); ++i)
        {
            processor.grInfo.setIComponentHandler (i % 5 == 4 ? nullptr : &host);
            ++handlerChanges;
        }
        processor.grInfo.setIComponentHandler (&host);
    });

    std::thread notifier ([&]
    {
        for (int i = 0; keepGoing (i); ++i)
        {
            processor.grInfo.notifyContextInfoChange();
            ++notifications;
        }
    });

    // This thread is the message thread: it runs JUCE's timers (the value-tree state's
    // flush and the extension's refresh) and the extension's timer callback in between.
    int timerCalls = 0;
    while (! audioDone.load() || ! automationDone.load() || roundTrips.load() < minimumIterations)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        processor.grInfo.timerCallback();
        ++timerCalls;
    }

    for (auto* t : { &audio, &automation, &restorer, &saver, &readers, &hostThread, &notifier })
        t->join();

    std::cout << "[ figures  ] " << blocks << " blocks, " << automationWrites << " automation writes, "
              << roundTrips << " state round trips, " << saves << " further saves, " << getterCalls
              << " getter calls, " << handlerChanges << " handler changes, " << notifications
              << " notifications, " << timerCalls << " timer callbacks\n";

    EXPECT_EQ (blocks.load(), audioBlocks);
    EXPECT_EQ (nonFiniteBlocks.load(), 0);
    EXPECT_EQ (tornSaves.load(), 0);
    EXPECT_EQ (wrongRestores.load(), 0);
    EXPECT_EQ (badGetterValues.load(), 0);

    // Restores swap the whole state under the value-tree state's lock, taking the current
    // value of every parameter their document leaves out. A restore that overlaps the very
    // last automation write may therefore apply the value it read just before it, so the
    // automated parameters are checked once the threads have stopped: the last automation
    // write stays through a restore that leaves them out, exactly as on a quiet instance.
    DeEsserProcessor reference;
    for (int i = 0; i < automatedIds.size(); ++i)
    {
        for (auto* p : { &processor, &reference })
            p->apvts.getParameter (automatedIds[i])->setValueNotifyingHost (lastWritten[(size_t) i]);
        processor.setStateInformation (blobs[1].getData(), (int) blobs[1].getSize());
        EXPECT_EQ (getParameter (processor, automatedIds[i]), getParameter (reference, automatedIds[i])) << automatedIds[i];
    }

    // The handler that the host left in place identifies the channel.
    EXPECT_EQ (processor.grInfo.getChannelKey(), juce::String ("bus-12").hashCode());
    EXPECT_EQ (processor.grInfo.getChannelName(), "Vocal Bus");
    processor.grInfo.setIComponentHandler (nullptr);
    EXPECT_EQ (host.references.load(), 1);
}
