// The scaled shell around an inner editor, with the scale file in a temporary HOME.

#include "framework/ScaledEditor.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace
{
// An inner editor of known size, from which the expected shell sizes follow: at full scale 600x300
// becomes 600x326, the extra 26 pixels being the strip above it.
struct FixedSizeEditor : public juce::AudioProcessorEditor
{
    explicit FixedSizeEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (600, 300); }
};

/** Points HOME at a fresh folder, so the scale file lives there and never in the real user's. */
class ScaledEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // getenv gives null when HOME is unset. savedHome then stays empty, which tells TearDown
        // to unset the variable again.
        if (const char* previous = std::getenv ("HOME"))
            savedHome = previous;
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tq-scale-home", "", false);
        ASSERT_TRUE (home.createDirectory());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        // If the scale file did not follow HOME, the tests would overwrite the user's own setting.
        // A fatal failure here keeps the test body from running.
        ASSERT_TRUE (tq::uiScaleFile().isAChildOf (home)) << tq::uiScaleFile().getFullPathName();
    }

    void TearDown() override
    {
        // The shell goes first, while HOME still names the temporary folder and that folder still
        // exists.
        shell.reset();
        if (savedHome.isNotEmpty())
            ::setenv ("HOME", savedHome.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
        home.deleteRecursively();
    }

    void store (const juce::String& text)
    {
        ASSERT_TRUE (tq::uiScaleFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (tq::uiScaleFile().replaceWithText (text));
    }

    // Replaces the shell held by the fixture. The previous one is destroyed by the assignment, so
    // a reference from an earlier call must not be used afterwards. The new shell reads the scale
    // file as it stands at this moment.
    tq::ScaledEditor& open()
    {
        shell = std::make_unique<tq::ScaledEditor> (processor, new FixedSizeEditor (processor));
        return *shell;
    }

    static juce::String sizeOf (const juce::Component& c)
    {
        return juce::String (c.getWidth()) + "x" + juce::String (c.getHeight());
    }

    juce::String savedHome;
    juce::File home;
    // Declared before the shell, so that it is destroyed after the editors that refer to it.
    DeEsserProcessor processor;
    std::unique_ptr<tq::ScaledEditor> shell;
};

TEST_F (ScaledEditorTest, ShellSizeAndInnerTransformFollowTheStoredScale)
{
    // The expected size is the scaled inner size plus an unscaled 26 pixels of height. At 85
    // percent, 600x300 becomes 510x255 and the shell 510x281.
    struct Case { const char* stored; float scale; const char* size; const char* text; };
    for (const auto& c : { Case { nullptr, 1.0f, "600x326", "100%" }, Case { "85", 0.85f, "510x281", "85%" },
                           Case { "75", 0.75f, "450x251", "75%" } })
    {
        // The null case has to come first: it needs the file to be absent, and the later cases
        // leave one behind.
        if (c.stored != nullptr)
            store (c.stored);
        auto& editor = open();
        EXPECT_EQ (sizeOf (editor), c.size);
        EXPECT_EQ (editor.scaleButton.getButtonText(), c.text);
        EXPECT_EQ (editor.inner->getBounds(), juce::Rectangle<int> (0, 0, 600, 300));
        // The inner editor keeps its own 600x300 bounds and is shrunk by the transform alone. The
        // shift comes after the scaling, so the strip stays 26 pixels high at each scale.
        EXPECT_EQ (editor.inner->getTransform(), juce::AffineTransform::scale (c.scale).translated (0.0f, 26.0f));
        // The button does not scale: it stays 44x18, 4 pixels from the top and 6 from the right
        // edge. In a shell 510 wide it spans 460 to 504.
        EXPECT_EQ (editor.scaleButton.getBounds(), juce::Rectangle<int> (editor.getWidth() - 50, 4, 44, 18));
    }
}

TEST_F (ScaledEditorTest, FileContentSelectsTheScale)
{
    struct Case { const char* content; const char* text; };
    // Whitespace around the number and characters after it are ignored, so "85x" still selects
    // 85%. A number that is not one of the offered scales, such as 80, falls back to 100%.
    for (const auto& c : { Case { "85", "85%" }, Case { " 75\n", "75%" }, Case { "\t85 \r\n", "85%" }, Case { "80", "100%" },
                           Case { "0", "100%" }, Case { "-85", "100%" }, Case { "abc", "100%" }, Case { "85x", "85%" },
                           Case { "100", "100%" }, Case { "", "100%" } })
    {
        store (c.content);
        EXPECT_EQ (open().scaleButton.getButtonText(), c.text) << "content \"" << c.content << "\"";
    }
}

TEST_F (ScaledEditorTest, MissingOrUnreadableFileGivesFullSize)
{
    EXPECT_EQ (open().scaleButton.getButtonText(), "100%");

    // A folder in the file's place cannot be read as text.
    ASSERT_TRUE (tq::uiScaleFile().createDirectory());
    EXPECT_EQ (sizeOf (open()), "600x326");
}

TEST_F (ScaledEditorTest, ParsingReadsTheLeadingNumberAsAtoiDoes)
{
    struct Case { const char* text; int value; };
    // Parsing stops at the first character that is not a digit, so "8 5" gives 8, and text without
    // a leading number gives 0. Values beyond the range of int stop at its limits instead of
    // wrapping round.
    for (const auto& c : { Case { "85", 85 }, Case { "  +75", 75 }, Case { "-12abc", -12 }, Case { "", 0 }, Case { "x85", 0 },
                           Case { "8 5", 8 }, Case { "99999999999999999999", INT_MAX }, Case { "-99999999999999999999", INT_MIN } })
        EXPECT_EQ (tq::storedScalePercent (c.text), c.value) << "\"" << c.text << "\"";
}

TEST_F (ScaledEditorTest, ClicksCycleThroughTheScalesAndStoreEach)
{
    auto& editor = open();
    struct Step { const char* stored; const char* size; };
    for (const auto& step : { Step { "85", "510x281" }, Step { "75", "450x251" }, Step { "100", "600x326" } })
    {
        // The handler is called directly, so no mouse event or message loop is needed. Starting
        // from 100, the clicks lead to 85, 75 and back to 100.
        editor.scaleButton.onClick();
        EXPECT_EQ (tq::uiScaleFile().loadFileAsString(), step.stored);
        EXPECT_EQ (sizeOf (editor), step.size);
        EXPECT_EQ (editor.scaleButton.getButtonText(), juce::String (step.stored) + "%");
    }

    // The write goes through a temporary file that is renamed into place: nothing else is left.
    const auto files = tq::uiScaleFile().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                                             juce::File::FollowSymlinks::no);
    // Folders are counted too, so a leftover of either kind would fail this.
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0], tq::uiScaleFile());

    // A later shell opens at the stored scale.
    editor.scaleButton.onClick();
    // The click above moved the scale from 100 to 85. The new shell can know that only from the
    // file.
    EXPECT_EQ (open().scaleButton.getButtonText(), "85%");
}

TEST_F (ScaledEditorTest, FailedWriteStillRescalesTheOpenWindow)
{
    // A plain file where the folder should be makes both the folder and the file impossible.
    ASSERT_TRUE (tq::uiScaleFile().getParentDirectory().getParentDirectory().createDirectory());
    ASSERT_TRUE (tq::uiScaleFile().getParentDirectory().replaceWithText ("not a folder"));

    auto& editor = open();
    editor.scaleButton.onClick();
    // The click takes effect in the window even though the scale could not be stored.
    EXPECT_EQ (sizeOf (editor), "510x281");
    EXPECT_FALSE (tq::uiScaleFile().exists());
}

TEST_F (ScaledEditorTest, ShellFollowsTheInnerEditorsOwnSize)
{
    store ("85");
    auto& editor = open();
    // The inner editor resizes itself here, without the button. The shell must recompute its size
    // with the current scale: 400x200 at 0.85 is 340x170, plus 26 gives 340x196.
    editor.inner->setSize (400, 200);
    EXPECT_EQ (sizeOf (editor), "340x196");
    EXPECT_EQ (editor.inner->getTransform(), juce::AffineTransform::scale (0.85f).translated (0.0f, 26.0f));
}
}
