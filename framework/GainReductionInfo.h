#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/vst/vsttypes.h>
#include <juce_audio_processors/format_types/pslextensions/ipslcontextinfo.h>
#include <juce_audio_processors/format_types/pslextensions/ipslgainreduction.h>

#include <atomic>
#include <functional>

namespace tq
{
/** Reports a plug-in's gain reduction to hosts that speak the PreSonus extensions,
    and keeps track of the host channel the plug-in sits on.

    The object lives inside its processor, so it is not reference counted: addRef and
    release only answer. A host reaches it through the VST3 edit controller.
*/
class GainReductionInfo : public juce::VST3ClientExtensions,
                          public Presonus::IGainReductionInfo,
                          public Presonus::IContextInfoHandler,
                          public juce::Timer
{
public:
    explicit GainReductionInfo (std::function<float()> reductionGetter);
    ~GainReductionInfo() override;

    int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override;
    void setIComponentHandler (Steinberg::FUnknown* handler) override;

    void PLUGIN_API notifyContextInfoChange() override;
    double PLUGIN_API getGainReductionValueInDb() override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    void timerCallback() override;

    /** Reads the channel's ID and name from the host's context provider. */
    void refreshChannel();

    /** Non-zero key of the host channel, 0 while no channel is identified. */
    int getChannelKey() const noexcept { return channelKey.load(); }
    juce::String getChannelName() const;

private:
    std::atomic<int> channelKey { 0 };
    std::function<float()> reduction;
    Presonus::IContextInfoProvider* contextProvider = nullptr;
    juce::SpinLock providerLock;
    juce::SpinLock nameLock;
    juce::String channelName;

    /** The held provider with one extra reference for the caller, or null. */
    Presonus::IContextInfoProvider* acquireProvider();
    /** Holds `newProvider` (whose reference passes to this object) and releases the old one. */
    void exchangeProvider (Presonus::IContextInfoProvider* newProvider);

    JUCE_DECLARE_NON_COPYABLE (GainReductionInfo)
};
}
