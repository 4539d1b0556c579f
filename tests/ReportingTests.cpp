/*
 * Checks how gain reduction leaves the processor, as readout text, meter levels and a single value
 * for the host, and how channel identity comes in from the host. The reporting tests write band
 * reductions directly or run a sine through the processor, then read the result back through
 * getters and the host interface. The channel tests hand a fake host to a GainReductionInfo
 * through setIComponentHandler and follow the name, the key, the refresh timer and the reference
 * count. Each test that connects a fake host later replaces or clears that handler.
 */
#include "TestSignals.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
/** A host's component handler that offers a context provider answering "id", "name" and "index". */
struct FakeContextHost : public Presonus::IContextInfoProvider
{
    juce::String id, name;
    Steinberg::int32 index = -1;
    bool hasIndex = true;
    // Starts at one for the owner on the stack. The count is only recorded and never deletes the
    // object, so a test can compare it with 1 to detect a reference that was not given back.
    int references = 1;

    // Success hands the caller a counted reference, which has to be matched by a release. Any
    // other interface, FUnknown included, yields null and kNoInterface.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (queried, Presonus::IContextInfoProvider_iid))
        {
            ++references;
            *obj = static_cast<Presonus::IContextInfoProvider*> (this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override  { return (Steinberg::uint32) ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; }

    Steinberg::tresult PLUGIN_API getContextInfoValue (Steinberg::int32& value, Steinberg::FIDString key) override
    {
        if (juce::String (key) != "index" || ! hasIndex)
            return Steinberg::kResultFalse;
        value = index;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API getContextInfoString (Steinberg::Vst::TChar* text, Steinberg::int32 maxCharCount, Steinberg::FIDString key) override
    {
        // An unknown key also binds to name here, but the next check rejects it before anything is
        // written to text.
        const auto& value = juce::String (key) == "id" ? id : name;
        if (juce::String (key) != "id" && juce::String (key) != "name")
            return Steinberg::kResultFalse;
        // copyToUTF16 takes its limit in bytes including the terminator, so maxCharCount excludes
        // the terminator: 127 characters give (127 + 1) * 2 = 256 bytes. The caller's buffer needs
        // room for that extra unit.
        value.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (text), (size_t) (maxCharCount + 1) * 2);
        return Steinberg::kResultOk;
    }
};

/** A non-empty string whose JUCE hash is 0: a free prefix and a final code point chosen to cancel it. */
juce::String stringHashingToZero()
{
    for (juce::uint32 prefix = 1;; ++prefix)
    {
        const auto head = juce::String::toHexString ((int) prefix);
        const auto h = (juce::uint32) head.hashCode() * 31u;
        const auto last = (juce::uint32) (0u - h);
        // Only code points above the space and below the UTF-16 surrogates are accepted. Most
        // prefixes need a larger value, so the loop moves on until one fits.
        if (last > 0x20 && last < 0xd800)
        {
            auto s = head + juce::String::charToString ((juce::juce_wchar) last);
            if (s.hashCode() == 0)
                return s;
        }
    }
}
}

TEST (Reporting, ReadoutTextsAndLevels)
{
    DeEsserProcessor processor;
    const auto readout = processor.bandReadoutGetter (1);
    const auto level = processor.bandLevelGetter (2);

    EXPECT_EQ (readout(), "-0.0 dB");
    // Both getters were created before these writes, so they must read the current values instead
    // of a copy taken at creation.
    processor.bandReductionDb[1] = 4.5f;
    processor.bandReductionDb[2] = 3.25f;
    EXPECT_EQ (readout(), "-4.5 dB");
    EXPECT_FLOAT_EQ (level(), 3.25f);
    EXPECT_FLOAT_EQ (processor.bandLevelGetter (0)(), 0.0f);
}

TEST (Reporting, HostValueIsNegativeAboveFiveHundredthsOfADecibel)
{
    DeEsserProcessor processor;
    struct Case { float reductions[3]; double expected; };
    // The host gets the largest band reduction, negated, not the sum: 2, 5.5 and 3 give -5.5.
    // Exactly 0.05 still counts as zero, while 0.06 is reported.
    const Case cases[] {
        { { 0.0f, 0.0f, 0.0f }, 0.0 },
        { { 0.05f, 0.0f, 0.0f }, 0.0 },
        { { 0.0f, 0.06f, 0.0f }, -0.06 },
        { { 2.0f, 5.5f, 3.0f }, -5.5 },
    };

    for (const auto& c : cases)
    {
        for (int band = 0; band < 3; ++band)
            processor.bandReductionDb[(size_t) band] = c.reductions[band];
        // The tolerance is needed because 0.06f widened to double is not exactly 0.06.
        EXPECT_NEAR (processor.grInfo.getGainReductionValueInDb(), c.expected, 1.0e-6);
        EXPECT_LE (processor.grInfo.getGainReductionValueInDb(), 0.0);
    }

    // An empty getter must be accepted and read as no reduction.
    tq::GainReductionInfo withoutGetter ({});
    EXPECT_EQ (withoutGetter.getGainReductionValueInDb(), 0.0);
}

TEST (Reporting, BypassGivesTheHostZeroAtOnceWhileMetersFollowTheRamp)
{
    DeEsserProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto audio = toBuffer (sine (4800.0, 48000.0, 24000));
    processInBlocks (processor, audio, 256);
    // Without real reduction beforehand, the zero expected after bypass would prove nothing.
    ASSERT_LT (processor.grInfo.getGainReductionValueInDb(), -1.0);

    setParameter (processor, "bypass", 1.0f);
    // Read before another block is processed, so the zero has to come from the parameter itself
    // and not from the audio path.
    EXPECT_EQ (processor.grInfo.getGainReductionValueInDb(), 0.0);

    // One block of 256 samples lasts about 5.3 ms at 48 kHz, short enough that the band meter
    // still shows more than 1 dB while the host value stays at zero.
    auto block = toBuffer (sine (4800.0, 48000.0, 256));
    processInBlocks (processor, block, 256);
    EXPECT_GT (processor.bandLevelGetter (0)(), 1.0f);
    EXPECT_EQ (processor.grInfo.getGainReductionValueInDb(), 0.0);
}

TEST (Reporting, ExtensionFacesAndReferenceCounting)
{
    DeEsserProcessor processor;
    auto* extensions = processor.getVST3ClientExtensions();
    ASSERT_EQ (extensions, &processor.grInfo);

    // A non-null start value shows that failed queries really clear the pointer and successful
    // ones really set it.
    void* obj = reinterpret_cast<void*> (1);
    EXPECT_EQ (extensions->queryIEditController (Presonus::IGainReductionInfo_iid, &obj), Steinberg::kResultOk);
    EXPECT_EQ (obj, static_cast<Presonus::IGainReductionInfo*> (&processor.grInfo));
    EXPECT_EQ (extensions->queryIEditController (Presonus::IContextInfoHandler_iid, &obj), Steinberg::kResultOk);
    EXPECT_EQ (obj, static_cast<Presonus::IContextInfoHandler*> (&processor.grInfo));
    // The extension query refuses FUnknown, whereas the object's own queryInterface below answers
    // it. With two interface bases, FUnknown must resolve to one fixed face, here
    // IGainReductionInfo.
    EXPECT_EQ (extensions->queryIEditController (Steinberg::FUnknown_iid, &obj), Steinberg::kNoInterface);
    EXPECT_EQ (obj, nullptr);
    EXPECT_EQ (extensions->queryIEditController (Presonus::IContextInfoProvider_iid, &obj), Steinberg::kNoInterface);
    EXPECT_EQ (obj, nullptr);

    EXPECT_EQ (processor.grInfo.queryInterface (Steinberg::FUnknown_iid, &obj), Steinberg::kResultOk);
    EXPECT_EQ (obj, static_cast<Presonus::IGainReductionInfo*> (&processor.grInfo));
    EXPECT_EQ (processor.grInfo.queryInterface (Presonus::IContextInfoHandler_iid, &obj), Steinberg::kResultOk);
    EXPECT_EQ (processor.grInfo.queryInterface (Presonus::IContextInfoProvider2_iid, &obj), Steinberg::kNoInterface);
    EXPECT_EQ (obj, nullptr);

    // The object belongs to its processor: however often released, it stays alive.
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (processor.grInfo.addRef(), 1000u);
        EXPECT_EQ (processor.grInfo.release(), 1000u);
        EXPECT_EQ (processor.grInfo.release(), 1000u);
    }
    EXPECT_EQ (processor.grInfo.getGainReductionValueInDb(), 0.0);

   #if JUCE_MAJOR_VERSION < 8
    // JUCE 7's VST3 wrapper finds the extensions by casting the processor; that path must
    // exist and agree, or hosts would never see the gain reduction.
    auto* cast = dynamic_cast<juce::VST3ClientExtensions*> (static_cast<juce::AudioProcessor*> (&processor));
    ASSERT_NE (cast, nullptr);
    EXPECT_EQ (cast->queryIEditController (Presonus::IGainReductionInfo_iid, &obj), Steinberg::kResultOk);
    EXPECT_EQ (obj, static_cast<Presonus::IGainReductionInfo*> (&processor.grInfo));
   #endif
}

TEST (Reporting, ChannelContextFromTheHost)
{
    struct Case { const char* id; const char* name; Steinberg::int32 index; bool hasIndex; juce::String expectedId; };
    // A host id wins over the index. With an empty id, a non-negative index gives "#" plus the
    // number, so 3 becomes "#3" and 0 is valid. A negative or absent index leaves no id, and the
    // name never serves as one.
    const Case cases[] {
        { "bus-7", "Vocals", 3, true, "bus-7" },
        { "", "Lead", 3, true, "#3" },
        { "", "Lead", -1, true, "" },
        { "", "", 0, false, "" },
        { "", "", 0, true, "#0" },
    };

    for (const auto& c : cases)
    {
        FakeContextHost host;
        host.id = c.id;
        host.name = c.name;
        host.index = c.index;
        host.hasIndex = c.hasIndex;

        tq::GainReductionInfo info ([] { return 0.0f; });
        // The context is read during this call: name and key are checked straight after it,
        // without waiting for the timer.
        info.setIComponentHandler (&host);
        EXPECT_TRUE (info.isTimerRunning());
        EXPECT_EQ (info.getChannelName(), juce::String (c.name));
        // Key 0 stands for a channel without an id.
        EXPECT_EQ (info.getChannelKey(), c.expectedId.isEmpty() ? 0 : c.expectedId.hashCode()) << c.expectedId;

        host.name = "Renamed";
        info.notifyContextInfoChange();
        EXPECT_EQ (info.getChannelName(), "Renamed");

        // Clearing the handler stops the timer and returns the provider reference, bringing the
        // count back to 1.
        info.setIComponentHandler (nullptr);
        EXPECT_FALSE (info.isTimerRunning());
        EXPECT_EQ (host.references, 1);
    }
}

// Since 0 means no id, a real id whose hash happens to be 0 is moved to key 1 and stays
// distinguishable.
TEST (Reporting, ChannelIdHashingToZeroGetsKeyOne)
{
    const auto zeroHash = stringHashingToZero();
    ASSERT_EQ (zeroHash.hashCode(), 0);

    FakeContextHost host;
    host.id = zeroHash;
    tq::GainReductionInfo info ([] { return 0.0f; });
    info.setIComponentHandler (&host);
    EXPECT_EQ (info.getChannelKey(), 1);
    info.setIComponentHandler (nullptr);
}

TEST (Reporting, HandlerWithoutProviderStopsTheRefresh)
{
    struct PlainHandler : public Steinberg::FUnknown
    {
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override { *obj = nullptr; return Steinberg::kNoInterface; }
        Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
    } handler;

    FakeContextHost host;
    host.id = "x";
    tq::GainReductionInfo info ([] { return 0.0f; });
    info.setIComponentHandler (&host);
    ASSERT_TRUE (info.isTimerRunning());

    // Replacing the handler directly, without clearing it first, must still release the old
    // provider.
    info.setIComponentHandler (&handler);
    EXPECT_FALSE (info.isTimerRunning());
    EXPECT_EQ (host.references, 1);
    // Without a provider nothing changes, not even the last known channel.
    EXPECT_EQ (info.getChannelKey(), juce::String ("x").hashCode());
}
