#pragma once

#include "render/Jobs.h"
#include "render/SoundFile.h"

#include <optional>

namespace render
{
/** The output's type: --format, else its extension; standard output is WAV by default. */
const FileType* outputType (const Job&, const Options&);

/** A delta file is of its own extension's type, else the output's --format. */
const FileType* deltaType (const Job&, const Options&);

/** How `target` will be encoded, or why it cannot be; the message says what to do instead. */
Problem chooseEncoding (const FileType* type, const juce::String& target, const Options&,
                        std::optional<SampleFormat> input, double sampleRate, Encoding& encoding);

/** Opens the job's input and checks that it can be de-essed (mono or stereo, complete). */
Problem openInput (const Job&, SoundFileReader&);
}
