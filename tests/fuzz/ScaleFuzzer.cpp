// Puts any bytes in the scale file and opens a scaled editor over it. The number read
// must be what std::atoi gives on the trimmed text wherever atoi is defined (and the int
// limit beyond that), and the shell must end at 100 %, 85 % or 75 % (the one that
// number selects) with its size and button text matching.

#include "FuzzSupport.h"

#include "framework/ScaledEditor.h"
#include "tests/EditorTestSupport.h"

#include <cerrno>
#include <climits>
#include <filesystem>

namespace
{
    std::filesystem::path homeFolder;

    void removeHomeFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (homeFolder, ignored);
    }

    /** A fixed-size stand-in for the real editor: the shell only looks at its size. */
    struct InnerEditor : public juce::AudioProcessorEditor
    {
        explicit InnerEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (600, 300); }
    };

    /** atoi's value where it is defined; beyond the int range (where atoi's behaviour
        is undefined) the int limit on the number's side, which is what the shell promises. */
    int referencePercent (const char* text)
    {
        errno = 0;
        const long long wide = std::strtoll (text, nullptr, 10);

        if (errno != ERANGE && wide >= INT_MIN && wide <= INT_MAX)
            return std::atoi (text);

        return wide < 0 ? INT_MIN : INT_MAX;
    }

    float expectedScale (int percent)
    {
        return percent == 85 ? 0.85f : (percent == 75 ? 0.75f : 1.0f);
    }
}

// The scale file lives under the user's folder: point that at a scratch folder once,
// before JUCE first asks for it, so the fuzzer never touches the real setting.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    char pattern[] = "/tmp/fuzz_scale_home.XXXXXX";
    if (::mkdtemp (pattern) == nullptr)
        std::abort();

    homeFolder = pattern;
    std::atexit (removeHomeFolder);
    ::setenv ("HOME", pattern, 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static fuzz_support::Runtime runtime;
    static editortest::TestProcessor processor;

    const auto file = tq::uiScaleFile();
    fuzz_support::require (file.getFullPathName().startsWith (homeFolder.string()), "the scale file is outside the scratch folder");
    file.getParentDirectory().createDirectory();
    fuzz_support::require (file.replaceWithData (data, size), "cannot write the scale file");

    // The text exactly as the shell reads it.
    const auto text = file.loadFileAsString();
    const auto percent = tq::storedScalePercent (text);
    const auto reference = referencePercent (text.trim().toRawUTF8());
    fuzz_support::require (percent == reference, "read " + juce::String (percent) + " where atoi gives " + juce::String (reference));

    tq::ScaledEditor shell (processor, new InnerEditor (processor));

    const auto scale = expectedScale (percent);
    fuzz_support::require (shell.scale == scale, "scale " + juce::String (shell.scale) + " for " + juce::String (percent));
    fuzz_support::require (shell.getWidth() == juce::roundToInt (600.0f * scale)
                               && shell.getHeight() == juce::roundToInt (300.0f * scale) + 26,
                           "shell size " + shell.getBounds().toString() + " at scale " + juce::String (scale));
    fuzz_support::require (shell.scaleButton.getButtonText() == juce::String (juce::roundToInt (scale * 100.0f)) + "%",
                           "button text " + shell.scaleButton.getButtonText());
    return 0;
}
