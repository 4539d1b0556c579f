/*
 * Redraws one terminal line in place, and only when the fraction moves by a tenth of a percent, so
 * frequent calls cost little. Clearing forgets the last value, so the next call draws again.
 */
#include "render/ProgressBar.h"

#include <unistd.h>

#include <cstdio>

namespace render
{
ProgressBar::ProgressBar() : enabled (isatty (STDERR_FILENO) != 0) {}

void ProgressBar::show (const juce::String& label, double fraction)
{
    const int permille = juce::jlimit (0, 1000, (int) (fraction * 1000.0));
    if (! enabled || permille == lastPermille)
        return;

    constexpr int width = 30;
    const int filled = permille * width / 1000;
    const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled);
    // The carriage return restarts the line, and the escape sequence erases what a longer label
    // left.
    std::fprintf (stderr, "\r[%s] %5.1f%% %s\033[K", bar.toRawUTF8(), permille / 10.0, label.toRawUTF8());
    std::fflush (stderr);
    lastPermille = permille;
    visible = true;
}

void ProgressBar::clear()
{
    if (visible)
    {
        std::fprintf (stderr, "\r\033[K");
        std::fflush (stderr);
    }
    visible = false;
    lastPermille = -1;
}
}
