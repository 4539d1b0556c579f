#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

namespace tq
{
/** The processor's state under one LV2 state key: a string holding JUCE's base-64 text of
    the processor's own blob (MemoryBlock::toBase64Encoding), as the plug-in has always saved it. */
class Lv2State
{
public:
    Lv2State (LV2_URID_Map& map, const juce::String& pluginUri);

    LV2_State_Status save (juce::AudioProcessor&, LV2_State_Store_Function, LV2_State_Handle) const;

    enum class Outcome { restored, nothingStored, refused };

    /** Restores the processor from the stored string. A state without it (a preset that
        holds only port values, a host's reset) is nothingStored; a string that is not a
        blob of ours is refused; either way the processor is left untouched. */
    Outcome restore (juce::AudioProcessor&, LV2_State_Retrieve_Function, LV2_State_Handle) const;

private:
    LV2_URID key, stringType;
};
}
