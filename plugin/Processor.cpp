/*
 * Connects the host, the parameters and the engine. Each block reads the parameters through the
 * attached readers, retargets the ceiling ramps, updates the band filters and then lets the engine
 * work in place on the buffer. The largest cut of each band goes into an atomic, from which the
 * getters serve the editor and the host on other threads. prepareToPlay() has to run before the
 * first block, since it resets the channels and sets the ramp length.
 */
#include "plugin/Processor.h"

#include "framework/ScaledEditor.h"
#include "framework/ScopedFlushToZero.h"
#include "plugin/EditorFactory.h"
#include "plugin/Engine.h"

// The getter given to grInfo reads bypassParam, which is null until the body sets it, so it must
// not be called before construction ends.
DeEsserProcessor::DeEsserProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "ZIRoVoved", createParameterLayout()),
      grInfo (wholeReductionGetter())
{
    // Before C++20 a default-constructed atomic holds no defined value, and a getter may read
    // these before the first block.
    for (auto& r : bandReductionDb)
        r.store (0.0f);

    for (int n = 0; n < numBands; ++n)
    {
        // getParameter() returns null for an unknown ID and the pointers are dereferenced below,
        // so every ID here must exist in the layout.
        reductionParams[(size_t) n] = apvts.getParameter (ParameterIds::reduction[n]);
        freqParams[(size_t) n] = apvts.getParameter (ParameterIds::freq[n]);
    }

    qParam = apvts.getParameter (ParameterIds::q);
    bypassParam = apvts.getParameter (ParameterIds::bypass);
    thrParam = apvts.getParameter (ParameterIds::thr);

    // Attaching comes after the lookups because it takes references to the parameters found there.
    bypassReader.attach (*bypassParam);
    qReader.attach (*qParam);
    thrReader.attach (*thrParam);
    for (size_t n = 0; n < (size_t) numBands; ++n)
    {
        freqReaders[n].attach (*freqParams[n]);
        reductionReaders[n].attach (*reductionParams[n]);
    }
}

DeEsserProcessor::~DeEsserProcessor() = default;

const juce::String DeEsserProcessor::getName() const { return "ZI RoVoved"; }

// Bypass is a ceiling of 0 for every band, so it goes through the same ramp as a change of
// reduction, while filters and envelopes keep running.
float DeEsserProcessor::ceilingTarget (int band) noexcept
{
    return isBypassed (bypassReader.get()) ? 0.0f : reductionReaders[(size_t) band].get();
}

void DeEsserProcessor::prepareToPlay (double sampleRate, int)
{
    const auto lowPass = dsp::makeLowPass (sampleRate);
    const auto highPass = dsp::makeHighPass (sampleRate);

    for (auto& channel : channels)
        dsp::resetChannel (channel, sampleRate, lowPass, highPass);
    // The cached coefficients belong to the channels as they were before the reset.
    engineCoefficients.invalidate();

    const int rampLength = dsp::rampLengthSamples (sampleRate);

    for (int n = 0; n < numBands; ++n)
    {
        auto& smoother = reductionSmoothers[(size_t) n];
        smoother.reset (rampLength);
        // Starts at the target, so playback does not open with a ramp from an old ceiling.
        smoother.setCurrentAndTargetValue (ceilingTarget (n));
    }

    setLatencySamples (0);
}

void DeEsserProcessor::releaseResources() {}

void DeEsserProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const tq::ScopedFlushToZero flushToZero;

    const float q = qReader.get();

    for (int n = 0; n < numBands; ++n)
    {
        auto& smoother = reductionSmoothers[(size_t) n];
        const float target = ceilingTarget (n);

        // The closeness test is ours, not JUCE's, so a ramp spanning many blocks stays
        // linear on every JUCE version.
        if (! dsp::isSameTarget (target, smoother.getTargetValue()))
            smoother.setTargetValue (target);

        const float frequency = freqReaders[(size_t) n].get();
        // The first result is kept in a variable so that both channels are updated before the
        // test; a short-circuit could otherwise skip one. Channel 0 goes first because the second
        // call is given it. Both are updated even for a mono buffer.
        const bool redesigned = dsp::updateBandFilter (channels[0], n, frequency, q);
        if (dsp::updateBandFilter (channels[1], n, frequency, q, &channels[0]) || redesigned)
            engineCoefficients.invalidate();
    }

    const float threshold = thrReader.get();
    // There is state for two channels; any further ones stay untouched.
    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);

    // Left uninitialised, so the engine must fill all three, even for an empty block.
    float maxima[numBands];
    Engine::process (channels.data(), numChannels, buffer.getArrayOfWritePointers(), buffer.getNumSamples(),
                     reductionSmoothers.data(), threshold, maxima, &engineCoefficients);

    for (int n = 0; n < numBands; ++n)
        bandReductionDb[(size_t) n].store (maxima[n]);
}

double DeEsserProcessor::getTailLengthSeconds() const { return 0.0; }
bool DeEsserProcessor::acceptsMidi() const { return false; }
bool DeEsserProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* DeEsserProcessor::createEditor()
{
    // The host gets the scalable shell; it owns the de-esser's editor inside it.
    return new tq::ScaledEditor (*this, createDeEsserEditor (*this).release());
}

bool DeEsserProcessor::hasEditor() const { return true; }
int DeEsserProcessor::getNumPrograms() { return 1; }
int DeEsserProcessor::getCurrentProgram() { return 0; }
void DeEsserProcessor::setCurrentProgram (int) {}

// Hosts list the one program in their preset menus (JUCE's VST3 wrapper publishes it as a
// program list), where an empty name is shown as a blank entry or refused.
const juce::String DeEsserProcessor::getProgramName (int) { return "Default"; }
void DeEsserProcessor::changeProgramName (int, const juce::String&) {}

// Points to a member, so the processor keeps ownership.
juce::VST3ClientExtensions* DeEsserProcessor::getVST3ClientExtensions() { return &grInfo; }

bool DeEsserProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // An absent bus counts as disabled. Two disabled buses match each other but are still refused
    // below, being neither mono nor stereo.
    const auto mainIn = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.inputBuses.getReference (0);
    const auto mainOut = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.outputBuses.getReference (0);

    // Audio is processed in place, with no mixing between layouts: mono in with stereo out is
    // refused.
    if (mainIn != mainOut)
        return false;

    if (mainOut == juce::AudioChannelSet::mono())
        return true;

    return mainOut == juce::AudioChannelSet::stereo();
}

// The returned function captures this processor and must not outlive it; the same holds for the
// two getters below.
std::function<float()> DeEsserProcessor::bandLevelGetter (int band)
{
    return [this, band] { return bandReductionDb[(size_t) band].load(); };
}

std::function<juce::String()> DeEsserProcessor::bandReadoutGetter (int band)
{
    return [this, band] { return juce::String (-bandReductionDb[(size_t) band].load(), 1) + " dB"; };
}

std::function<float()> DeEsserProcessor::wholeReductionGetter()
{
    return [this]
    {
        // Reads the parameter directly, since bypassReader belongs to the audio thread. The result
        // is 0 as soon as bypass is set, even while the ceilings are still ramping down.
        if (isBypassed (plainValue (*bypassParam)))
            return 0.0f;

        return juce::jmax (bandReductionDb[0].load(), bandReductionDb[1].load(), bandReductionDb[2].load());
    };
}
