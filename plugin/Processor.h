#pragma once

#include "framework/GainReductionInfo.h"
#include "framework/JuceCompat.h"
#include "plugin/Engine.h"
#include "plugin/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>

/** The ZI RoVoved plug-in: a zero-latency three-band de-esser.

    Owns the nine parameters, the engine's per-channel state and the ramped band
    ceilings, and publishes each band's largest reduction per block for the editor
    and for hosts that ask for it.
*/
class DeEsserProcessor : public juce::AudioProcessor,
                         public tq::VST3ClientExtensionsBridge
{
public:
    DeEsserProcessor();
    ~DeEsserProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    juce::VST3ClientExtensions* getVST3ClientExtensions() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Reduction of band `band` (0..2) over the last block, in dB (0 or positive). */
    std::function<float()> bandLevelGetter (int band);
    /** The band's reduction as negative dB text with one decimal, e.g. "-4.5 dB". */
    std::function<juce::String()> bandReadoutGetter (int band);
    /** The largest band reduction, or 0 while "bypass" is set. */
    std::function<float()> wholeReductionGetter();

    // The engine's data, public so that tests and tools can look inside.
    juce::AudioProcessorValueTreeState apvts;
    std::array<std::atomic<float>, numBands> bandReductionDb;
    std::array<const juce::RangedAudioParameter*, numBands> reductionParams {};
    std::array<const juce::RangedAudioParameter*, numBands> freqParams {};
    const juce::RangedAudioParameter* qParam = nullptr;
    const juce::RangedAudioParameter* bypassParam = nullptr;
    const juce::RangedAudioParameter* thrParam = nullptr;
    std::array<ChannelState, 2> channels;
    Engine::CoefficientLanes engineCoefficients;   // of `channels`: invalidated wherever they are redesigned or reset
    std::array<juce::LinearSmoothedValue<float>, numBands> reductionSmoothers;
    tq::GainReductionInfo grInfo;

private:
    float ceilingTarget (int band) noexcept;

    // The parameters above as the audio thread reads them.
    ParameterReader bypassReader, qReader, thrReader;
    std::array<ParameterReader, numBands> freqReaders, reductionReaders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeEsserProcessor)
};
