// The Windows VST3 and Standalone, hosted under Wine as a Windows DAW hosts them, through
// JUCE's own VST3 hosting: identity and parameters, the Linux renderer's samples, the
// frozen states, the editor in a real window, load/unload cycles and the Standalone.

#include "HostedPlugin.h"
#include "RendererCases.h"
#include "StateCorpus.h"
#include "Win32Support.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/base/funknown.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
// Where tests leave their pictures and audio, and where the renderer comparison finds its inputs.
// Creating a folder that exists does nothing, so each test may call this first.
juce::File artefacts()
{
    const juce::File folder (ZIROVOVED_WINE_ARTEFACTS);
    folder.createDirectory();
    return folder;
}

// Returns null after recording the failure, since a gtest ASSERT can't be used in a function that
// returns a value. Callers assert on the result before using it.
std::unique_ptr<juce::AudioPluginInstance> load (double rate, int block)
{
    juce::String error;
    auto instance = hosted::load ("VST3", rate, block, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

void runMessageLoopFor (int milliseconds)
{
    // The tests run on the message thread, so timers, paints and clicks are handled only while
    // this loop runs; a plain sleep would stall the editor.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool savePng (const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream appends to an existing file, so an earlier run's picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return image.isValid() && ! out.failedToOpen() && juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The share of pixels within a few steps of the colour. */
double shareNear (const juce::Image& image, juce::Colour colour)
{
    int near = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // The three channel differences are added up and alpha is ignored. For the colour (16,
            // 19, 28), a pixel of (20, 23, 32) differs by 12 and counts; (21, 23, 32) differs by
            // 13 and doesn't.
            if (std::abs (c.getRed() - colour.getRed()) + std::abs (c.getGreen() - colour.getGreen()) + std::abs (c.getBlue() - colour.getBlue()) <= 12)
                ++near;
        }
    // A null image has no pixels; dividing by at least 1 makes its share 0.
    return near / (double) juce::jmax (1, image.getWidth() * image.getHeight());
}
}

// ---------------------------------------------------------------------------------------
// Identity and parameters

TEST (WindowsVst3, PublishesItsIdentityThroughItsOwnFactory)
{
    const auto dll = juce::File (ZIROVOVED_VST3_BUNDLE).getChildFile ("Contents/x86_64-win/ZI RoVoved.vst3");
    ASSERT_TRUE (dll.existsAsFile()) << dll.getFullPathName();

    const auto module = win32::readVst3Module (dll);
    ASSERT_TRUE (module.error.isEmpty()) << module.error;
    EXPECT_EQ (module.exports, juce::StringArray ({ "GetPluginFactory", "InitDll", "ExitDll" }));
    EXPECT_EQ (module.factoryVendor, "Talquist");

    // The component's class ID is the one every build of this plug-in has had, on every platform.
    const Steinberg::TUID expectedId = INLINE_UID (0xABCDEF01, 0x9182FAEB, 0x546C7173 /* Tlqs */, 0x5A527664 /* ZRvd */);
    int components = 0;
    for (const auto& c : module.classes)
    {
        if (c.category != "Audio Module Class")
            continue;
        ++components;
        // All 16 bytes are compared. Hosts find a plug-in in saved projects by this ID, so a
        // change would orphan them.
        EXPECT_EQ (c.classId, juce::MemoryBlock (expectedId, sizeof (expectedId)));
        EXPECT_EQ (c.name, "ZI RoVoved");
        EXPECT_EQ (c.vendor, "Talquist");
        EXPECT_EQ (c.version, ZIROVOVED_VERSION);
        EXPECT_EQ (c.subCategories, "Fx|Dynamics");
    }
    EXPECT_EQ (components, 1);
}

TEST (WindowsVst3, NineParametersWithTheirRangesAndDefaultsAndNoLatency)
{
    // The limits are in the units the texts show, not the 0 to 1 a host works with. Bypass's zeros
    // aren't compared.
    struct Expected
    {
        const char* name;
        float minimum, maximum, defaultValue;
    };
    // Bypass shows its choices' texts; the rest show numbers.
    const Expected expected[] {
        { "Bypass", 0, 0, 0 },
        { "Width (Q)", 0.5f, 4.0f, 1.2f },
        { "Threshold", -24.0f, 0.0f, -14.0f },
        { "Freq 1", 2000.0f, 16000.0f, 4800.0f },
        { "Reduction 1", 0.0f, 12.0f, 4.5f },
        { "Freq 2", 2000.0f, 16000.0f, 7600.0f },
        { "Reduction 2", 0.0f, 12.0f, 4.5f },
        { "Freq 3", 2000.0f, 16000.0f, 12000.0f },
        { "Reduction 3", 0.0f, 12.0f, 4.5f },
    };

    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "ZI RoVoved");
    const auto& parameters = plugin->getParameters();
    // At least nine: the host may list further parameters after these, and only the first nine are
    // checked, by position.
    ASSERT_GE (parameters.size(), 9);

    for (int i = 0; i < 9; ++i)
    {
        const auto& e = expected[i];
        auto* p = parameters[i];
        // Normalised 0 and 1 are the two ends of the range, so the plug-in's own conversion to
        // text shows its limits: Threshold at 0 should read -24 and at 1 should read 0.
        const auto minText = p->getText (0.0f, 64), maxText = p->getText (1.0f, 64), defaultText = p->getText (p->getDefaultValue(), 64);
        std::cout << "  " << p->getName (64) << ": " << minText << " to " << maxText << ", default " << defaultText << "\n";

        EXPECT_EQ (p->getName (64), e.name);
        EXPECT_TRUE (p->isAutomatable()) << e.name;
        if (i == 0)
        {
            EXPECT_EQ (minText, "Active");
            EXPECT_EQ (maxText, "Bypass");
            EXPECT_EQ (defaultText, "Active");
            continue;
        }
        EXPECT_NEAR (minText.getFloatValue(), e.minimum, 0.01f) << e.name << ": " << minText;
        EXPECT_NEAR (maxText.getFloatValue(), e.maximum, 0.01f) << e.name << ": " << maxText;
        EXPECT_NEAR (defaultText.getFloatValue(), e.defaultValue, 0.01f) << e.name << ": " << defaultText;
    }

    for (const auto& [rate, block] : { std::pair { 44100.0, 32 }, std::pair { 48000.0, 512 } })
    {
        plugin->prepareToPlay (rate, block);
        EXPECT_EQ (plugin->getLatencySamples(), 0) << rate << " Hz";
        plugin->releaseResources();
    }
}

// ---------------------------------------------------------------------------------------
// The same samples as the Linux renderer

class RendererMatch : public ::testing::TestWithParam<renderer_cases::Case> {};

TEST_P (RendererMatch, Vst3GivesTheRenderersSamples)
{
    const auto& c = GetParam();
    const auto folder = artefacts();
    const auto input = renderer_cases::readWav (renderer_cases::inputFile (folder, c));
    const auto reference = renderer_cases::readWav (renderer_cases::rendererFile (folder, c));
    ASSERT_EQ (input.getNumChannels(), c.channels) << "no input: run the WineRendererCases test first";
    ASSERT_EQ (reference.getNumChannels(), c.channels) << "no renderer output for " << c.name();
    ASSERT_EQ (reference.getNumSamples(), input.getNumSamples());

    auto plugin = load (c.rate, c.block);
    ASSERT_NE (plugin, nullptr);
    const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // The layout can't be changed while the plug-in is prepared and running, so this comes before
    // prepareToPlay.
    ASSERT_TRUE (plugin->setBusesLayout (layout));

    if (c.changed)
        for (const auto& s : renderer_cases::changedSettings())
        {
            auto* p = hosted::parameterNamed (*plugin, s.parameterName);
            ASSERT_NE (p, nullptr) << s.parameterName;
            p->setValueNotifyingHost (p->getValueForText (s.text));
        }

    plugin->prepareToPlay (c.rate, c.block);
    // Processed in place, with the untouched input kept to measure how much was cut.
    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += c.block)
    {
        // The last block may be short: 1000 samples in blocks of 256 give 256, 256, 256 and 232.
        const int length = juce::jmin (c.block, output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), c.channels, start, length);
        plugin->processBlock (block, midi);
    }
    plugin->releaseResources();
    // Written before the comparison, so the file is there to listen to when the samples differ.
    EXPECT_TRUE (renderer_cases::writeFloatWav (renderer_cases::vst3File (folder, c), output, c.rate));

    double largest = 0.0, cut = 0.0;
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            largest = std::max (largest, (double) std::abs (output.getSample (ch, i) - reference.getSample (ch, i)));
            // Shows how far the renderer changed the material: if both sides merely passed the
            // input through, the samples would match and prove nothing.
            cut = std::max (cut, (double) std::abs (reference.getSample (ch, i) - input.getSample (ch, i)));
        }
    std::cout << "  " << c.name() << ": largest difference from the renderer " << largest << "\n";
    EXPECT_LE (largest, 1.0e-6);
    EXPECT_GT (cut, 0.01) << "the material should have been de-essed";
}

// gtest allows only letters, digits and underscores in these names, so a-b becomes a_b.
INSTANTIATE_TEST_SUITE_P (Cases, RendererMatch, ::testing::ValuesIn (renderer_cases::all()),
                          [] (const auto& info) { return info.param.name().replaceCharacter ('-', '_').toStdString(); });

// ---------------------------------------------------------------------------------------
// Saved states of every released version

TEST (WindowsVst3, EveryFrozenStateRestoresItsValuesAndSavesAgainAsItWas)
{
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    // One silent block, run before and after the state is set, so that the state meets a plug-in
    // already processing and the values are read once it has processed with them.
    const auto run = [] (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
    };

    int checked = 0;
    for (const auto& version : state_corpus::versionFolders())
        for (const auto& file : version.getChildFile ("vst3").findChildFiles (juce::File::findFiles, false, "*.state"))
        {
            SCOPED_TRACE (file.getFullPathName());
            const auto expected = state_corpus::readValues (file.withFileExtension ("values"));
            ASSERT_FALSE (expected.empty());
            const auto frozen = state_corpus::load (file);

            // A new instance for each state, so that nothing restored from one file can hide a
            // value missing from the next.
            auto plugin = load (rate, block);
            ASSERT_NE (plugin, nullptr);
            plugin->prepareToPlay (rate, block);
            run (*plugin);
            plugin->setStateInformation (frozen.getData(), (int) frozen.getSize());
            run (*plugin);

            for (const auto& [name, entry] : expected)
            {
                auto* parameter = hosted::parameterNamed (*plugin, name);
                ASSERT_NE (parameter, nullptr) << name;
                EXPECT_EQ (parameter->getValue(), entry.value) << name;
                EXPECT_EQ (parameter->getCurrentValueAsText(), entry.text) << name;
            }

            juce::MemoryBlock saved;
            plugin->getStateInformation (saved);
            // Byte for byte, so a change in the format, in the order of entries or in number
            // formatting fails here even when the values agree.
            EXPECT_EQ (saved, frozen) << "saved again:\n" << saved.toString();
            ++checked;
        }
    EXPECT_GE (checked, 6);
}

// ---------------------------------------------------------------------------------------
// The editor in a real window

TEST (WindowsVst3, EditorPaintsInARealWindowAndScalesTo85And75Percent)
{
    // The window-size button at the top right of the editor steps 100 -> 85 -> 75 -> 100 %
    // and remembers the choice under the user's application data, in the maker's folder.
    const auto scaleFile = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                               .getChildFile ("Application Support/Talquist/window-size.txt");
    // Kept for the end of the test. The file is then removed so that the editor opens at 100 %,
    // which the first step expects.
    const auto userScale = scaleFile.existsAsFile() ? std::optional<juce::String> (scaleFile.loadFileAsString()) : std::nullopt;
    scaleFile.deleteFile();

    struct Step
    {
        int percent, width, height;
    };
    // Widths are 620 times the percentage. The heights fit 680 times the percentage plus a fixed
    // 26: 578 + 26 = 604 at 85 % and 510 + 26 = 536 at 75 %. The order is the button's, since each
    // step starts from the size before it.
    const Step steps[] { { 100, 620, 706 }, { 85, 527, 604 }, { 75, 465, 536 } };

    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    {
        // Lives in a scope of its own, so that the editor is destroyed before the plug-in it
        // belongs to.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (40, 40);
        // No style flags, so the window has no title bar and its whole rectangle should equal the
        // editor's size, as checked on the capture.
        editor->addToDesktop (0);
        editor->setVisible (true);
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);

        for (const auto& step : steps)
        {
            SCOPED_TRACE (juce::String (step.percent) + " %");
            if (step.percent != 100)
            {
                // A click on the plug-in's own window, where the button is.
                const auto previous = (&step)[-1];
                // The plug-in's view is a child window, found by the size the last step left. The
                // 100 % step comes first and never gets here, so there is always an element before
                // this one to take that size from.
                auto* view = win32::findDescendantOfSize (peer->getNativeHandle(), previous.width, previous.height);
                ASSERT_NE (view, nullptr);
                // A click that comes before the window has settled is lost, as a user's
                // would be: clicked again after two seconds without a change, up to five times.
                for (int attempt = 0; attempt < 5 && editor->getWidth() == previous.width; ++attempt)
                {
                    // 28 pixels from the right edge and 13 down at every scale: x is 592 at width
                    // 620 and 499 at 527. The loop clicks again only while the width is unchanged,
                    // since a second click after a change would step past the size wanted.
                    win32::click (view, previous.width - 50 + 22, 4 + 9);
                    for (int waited = 0; waited < 2000 && editor->getWidth() == previous.width; waited += 100)
                        runMessageLoopFor (100);
                }
                runMessageLoopFor (500);
                EXPECT_EQ (scaleFile.loadFileAsString().trim(), juce::String (step.percent));
            }

            // Captured once painted (the first paint may take a while on a busy machine).
            auto shot = win32::captureWindow (peer->getNativeHandle());
            // Waits by running the message loop, as the editor paints on this thread. After ten
            // seconds the last capture goes to the checks, which then report it.
            for (int waited = 0; waited < 10000 && win32::colourCount (shot) <= 50; waited += 250)
            {
                runMessageLoopFor (250);
                shot = win32::captureWindow (peer->getNativeHandle());
            }
            runMessageLoopFor (500);

            EXPECT_EQ (editor->getWidth(), step.width);
            EXPECT_EQ (editor->getHeight(), step.height);
            EXPECT_NE (win32::findDescendantOfSize (peer->getNativeHandle(), step.width, step.height), nullptr);
            EXPECT_TRUE (savePng (shot, artefacts().getChildFile ("editor-" + juce::String (step.percent) + ".png")));
            EXPECT_EQ (shot.getWidth(), step.width);
            EXPECT_EQ (shot.getHeight(), step.height);

            // Painted: mostly the editor's dark background, with knobs, text and the logo on it.
            const auto background = shareNear (shot, juce::Colour (0xff10131c));
            const auto colours = win32::colourCount (shot);
            std::cout << "  editor at " << step.percent << " %: " << shot.getWidth() << "x" << shot.getHeight() << ", "
                      << juce::roundToInt (background * 100) << " % background, " << colours << " colours\n";
            EXPECT_GT (background, 0.3);
            EXPECT_GT (colours, 50);
        }

        editor->setVisible (false);
        runMessageLoopFor (100);
    }
    plugin->releaseResources();

    if (userScale)
        scaleFile.replaceWithText (*userScale);
    else
        scaleFile.deleteFile();
}

// ---------------------------------------------------------------------------------------
// Loading and unloading over and over, in a process of its own

TEST (WindowsVst3, TwentyLoadUnloadCyclesWithTheEditorLeaveNoCrashNorThread)
{
    juce::ChildProcess host;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // Runs this same executable, whose main takes the cycles branch instead of the tests. Cycles
    // alternate between showing the editor and not, over five rate and block settings, so twenty
    // meet each setting four times, two of them with the editor.
    ASSERT_TRUE (host.start (juce::StringArray { self.getFullPathName(), "--cycles", "20" }));
    // Read before waiting, since a child that fills the output pipe would block until someone
    // empties it.
    const auto output = host.readAllProcessOutput();
    ASSERT_TRUE (host.waitForProcessToFinish (240000)) << "the host hung:\n" << output;
    EXPECT_EQ (host.getExitCode(), 0u) << output;
    std::cout << "  " << output;
}

// ---------------------------------------------------------------------------------------
// The Standalone

TEST (WindowsStandalone, StartsShowsItsWindowAndQuitsWhenClosed)
{
    const juce::File program (ZIROVOVED_STANDALONE_PATH);
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName();

    const auto run = win32::startShowAndClose (program, "ZI RoVoved", 60000);
    // Covers a failed start or a missing window; a program that doesn't quit leaves the error
    // empty and is caught by the exited check below.
    ASSERT_TRUE (run.error.isEmpty()) << run.error;
    // The editor (620 x 706 at 100 %) inside the Standalone's window with its title bar.
    EXPECT_GE (run.windowWidth, 620);
    EXPECT_GE (run.windowHeight, 706);
    EXPECT_TRUE (savePng (run.screenshot, artefacts().getChildFile ("standalone.png")));
    EXPECT_GT (shareNear (run.screenshot, juce::Colour (0xff10131c)), 0.3) << "the editor was not painted";
    EXPECT_TRUE (run.exited) << "the Standalone did not quit when its window was closed";
    // Stays 0 for a program that had to be killed, so it means something only together with the
    // check above.
    EXPECT_EQ (run.exitCode, 0u);
    std::cout << "  Standalone window " << run.windowWidth << "x" << run.windowHeight << ", exit code " << run.exitCode << "\n";
}
