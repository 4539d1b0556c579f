// The logo embedded as BinaryData: lookups and the decoded image.

#include "BinaryData.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
TEST (Resources, LogoIsFoundByItsResourceName)
{
    // Starting at -1 lets the later checks prove that the lookup wrote the size itself.
    int size = -1;
    const auto* data = BinaryData::getNamedResource ("logo_png", size);
    // This compares addresses, so the lookup must hand out the embedded array itself, not a copy.
    ASSERT_EQ (data, BinaryData::logo_png);
    EXPECT_EQ (size, BinaryData::logo_pngSize);
    // memcmp reads eight signature bytes, so the test stops here if the data is no longer than
    // that.
    ASSERT_GT (size, 8);
    EXPECT_EQ (std::memcmp (data, "\x89PNG\r\n\x1a\n", 8), 0);
}

TEST (Resources, OtherNamesFindNothing)
{
    // Near misses: the file's real name, no name, another case, a trailing space and a null
    // pointer. The null is printed as "(null)" because streaming a null char pointer is undefined.
    for (const char* name : { "logo.png", "", "LOGO_PNG", "logo_png ", static_cast<const char*> (nullptr) })
    {
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ (size, 0);
    }
}

TEST (Resources, OriginalFileNameIsKnownOnlyForTheResourceName)
{
    ASSERT_NE (BinaryData::getNamedResourceOriginalFilename ("logo_png"), nullptr);
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("logo_png"), "logo.png");
    for (const char* name : { "logo.png", "", "logo" })
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr) << name;
}

TEST (Resources, LogoDecodesTo360SquareWithMostlyTransparentBackground)
{
    const auto logo = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 360);
    EXPECT_EQ (logo.getHeight(), 360);
    EXPECT_TRUE (logo.hasAlphaChannel());

    int transparent = 0;
    for (int y = 0; y < logo.getHeight(); ++y)
        for (int x = 0; x < logo.getWidth(); ++x)
            transparent += logo.getPixelAt (x, y).getAlpha() == 0 ? 1 : 0;
    // Of the 129600 pixels, between 84240 and 97200 (65 to 75 percent) must be fully transparent.
    EXPECT_NEAR (transparent / (360.0 * 360.0), 0.70, 0.05);
    EXPECT_EQ (logo.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (logo.getPixelAt (180, 180).getAlpha(), 0xff);
}
}
