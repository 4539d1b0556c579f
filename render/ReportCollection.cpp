/*
 * Collects what a report shows: parameter values, a peak envelope and each block's reduction. The
 * two series grow as audio arrives, and on reaching a limit they halve their older detail by
 * merging neighbours, so memory stays bounded even for a stream of unknown length. Blocks must be
 * added in playing order, because neighbours in a vector are taken as neighbours in time.
 */
#include "render/ReportCollection.h"

#include "plugin/Processor.h"

namespace render
{
// Values are converted from the normalised 0..1 to the parameter's own units; parameters that are
// not ranged are left out.
std::vector<ParameterValue> effectiveSettings (DeEsserProcessor& processor)
{
    std::vector<ParameterValue> settings;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            settings.push_back ({ ranged->paramID, ranged->convertFrom0to1 (ranged->getValue()) });
    return settings;
}

WaveformCollector::WaveformCollector (Waveform& w, std::optional<juce::int64> totalSamples) : waveform (w)
{
    // Rounds up: 480000 samples give 160 per point, 480001 give 161. An unknown length starts at 1
    // and relies on merging.
    waveform.samplesPerPoint = (int) juce::jmax ((juce::int64) 1, (totalSamples.value_or (0) + points - 1) / points);
    for (auto* v : { &waveform.inputMin, &waveform.inputMax, &waveform.outputMin, &waveform.outputMax })
        v->reserve ((size_t) points * 2);
}

void WaveformCollector::add (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int start, int numSamples)
{
    for (int i = start; i < start + numSamples; ++i)
    {
        // A point can span several calls, as `filled` carries over. It starts at 0, so its range
        // includes the zero line even if its samples are all positive.
        if (filled == 0)
            for (auto* v : { &waveform.inputMin, &waveform.inputMax, &waveform.outputMin, &waveform.outputMax })
                v->push_back (0.0f);

        // All channels fold into one envelope; the output needs at least as many channels as the
        // input.
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
        {
            const float in = input.getSample (ch, i), out = output.getSample (ch, i);
            waveform.inputMin.back() = juce::jmin (waveform.inputMin.back(), in);
            waveform.inputMax.back() = juce::jmax (waveform.inputMax.back(), in);
            waveform.outputMin.back() = juce::jmin (waveform.outputMin.back(), out);
            waveform.outputMax.back() = juce::jmax (waveform.outputMax.back(), out);
        }

        if (++filled == waveform.samplesPerPoint)
        {
            filled = 0;
            // Checked just after a point is completed, so a merge never meets a half-filled one:
            // 6000 points of 160 samples become 3000 of 320.
            if ((juce::int64) waveform.inputMin.size() == 2 * points)
                mergePairs();
        }
    }
}

void WaveformCollector::mergePairs()
{
    const auto merge = [] (std::vector<float>& v, auto pick)
    {
        // Working in place is sound because slot i is written after 2i and 2i + 1 are read, and
        // later steps read further on.
        for (size_t i = 0; i < v.size() / 2; ++i)
            v[i] = pick (v[2 * i], v[2 * i + 1]);
        v.resize (v.size() / 2);
    };
    const auto lower = [] (float a, float b) { return juce::jmin (a, b); };
    const auto upper = [] (float a, float b) { return juce::jmax (a, b); };
    merge (waveform.inputMin, lower);
    merge (waveform.outputMin, lower);
    merge (waveform.inputMax, upper);
    merge (waveform.outputMax, upper);
    waveform.samplesPerPoint *= 2;
}

void addBlock (std::vector<BlockReduction>& blocks, const BlockReduction& block)
{
    constexpr size_t maxBlocks = 16384;
    if (blocks.capacity() < maxBlocks)
        blocks.reserve (maxBlocks);

    blocks.push_back (block);
    if (blocks.size() < maxBlocks)
        return;

    // 16384 entries shrink to 8192, each keeping the start of its pair's first block and the
    // larger cut per band. Entries added later cover single blocks again, so spacing is uneven and
    // startSample has to place them.
    for (size_t i = 0; i < blocks.size() / 2; ++i)
    {
        auto merged = blocks[2 * i];
        for (size_t b = 0; b < merged.reductionDb.size(); ++b)
            merged.reductionDb[b] = juce::jmax (merged.reductionDb[b], blocks[2 * i + 1].reductionDb[b]);
        blocks[i] = merged;
    }
    blocks.resize (blocks.size() / 2);
}
}
