#pragma once

#include <juce_core/juce_core.h>

namespace render
{
/** Reads a whole state, once, from whatever `path` names: a file, a pipe, a FIFO or a
    device. Reading stops just past `maxBytes`, so an endless stream is refused quickly.
    Returns an empty string on success, else the reason. */
juce::String readStateOnce (const juce::File& path, int maxBytes, juce::MemoryBlock& blob);

/** True when `path` is the very stream this process reads as standard input. */
bool isStandardInput (const juce::File& path);
}
