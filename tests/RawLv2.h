#pragma once

// The built LV2 module driven directly through its C interface, as the smallest LV2 host
// does: dlopen, lv2_descriptor, a URID map, the block-length options in the form the test
// chooses, and port buffers the test owns. No JUCE hosting in between.

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace raw_lv2
{
inline constexpr uint32_t latencyPort = 6, freeWheelingPort = 7, enabledPort = 8, firstControl = 9, numControls = 9, numPorts = 18;

/** A URID map that hands out numbers in order of first use. */
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                               auto& known = static_cast<UridMap*> (h)->ids;
                               return known.emplace (uri, (LV2_URID) known.size() + 1).first->second;
                           } };
    LV2_URID operator() (const char* uri) { return feature.map (feature.handle, uri); }
};

/** How the host states its largest block. */
enum class BlockOption { none, int4, int8, long8 };

/** The built module, loaded once per process (it stays mapped, as it asks to). */
inline const LV2_Descriptor* descriptor (const char* modulePath)
{
    auto* module = dlopen (modulePath, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return nullptr;
    const auto entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (module, "lv2_descriptor"));
    return entry != nullptr ? entry (0) : nullptr;
}

/** One instance with its own port buffers; audio ports connected as the test says. */
class Instance
{
public:
    Instance (const LV2_Descriptor& d, double rate, BlockOption option, int64_t maxBlock, bool stereo = true)
        : controls (numControls, 0.0f), descriptor (d), connectRight (stereo)
    {
        const auto intType = map (LV2_ATOM__Int), longType = map (LV2_ATOM__Long);
        int32Value = (int32_t) maxBlock;
        int64Value = maxBlock;
        if (option != BlockOption::none)
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength),
                                 option == BlockOption::int4 ? 4u : 8u, option == BlockOption::long8 ? longType : intType,
                                 option == BlockOption::int4 ? (const void*) &int32Value : (const void*) &int64Value });
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

        mapFeature = { LV2_URID__map, &map.feature };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        const LV2_Feature* features[] { &mapFeature, &optionsFeature, nullptr };
        handle = descriptor.instantiate (&descriptor, rate, "", features);
        if (handle == nullptr)
            return;

        for (uint32_t ch = 0; ch < 2; ++ch)
        for (uint32_t i = 0; i < numControls; ++i)
            descriptor.connect_port (handle, firstControl + i, &controls[i]);
        descriptor.connect_port (handle, latencyPort, &latency);
        descriptor.connect_port (handle, enabledPort, &enabled);
        descriptor.connect_port (handle, freeWheelingPort, &freeWheeling);
        descriptor.activate (handle);
    }

    ~Instance()
    {
        if (handle != nullptr)
        {
            descriptor.deactivate (handle);
            descriptor.cleanup (handle);
        }
    }

    bool valid() const noexcept { return handle != nullptr; }

    /** Runs the plug-in over `in` (one vector per channel) into `out`, in place-free buffers. */
    void run (const std::array<std::vector<float>, 2>& in, std::array<std::vector<float>, 2>& out, size_t offset, uint32_t length)
    {
        for (uint32_t ch = 0; ch < 2; ++ch)
            if (ch == 0 || connectRight)
            {
                descriptor.connect_port (handle, ch, const_cast<float*> (in[ch].data() + offset));
                descriptor.connect_port (handle, 2 + ch, out[ch].data() + offset);
            }
        descriptor.run (handle, length);
    }

    const void* extension (const char* uri) const { return descriptor.extension_data != nullptr ? descriptor.extension_data (uri) : nullptr; }
    LV2_Handle get() const noexcept { return handle; }

    UridMap map;
    std::vector<float> controls;
    float latency = -1.0f, enabled = 1.0f, freeWheeling = 0.0f;

private:
    const LV2_Descriptor& descriptor;
    LV2_Handle handle = nullptr;
    int32_t int32Value = 0;
    int64_t int64Value = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, optionsFeature {};
    bool connectRight;
};
}
