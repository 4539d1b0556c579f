#include "framework/Lv2ValuePublisher.h"

namespace tq
{
Lv2ValuePublisher::Lv2ValuePublisher (juce::AudioProcessor& processorToPublish)
    : processor (processorToPublish)
{
}

Lv2ValuePublisher::~Lv2ValuePublisher()
{
    cancelPendingUpdate();
}

void Lv2ValuePublisher::publishAll()
{
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_LV2)
        triggerAsyncUpdate();
}

void Lv2ValuePublisher::handleAsyncUpdate()
{
    // Listeners see the value each parameter already has: the wrapper queues it for the
    // host, and everyone else finds nothing to do.
    for (auto* parameter : processor.getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}
}
