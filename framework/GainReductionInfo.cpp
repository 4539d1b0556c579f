#include "framework/GainReductionInfo.h"

namespace tq
{
namespace
{
    bool sameIid (const void* a, const Steinberg::TUID b) noexcept
    {
        return Steinberg::FUnknownPrivate::iidEqual (a, b);
    }

    juce::String readContextString (Presonus::IContextInfoProvider& provider, Steinberg::FIDString id)
    {
        Steinberg::Vst::TChar buffer[160] {};

        if (provider.getContextInfoString (buffer, 159, id) != Steinberg::kResultOk)
            return {};

        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (buffer)));
    }
}

GainReductionInfo::GainReductionInfo (std::function<float()> reductionGetter)
    : reduction (std::move (reductionGetter))
{
}

GainReductionInfo::~GainReductionInfo()
{
    stopTimer();
    releaseProvider();
}

int32_t GainReductionInfo::queryIEditController (const Steinberg::TUID iid, void** obj)
{
    if (sameIid (iid, Presonus::IGainReductionInfo_iid))
    {
        *obj = static_cast<Presonus::IGainReductionInfo*> (this);
        return Steinberg::kResultOk;
    }

    if (sameIid (iid, Presonus::IContextInfoHandler_iid))
    {
        *obj = static_cast<Presonus::IContextInfoHandler*> (this);
        return Steinberg::kResultOk;
    }

    *obj = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::tresult PLUGIN_API GainReductionInfo::queryInterface (const Steinberg::TUID iid, void** obj)
{
    if (sameIid (iid, Steinberg::FUnknown_iid))
    {
        *obj = static_cast<Presonus::IGainReductionInfo*> (this);
        return Steinberg::kResultOk;
    }

    return queryIEditController (iid, obj);
}

Steinberg::uint32 PLUGIN_API GainReductionInfo::addRef()  { return 1000; }
Steinberg::uint32 PLUGIN_API GainReductionInfo::release() { return 1000; }

double PLUGIN_API GainReductionInfo::getGainReductionValueInDb()
{
    const float v = reduction ? reduction() : 0.0f;
    return v > 0.05f ? -(double) v : 0.0;
}

void GainReductionInfo::releaseProvider()
{
    if (contextProvider != nullptr)
    {
        contextProvider->release();
        contextProvider = nullptr;
    }
}

void GainReductionInfo::setIComponentHandler (Steinberg::FUnknown* handler)
{
    releaseProvider();

    if (handler != nullptr)
    {
        void* provider = nullptr;

        if (handler->queryInterface (Presonus::IContextInfoProvider_iid, &provider) == Steinberg::kResultOk && provider != nullptr)
            contextProvider = static_cast<Presonus::IContextInfoProvider*> (provider);
    }

    refreshChannel();

    if (contextProvider != nullptr)
        startTimer (1000);
    else
        stopTimer();
}

void PLUGIN_API GainReductionInfo::notifyContextInfoChange() { refreshChannel(); }
void GainReductionInfo::timerCallback()                      { refreshChannel(); }

void GainReductionInfo::refreshChannel()
{
    if (contextProvider == nullptr)
        return;

    auto id = readContextString (*contextProvider, "id");
    auto name = readContextString (*contextProvider, "name");

    if (id.isEmpty())
    {
        Steinberg::int32 index = -1;

        if (contextProvider->getContextInfoValue (index, "index") == Steinberg::kResultOk && index >= 0)
            id = "#" + juce::String (index);
    }

    int key = 0;

    if (id.isNotEmpty())
    {
        key = id.hashCode();
        if (key == 0)
            key = 1;
    }

    channelKey.store (key);

    const juce::SpinLock::ScopedLockType lock (nameLock);
    channelName.swapWith (name);
}

juce::String GainReductionInfo::getChannelName() const
{
    const juce::SpinLock::ScopedLockType lock (nameLock);
    return channelName;
}
}
