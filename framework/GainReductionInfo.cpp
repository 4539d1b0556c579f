/*
 * Answers a host's queries for the two PreSonus interfaces, reports the current gain reduction and
 * tracks the channel the host names. setIComponentHandler obtains the context provider from the
 * host. After that, host notifications and a one-second timer both lead to refreshChannel, which
 * reads the ID and name and publishes them as a key and a string for other threads.
 */
#include "framework/GainReductionInfo.h"

#include <utility>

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

        // Asking for 159 characters leaves the last element of the zeroed buffer as a terminator.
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
    // The timer stops first, so that no further refresh starts while the provider is being given
    // up.
    stopTimer();
    exchangeProvider (nullptr);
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
    // Both Presonus interfaces derive from FUnknown, so a direct cast would be ambiguous. Going
    // through the same one each time gives the host a single identity pointer.
    if (sameIid (iid, Steinberg::FUnknown_iid))
    {
        *obj = static_cast<Presonus::IGainReductionInfo*> (this);
        return Steinberg::kResultOk;
    }

    return queryIEditController (iid, obj);
}

// The count is a constant above zero, so a host's release never destroys the object; its owner
// does.
Steinberg::uint32 PLUGIN_API GainReductionInfo::addRef()  { return 1000; }
Steinberg::uint32 PLUGIN_API GainReductionInfo::release() { return 1000; }

double PLUGIN_API GainReductionInfo::getGainReductionValueInDb()
{
    const float v = reduction ? reduction() : 0.0f;
    // The getter returns reduction as a positive number: 3.2 is reported as -3.2, while 0.05 or
    // less counts as none.
    return v > 0.05f ? -(double) v : 0.0;
}

// The provider pointer is swapped by the host's thread (handler changes) and read by
// notifications and the timer on other threads. It is only touched under providerLock,
// and whoever talks to the provider holds a reference of its own, so a handler change
// cannot release it in the middle of a call. No host code runs under the lock.
Presonus::IContextInfoProvider* GainReductionInfo::acquireProvider()
{
    const juce::SpinLock::ScopedLockType lock (providerLock);

    if (contextProvider != nullptr)
        contextProvider->addRef();

    return contextProvider;
}

void GainReductionInfo::exchangeProvider (Presonus::IContextInfoProvider* newProvider)
{
    Presonus::IContextInfoProvider* old = nullptr;

    {
        const juce::SpinLock::ScopedLockType lock (providerLock);
        old = std::exchange (contextProvider, newProvider);
    }

    // The release comes after the lock's scope has ended, because it calls into the host.
    if (old != nullptr)
        old->release();
}

void GainReductionInfo::setIComponentHandler (Steinberg::FUnknown* handler)
{
    exchangeProvider (nullptr);

    Presonus::IContextInfoProvider* provider = nullptr;

    if (handler != nullptr)
    {
        void* obj = nullptr;

        if (handler->queryInterface (Presonus::IContextInfoProvider_iid, &obj) == Steinberg::kResultOk)
            provider = static_cast<Presonus::IContextInfoProvider*> (obj);
    }

    // A successful queryInterface hands over a reference, which passes to this object here and is
    // released by a later exchange.
    if (provider != nullptr)
        exchangeProvider (provider);

    // Reads the channel at once instead of waiting for the first timer tick.
    refreshChannel();

    if (provider != nullptr)
        startTimer (1000);
    else
        stopTimer();
}

void PLUGIN_API GainReductionInfo::notifyContextInfoChange() { refreshChannel(); }
void GainReductionInfo::timerCallback()                      { refreshChannel(); }

void GainReductionInfo::refreshChannel()
{
    auto* provider = acquireProvider();

    if (provider == nullptr)
        return;

    auto id = readContextString (*provider, "id");
    auto name = readContextString (*provider, "name");

    // Without an ID the channel's index stands in, so index 3 becomes "#3".
    if (id.isEmpty())
    {
        Steinberg::int32 index = -1;

        if (provider->getContextInfoValue (index, "index") == Steinberg::kResultOk && index >= 0)
            id = "#" + juce::String (index);
    }

    provider->release();

    int key = 0;

    if (id.isNotEmpty())
    {
        key = id.hashCode();
        // Zero is reserved for "no channel", so an ID that happens to hash to zero gets key 1.
        if (key == 0)
            key = 1;
    }

    channelKey.store (key);

    const juce::SpinLock::ScopedLockType lock (nameLock);
    // Swapping keeps the lock short. The lock is released before `name` is destroyed, so the old
    // string is let go outside it.
    channelName.swapWith (name);
}

juce::String GainReductionInfo::getChannelName() const
{
    const juce::SpinLock::ScopedLockType lock (nameLock);
    return channelName;
}
}
