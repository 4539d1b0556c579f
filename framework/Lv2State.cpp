#include "framework/Lv2State.h"

#include <lv2/atom/atom.h>

#include <cstring>

namespace tq
{
Lv2State::Lv2State (LV2_URID_Map& map, const juce::String& pluginUri)
    : key (map.map (map.handle, (pluginUri + ":StateString").toRawUTF8())),
      stringType (map.map (map.handle, LV2_ATOM__String))
{
}

LV2_State_Status Lv2State::save (juce::AudioProcessor& processor, LV2_State_Store_Function store, LV2_State_Handle handle) const
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    const auto text = blob.toBase64Encoding();

    // The stored size of an atom:String counts its terminating zero.
    return store (handle, key, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, stringType,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

bool Lv2State::restore (juce::AudioProcessor& processor, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) const
{
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const auto* data = static_cast<const char*> (retrieve (handle, key, &size, &type, &flags));

    if (data == nullptr || size == 0 || type != stringType)
        return false;

    // A host may or may not keep the terminating zero; the text ends at the first one.
    const auto length = strnlen (data, size);
    juce::MemoryBlock blob;
    if (! blob.fromBase64Encoding (juce::String::fromUTF8 (data, (int) length)))
        return false;

    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    return true;
}
}
