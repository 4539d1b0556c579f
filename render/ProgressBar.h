#pragma once

#include <juce_core/juce_core.h>

namespace render
{
/** A one-line progress bar on standard error, drawn only when standard error is a
    terminal, so that logs and pipes get nothing. */
class ProgressBar
{
public:
    ProgressBar();

    void show (const juce::String& label, double fraction);
    /** Removes the bar, leaving the cursor at the start of an empty line. */
    void clear();

private:
    bool enabled;
    bool visible = false;
    int lastPermille = -1;
};
}
