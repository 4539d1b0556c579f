#include "framework/lv2/Lv2State.h"

#include <lv2/atom/atom.h>

#include <cstring>
#include <limits>

namespace tq
{
namespace
{
    /** True when the text is what juce::MemoryBlock::toBase64Encoding writes: the decimal
        byte count, '.', then exactly the characters those bytes need, all from JUCE's
        alphabet. JUCE's decoder allocates whatever count the text declares, so a state
        from a session file or preset is checked before it gets there. */
    bool isBlobText (const char* text, size_t length)
    {
        const auto* dot = static_cast<const char*> (std::memchr (text, '.', length));
        if (dot == nullptr || dot == text || dot - text > 10)
            return false;

        uint64_t declared = 0;
        for (const auto* c = text; c < dot; ++c)
        {
            if (*c < '0' || *c > '9')
                return false;
            declared = declared * 10 + (uint64_t) (*c - '0');
        }

        const auto payload = (uint64_t) (text + length - (dot + 1));
        if (declared > (uint64_t) std::numeric_limits<int>::max() || payload != (declared * 8 + 5) / 6)
            return false;

        for (const auto* c = dot + 1; c < text + length; ++c)
            if (! ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '.' || *c == '+'))
                return false;

        return true;
    }
}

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

Lv2State::Outcome Lv2State::restore (juce::AudioProcessor& processor, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) const
{
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const auto* data = static_cast<const char*> (retrieve (handle, key, &size, &type, &flags));

    if (data == nullptr)
        return Outcome::nothingStored;

    if (size == 0 || type != stringType)
        return Outcome::refused;

    // A host may or may not keep the terminating zero; the text ends at the first one.
    const auto length = strnlen (data, size);
    juce::MemoryBlock blob;
    if (! isBlobText (data, length) || ! blob.fromBase64Encoding (juce::String (data, length)))
        return Outcome::refused;

    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    return Outcome::restored;
}
}
