// The built LV2 module under the smallest host there is (RawLv2.h): the block-length
// options in every integer form hosts use, blocks longer than the prepared size, a mono
// host's half-connected ports, the host's own bypass, and the rule that the host owns the
// control ports while a restored state is never overwritten by port values that did not change.

#include "HostedPlugin.h"
#include "RawLv2.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Channels = std::array<std::vector<float>, 2>;

const LV2_Descriptor* module()
{
    static const auto* d = raw_lv2::descriptor ((hostPaths::lv2() + "/libZI RoVoved.so").toRawUTF8());
    return d;
}

/** A bright, noisy stereo signal the de-esser works on. */
Channels material (size_t length)
{
    Channels in;
    juce::Random random (7);
    for (auto& channel : in)
    {
        channel.resize (length);
        for (size_t i = 0; i < length; ++i)
            channel[i] = 0.4f * (float) std::sin (2.0 * M_PI * 6500.0 * (double) i / 48000.0) + 0.2f * (random.nextFloat() - 0.5f);
    }
    return in;
}

/** The non-default settings used throughout: bypass, q, thr, f1, a1, f2, a2, f3, a3. */
const std::vector<float> settings { 0.0f, 2.0f, -20.0f, 5200.0f, 9.0f, 7000.0f, 3.0f, 11000.0f, 6.0f };

/** Runs `in` through a new instance in blocks of `block` samples. */
Channels render (const Channels& in, raw_lv2::BlockOption option, int64_t maxBlock, uint32_t block, bool stereo = true)
{
    raw_lv2::Instance instance (*module(), 48000.0, option, maxBlock, stereo);
    EXPECT_TRUE (instance.valid());
    Channels out { std::vector<float> (in[0].size()), std::vector<float> (in[1].size()) };
    if (! instance.valid())
        return out;

    instance.controls = settings;
    for (size_t done = 0; done < in[0].size(); done += block)
        instance.run (in, out, done, (uint32_t) std::min<size_t> (block, in[0].size() - done));
    return out;
}

/** The stored state of an instance, as a host keeps it: key to string. */
struct StoredState
{
    std::map<uint32_t, std::pair<uint32_t, std::string>> values;

    static LV2_State_Status store (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
    {
        static_cast<StoredState*> (h)->values[key] = { type, std::string (static_cast<const char*> (value), size) };
        return LV2_STATE_SUCCESS;
    }

    static const void* retrieve (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& values = static_cast<StoredState*> (h)->values;
        const auto found = values.find (key);
        if (found == values.end())
            return nullptr;
        *size = found->second.second.size();
        *type = found->second.first;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return found->second.second.data();
    }
};

const LV2_State_Interface& stateOf (raw_lv2::Instance& instance)
{
    return *static_cast<const LV2_State_Interface*> (instance.extension (LV2_STATE__interface));
}

StoredState save (raw_lv2::Instance& instance)
{
    StoredState state;
    EXPECT_EQ (stateOf (instance).save (instance.get(), StoredState::store, &state, 0, nullptr), LV2_STATE_SUCCESS);
    return state;
}

/** The value of parameter `id` inside the plug-in's saved blob. */
float savedValue (raw_lv2::Instance& instance, const char* id)
{
    auto state = save (instance);
    const auto key = instance.map ((juce::String (ZIROVOVED_LV2_URI) + ":StateString").toRawUTF8());
    juce::MemoryBlock blob;
    if (state.values.count (key) == 0 || ! blob.fromBase64Encoding (juce::String (state.values[key].second.c_str())))
        return NAN;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    auto* param = xml != nullptr ? xml->getChildByAttribute ("id", id) : nullptr;
    return param != nullptr ? (float) param->getDoubleAttribute ("value") : NAN;
}
}

TEST (Lv2Wrapper, AnyBlockLengthOptionAndAnyRunLengthGiveTheSameSamples)
{
    ASSERT_NE (module(), nullptr);
    const auto in = material (48000);
    const auto reference = render (in, raw_lv2::BlockOption::int4, 512, 512);

    struct Case { const char* name; raw_lv2::BlockOption option; int64_t maxBlock; uint32_t runLength; };
    const Case cases[] {
        { "8-byte atom:Int", raw_lv2::BlockOption::int8, 512, 512 },
        { "atom:Long", raw_lv2::BlockOption::long8, 512, 512 },
        { "no options, default size", raw_lv2::BlockOption::none, 0, 512 },
        { "runs longer than the prepared size are sliced", raw_lv2::BlockOption::int8, 512, 5000 },
        { "no options, runs longer than the default size", raw_lv2::BlockOption::none, 0, 9000 },
        { "a nonsense size is ignored", raw_lv2::BlockOption::int4, -5, 512 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = render (in, c.option, c.maxBlock, c.runLength);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (out[(size_t) ch], reference[(size_t) ch]) << "channel " << ch;
    }

    // And the plug-in did something: the settings cut the bright signal.
    double inEnergy = 0, outEnergy = 0;
    for (size_t i = 24000; i < in[0].size(); ++i)
    {
        inEnergy += in[0][i] * in[0][i];
        outEnergy += reference[0][i] * reference[0][i];
    }
    EXPECT_LT (outEnergy, 0.8 * inEnergy);
}

TEST (Lv2Wrapper, AMonoHostConnectsOneSide)
{
    auto in = material (8192);
    std::fill (in[1].begin(), in[1].end(), 0.0f);
    const auto stereo = render (in, raw_lv2::BlockOption::int4, 256, 256);
    const auto mono = render (in, raw_lv2::BlockOption::int4, 256, 256, false);
    EXPECT_EQ (mono[0], stereo[0]);
}

TEST (Lv2Wrapper, HostBypassFadesBothWaysAndTheProcessorRunsOn)
{
    // The host's bypass (lv2:enabled) on a steady bright tone, off and on again, against an
    // instance the host never bypasses.
    const size_t block = 256, length = 188 * block, off = 40 * block, on = 120 * block;
    Channels in;
    for (auto& channel : in)
        for (size_t i = 0; i < length; ++i)
            channel.push_back (0.5f * (float) std::sin (2.0 * M_PI * 6000.0 * (double) i / 48000.0));

    raw_lv2::Instance switched (*module(), 48000.0, raw_lv2::BlockOption::int4, (int64_t) block);
    raw_lv2::Instance reference (*module(), 48000.0, raw_lv2::BlockOption::int4, (int64_t) block);
    ASSERT_TRUE (switched.valid() && reference.valid());
    Channels out { std::vector<float> (length), std::vector<float> (length) }, wet = out;
    switched.controls = reference.controls = settings;

    for (size_t done = 0; done < length; done += block)
    {
        switched.enabled = done >= off && done < on ? 0.0f : 1.0f;
        switched.run (in, out, done, (uint32_t) block);
        reference.run (in, wet, done, (uint32_t) block);
        EXPECT_EQ (switched.latency, 0.0f);
    }

    const auto fade = (size_t) std::lround (0.015 * 48000.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& o = out[(size_t) ch];
        const auto& w = wet[(size_t) ch];
        const auto& d = in[(size_t) ch];

        // Outside the fades the output is exactly one signal; the processor ran on while
        // bypassed, so after the fade back in it is exactly the never-bypassed output.
        for (size_t i = 0; i < length; ++i)
        {
            if ((i >= off && i < off + fade) || (i >= on && i < on + fade))
                continue;
            ASSERT_EQ (o[i], i >= off && i < on ? d[i] : w[i]) << "channel " << ch << " sample " << i;
        }

        // No step larger than the two signals' own plus the fade's: the weight moves by
        // 1/fade a sample, so the difference between them contributes at most 1/fade of itself.
        for (const auto start : { off, on })
        {
            float worstExcess = -1.0f, jumpWithoutFade = 0.0f;
            for (size_t i = start; i < start + fade + 1; ++i)
            {
                const auto own = std::max (std::abs (w[i] - w[i - 1]), std::abs (d[i] - d[i - 1]));
                const auto allowed = own + std::abs (w[i - 1] - d[i - 1]) / (float) fade + 1.0e-6f;
                worstExcess = std::max (worstExcess, std::abs (o[i] - o[i - 1]) - allowed);
                jumpWithoutFade = std::max (jumpWithoutFade, std::abs (w[i] - d[i]));
            }
            EXPECT_LE (worstExcess, 0.0f) << "channel " << ch << " at " << start;
            EXPECT_GT (jumpWithoutFade, 0.1f) << "the settings must make the two signals differ";
        }
    }
}

TEST (Lv2Wrapper, RestoredStateStandsUntilTheHostChangesAPort)
{
    const auto in = material (2048);
    Channels out { std::vector<float> (2048), std::vector<float> (2048) };

    raw_lv2::Instance source (*module(), 48000.0, raw_lv2::BlockOption::int4, 256);
    raw_lv2::Instance target (*module(), 48000.0, raw_lv2::BlockOption::int4, 256);
    ASSERT_TRUE (source.valid() && target.valid());

    source.controls = settings;
    source.controls[2] = -5.0f;
    source.run (in, out, 0, 256);
    EXPECT_EQ (savedValue (source, "thr"), -5.0f);

    target.controls = settings;
    target.run (in, out, 0, 256);
    EXPECT_EQ (savedValue (target, "thr"), -20.0f);

    // The target's ports still say -20 after the restore; the restored -5 must stand.
    auto state = save (source);
    ASSERT_EQ (stateOf (target).restore (target.get(), StoredState::retrieve, &state, 0, nullptr), LV2_STATE_SUCCESS);
    target.run (in, out, 256, 256);
    EXPECT_EQ (savedValue (target, "thr"), -5.0f);
    EXPECT_EQ (savedValue (target, "f1"), 5200.0f);

    // A port the host really changes is applied, clamped into its range.
    target.controls[2] = -12.0f;
    target.controls[3] = 99999.0f;
    target.run (in, out, 512, 256);
    EXPECT_EQ (savedValue (target, "thr"), -12.0f);
    EXPECT_EQ (savedValue (target, "f1"), 16000.0f);

    // A state without the plug-in's key is a reset (a preset that holds only port values,
    // whose values the ports may hold already): every parameter goes to its default.
    StoredState empty;
    EXPECT_EQ (stateOf (target).restore (target.get(), StoredState::retrieve, &empty, 0, nullptr), LV2_STATE_SUCCESS);
    target.run (in, out, 768, 256);
    EXPECT_EQ (savedValue (target, "thr"), -14.0f);
    EXPECT_EQ (savedValue (target, "f1"), 4800.0f);
    EXPECT_EQ (savedValue (target, "a1"), 4.5f);
}

TEST (Lv2Wrapper, ARestoreBeforeThePortsAreConnectedStands)
{
    // jalv restores a state before it connects the ports, which then hold its defaults.
    const auto in = material (512);
    Channels out { std::vector<float> (512), std::vector<float> (512) };
    raw_lv2::Instance source (*module(), 48000.0, raw_lv2::BlockOption::int4, 256);
    raw_lv2::Instance target (*module(), 48000.0, raw_lv2::BlockOption::int4, 256);
    ASSERT_TRUE (source.valid() && target.valid());
    source.controls = settings;
    source.run (in, out, 0, 256);
    auto state = save (source);

    for (uint32_t i = 0; i < raw_lv2::numControls; ++i)
        module()->connect_port (target.get(), raw_lv2::firstControl + i, nullptr);
    ASSERT_EQ (stateOf (target).restore (target.get(), StoredState::retrieve, &state, 0, nullptr), LV2_STATE_SUCCESS);

    target.controls = { 0.0f, 1.2f, -14.0f, 4800.0f, 4.5f, 7600.0f, 4.5f, 12000.0f, 4.5f };
    for (uint32_t i = 0; i < raw_lv2::numControls; ++i)
        module()->connect_port (target.get(), raw_lv2::firstControl + i, &target.controls[i]);
    target.run (in, out, 256, 256);
    EXPECT_EQ (savedValue (target, "thr"), -20.0f);
    EXPECT_EQ (savedValue (target, "f1"), 5200.0f);

    // Later changes of those ports are applied as ever.
    target.controls[2] = -10.0f;
    target.run (in, out, 256, 256);
    EXPECT_EQ (savedValue (target, "thr"), -10.0f);
}

TEST (Lv2Wrapper, ASaveRightAfterTheHostSetsPortsHoldsTheirValues)
{
    // JUCE's own LV2 hosting sets ports and saves without running in between.
    raw_lv2::Instance instance (*module(), 48000.0, raw_lv2::BlockOption::int4, 256);
    ASSERT_TRUE (instance.valid());
    const auto in = material (256);
    Channels out { std::vector<float> (256), std::vector<float> (256) };
    instance.controls = { 0.0f, 1.2f, -14.0f, 4800.0f, 4.5f, 7600.0f, 4.5f, 12000.0f, 4.5f };
    instance.run (in, out, 0, 256);

    instance.controls[1] = 2.5f;
    instance.controls[2] = -20.0f;
    instance.controls[5] = 9000.0f;
    EXPECT_EQ (savedValue (instance, "q"), 2.5f);
    EXPECT_EQ (savedValue (instance, "thr"), -20.0f);
    EXPECT_EQ (savedValue (instance, "f2"), 9000.0f);
}

TEST (Lv2Wrapper, MalformedStateTextIsRefusedBeforeItIsDecoded)
{
    // A session file or preset carries the state as text; JUCE's decoder would allocate
    // whatever byte count the text declares.
    raw_lv2::Instance instance (*module(), 48000.0, raw_lv2::BlockOption::int4, 256);
    ASSERT_TRUE (instance.valid());
    const auto in = material (256);
    Channels out { std::vector<float> (256), std::vector<float> (256) };
    instance.controls = settings;
    instance.run (in, out, 0, 256);

    auto good = save (instance);
    const auto key = instance.map ((juce::String (ZIROVOVED_LV2_URI) + ":StateString").toRawUTF8());
    ASSERT_EQ (good.values.count (key), 1u);
    const auto text = good.values[key].second;
    const auto payload = text.substr (text.find ('.'));

    const std::pair<const char*, std::string> cases[] {
        { "negative count", "-1" + payload },
        { "count beyond any memory", "4294967295" + payload },
        { "count larger than the text", std::to_string (std::stoul (text) + 1) + payload },
        { "count smaller than the text", std::to_string (std::stoul (text) - 1) + payload },
        { "no count", payload },
        { "no dot", text.substr (0, text.find ('.')) },
        { "character outside the alphabet", text.substr (0, text.size() - 3) + "\xc3\xa9" + std::string (1, '\0') },
    };

    for (const auto& [name, bad] : cases)
    {
        StoredState state;
        state.values[key] = { good.values[key].first, bad };
        EXPECT_NE (stateOf (instance).restore (instance.get(), StoredState::retrieve, &state, 0, nullptr), LV2_STATE_SUCCESS) << name;
        EXPECT_EQ (savedValue (instance, "thr"), -20.0f) << name;
    }

    EXPECT_EQ (stateOf (instance).restore (instance.get(), StoredState::retrieve, &good, 0, nullptr), LV2_STATE_SUCCESS);
}

TEST (Lv2Wrapper, ValuesSetAfterActivationStartAsSettledAsValuesSetBefore)
{
    // Hosts differ in when they first set the ports; the sound must not.
    const auto in = material (4800);
    const auto afterActivation = render (in, raw_lv2::BlockOption::int4, 256, 256);

    raw_lv2::Instance instance (*module(), 48000.0, raw_lv2::BlockOption::int4, 256);
    ASSERT_TRUE (instance.valid());
    instance.controls = settings;
    module()->deactivate (instance.get());
    module()->activate (instance.get());

    Channels out { std::vector<float> (in[0].size()), std::vector<float> (in[1].size()) };
    for (size_t done = 0; done < in[0].size(); done += 256)
        instance.run (in, out, done, (uint32_t) std::min<size_t> (256, in[0].size() - done));
    EXPECT_EQ (out, afterActivation);
}
