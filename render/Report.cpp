/*
 * Turns a finished Report into output, as indented lines for a person or as one JSON object for a
 * program. Both formatters only read the report, take duration and real-time factor from its own
 * methods, and flip the sign of reductions on the way out. Optional parts, such as the delta and
 * plot paths, appear just when they are set. The two differ in precision and units, so a figure
 * changed in one needs a look at the other.
 */
#include "render/Report.h"

namespace render
{
namespace
{
    // Negates the stored positive reduction: 6.24 prints as "-6.2 dB".
    juce::String decibels (float reductionDb)
    {
        return juce::String (-reductionDb, 1) + " dB";
    }

    juce::String channelsName (int numChannels)
    {
        return numChannels == 1 ? "mono" : "stereo";
    }

    // The first matching id wins. An id the report lacks gives 0, so a missing bypass reads as
    // off.
    float settingOf (const Report& report, const juce::String& id)
    {
        for (const auto& s : report.settings)
            if (s.id == id)
                return s.value;
        return 0.0f;
    }

    /** Rounds for JSON so that the figures read as the text report does. */
    double rounded (double value, int decimals)
    {
        // Shifts the wanted decimals in front of the point, rounds and shifts back: -6.237 with 2
        // decimals becomes -623.7, then -624, then -6.24.
        const double scale = std::pow (10.0, decimals);
        return std::round (value * scale) / scale;
    }
}

juce::String formatText (const Report& report)
{
    juce::String text;
    text << report.inputName << " -> " << report.outputName << "\n";
    text << "  " << juce::String (juce::roundToInt (report.sampleRate)) << " Hz, " << channelsName (report.numChannels) << ", "
         << juce::String (report.durationSeconds(), 2) << " s, " << report.sampleFormat << ", block "
         << report.blockSize << "\n";
    // A switch is stored as a float like the other settings, hence the comparison with 0.5.
    text << "  settings: thr " << juce::String (settingOf (report, "thr"), 1) << " dB, q "
         << juce::String (settingOf (report, "q"), 2) << ", bypass "
         << (settingOf (report, "bypass") > 0.5f ? "on" : "off") << "\n";

    // The heading is spaced by hand to fit the padding below: an indent of 2, then columns of 4,
    // 10, 10, 10 and 9 characters. Change the two together.
    text << "  band      freq   max cut  mean cut  cutting\n";
    for (int b = 0; b < reportedBands; ++b)
    {
        const auto& band = report.bands[(size_t) b];
        // Bands are numbered from 1 for the reader, and a cuttingShare of 0.25 prints as "25.0 %".
        text << "  " << juce::String (b + 1).paddedRight (' ', 4)
             << (juce::String (juce::roundToInt (band.frequencyHz)) + " Hz").paddedLeft (' ', 10)
             << decibels (band.maxReductionDb).paddedLeft (' ', 10)
             << decibels (band.meanReductionDb).paddedLeft (' ', 10)
             << (juce::String (100.0f * band.cuttingShare, 1) + " %").paddedLeft (' ', 9) << "\n";
    }

    // Either count alone opens the line, since the output can hold non-finite samples when the
    // input had none.
    if (report.nonFiniteInputSamples > 0 || report.nonFiniteWrittenAsZero > 0)
    {
        text << "  non-finite samples (infinity, NaN): " << report.nonFiniteInputSamples << " in the input";
        if (report.nonFiniteWrittenAsZero > 0)
            text << "; " << report.nonFiniteWrittenAsZero << " written as 0 (the output's samples are not floats)";
        text << "\n";
    }

    if (report.delta != juce::File())
        text << "  delta: " << report.delta.getFullPathName() << "\n";
    if (report.plot != juce::File())
        text << "  plot: " << report.plot.getFullPathName() << "\n";

    text << "  rendered in " << juce::String (report.renderSeconds, 3) << " s ("
         << juce::roundToInt (report.realTimeFactor()) << "x real time)\n";
    return text;
}

juce::String formatJson (const Report& report)
{
    // A DynamicObject is reference counted: the var made around it at the end takes charge of it,
    // as those made for the settings and bands do for theirs.
    auto* object = new juce::DynamicObject();
    object->setProperty ("input", report.inputName);
    object->setProperty ("output", report.outputName);
    // An unset path leaves its key out altogether, so readers must allow for its absence.
    if (report.delta != juce::File())
        object->setProperty ("delta", report.delta.getFullPathName());
    if (report.plot != juce::File())
        object->setProperty ("plot", report.plot.getFullPathName());
    object->setProperty ("sampleRate", report.sampleRate);
    object->setProperty ("channels", report.numChannels);
    // Counted per channel, as durationSeconds divides it by the rate alone: 96000 at 48000 Hz is 2
    // s, mono or stereo.
    object->setProperty ("samples", report.numSamples);
    object->setProperty ("seconds", rounded (report.durationSeconds(), 3));
    object->setProperty ("format", report.sampleFormat);
    object->setProperty ("nonFiniteInputSamples", report.nonFiniteInputSamples);
    object->setProperty ("nonFiniteWrittenAsZero", report.nonFiniteWrittenAsZero);
    object->setProperty ("blockSize", report.blockSize);

    auto* settings = new juce::DynamicObject();
    // Rounding also hides the noise of widening float to double, where 0.1f would become
    // 0.10000000149.
    for (const auto& s : report.settings)
        settings->setProperty (s.id, rounded (s.value, 4));
    object->setProperty ("settings", juce::var (settings));

    juce::Array<juce::var> bands;
    for (int b = 0; b < reportedBands; ++b)
    {
        const auto& band = report.bands[(size_t) b];
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("band", b + 1);
        entry->setProperty ("frequencyHz", band.frequencyHz);
        entry->setProperty ("maxReductionDb", rounded (-band.maxReductionDb, 2));
        entry->setProperty ("meanReductionDb", rounded (-band.meanReductionDb, 2));
        // Stays a fraction here: 0.25 where the text report prints 25.0 %.
        entry->setProperty ("cuttingShare", rounded (band.cuttingShare, 4));
        bands.add (juce::var (entry));
    }
    object->setProperty ("bands", bands);
    object->setProperty ("renderSeconds", rounded (report.renderSeconds, 4));
    object->setProperty ("realTimeFactor", rounded (report.realTimeFactor(), 1));

    return juce::JSON::toString (juce::var (object), true);
}
}
