#pragma once

#include "render/Jobs.h"
#include "render/Report.h"

#include <functional>

class DeEsserProcessor;

namespace render
{
/** Called now and then while a file renders, with the fraction done (0..1). */
using Progress = std::function<void (const juce::File& input, double fraction)>;

/** De-esses one file with a processor already configured: reads the input, runs it
    block by block (read, process and write overlapping on three threads unless -j 1),
    writes the output (and delta) through files that are checked and renamed into place
    only when complete, and fills the report. */
Problem renderFile (const Job&, const Options&, DeEsserProcessor&, Report&, const Progress& = {});
}
