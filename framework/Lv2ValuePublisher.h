#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tq
{
/** Tells an LV2 host the value of every parameter of a processor.

    JUCE's LV2 wrapper shows the parameters to the host as properties and sends the
    host a property's value only when the processor reports a change to it, so a host
    never learns the values of a fresh instance or the ones a restored state left
    unchanged, and it shows its own guesses instead. publishAll() reports every
    parameter as changed, once, on the message thread; the wrapper then sends all the
    values with its next audio block. Under any other wrapper it does nothing.
*/
class Lv2ValuePublisher : private juce::AsyncUpdater
{
public:
    explicit Lv2ValuePublisher (juce::AudioProcessor& processorToPublish);
    ~Lv2ValuePublisher() override;

    /** Asks for every value to be published; call from any thread but the audio thread. */
    void publishAll();

private:
    void handleAsyncUpdate() override;

    juce::AudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE (Lv2ValuePublisher)
};
}
