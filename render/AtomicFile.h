#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace render
{
/** Writes `target` through a hidden temporary file in the same folder, renamed over
    the target only when `write` succeeded and every byte reached the disk. On any
    failure the target is untouched and the temporary file is removed. */
bool writeFileAtomically (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write);
}
