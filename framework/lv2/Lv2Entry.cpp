// The C entry points of the LV2 module: the plug-in and UI descriptors hosts look up, and
// the description writer the build runs on the finished module.

#include "framework/lv2/Lv2Description.h"
#include "framework/lv2/Lv2Identity.h"
#include "framework/lv2/Lv2Plugin.h"
#include "framework/lv2/Lv2Ui.h"

#include <lv2/instance-access/instance-access.h>

#include <cstring>

namespace tq
{
namespace
{
    Lv2Instance& asInstance (LV2_Handle handle) { return *static_cast<Lv2Instance*> (handle); }
    Lv2Ui& asUi (LV2UI_Handle handle)          { return *static_cast<Lv2Ui*> (handle); }

    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
    {
        return new Lv2Instance (rate, features);
    }

    LV2_State_Status saveState (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle stateHandle,
                                uint32_t, const LV2_Feature* const*)
    {
        return asInstance (handle).save (store, stateHandle);
    }

    LV2_State_Status restoreState (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle stateHandle,
                                   uint32_t, const LV2_Feature* const*)
    {
        return asInstance (handle).restore (retrieve, stateHandle);
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface stateInterface { saveState, restoreState };
        return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr;
    }

    const LV2_Descriptor& pluginDescriptor()
    {
        static const LV2_Descriptor descriptor {
            lv2Identity().uri,
            instantiate,
            [] (LV2_Handle h, uint32_t port, void* data) { asInstance (h).connectPort (port, data); },
            [] (LV2_Handle h) { asInstance (h).activate(); },
            [] (LV2_Handle h, uint32_t n) { asInstance (h).run (n); },
            [] (LV2_Handle h) { asInstance (h).deactivate(); },
            [] (LV2_Handle h) { delete &asInstance (h); },
            extensionData
        };
        return descriptor;
    }

    LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                                LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        // Without idle calls JUCE's message loop would stop for every instance, and without
        // a parent the editor would open as a bare top-level window: such a host shows its
        // own generic controls instead.
        auto* plugin = static_cast<Lv2Instance*> (const_cast<void*> (findLv2Feature (features, LV2_INSTANCE_ACCESS_URI)));
        auto* parent = const_cast<void*> (findLv2Feature (features, LV2_UI__parent));
        if (plugin == nullptr || parent == nullptr || ! hasLv2Feature (features, LV2_UI__idleInterface))
            return nullptr;

        auto ui = std::make_unique<Lv2Ui> (*plugin, write, controller, parent,
                                           static_cast<const LV2UI_Resize*> (findLv2Feature (features, LV2_UI__resize)),
                                           static_cast<const LV2UI_Touch*> (findLv2Feature (features, LV2_UI__touch)));
        if (ui->getWidget() == nullptr)
            return nullptr;

        *widget = ui->getWidget();
        return ui.release();
    }

    const void* uiExtensionData (const char* uri)
    {
        // An idle call on a window not made yet (see port_event below) has nothing to do.
        static const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle h) { return h != nullptr ? asUi (h).idle() : 0; } };
        return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
    }

    const LV2UI_Descriptor& uiDescriptor()
    {
        static const juce::String uri = juce::String (lv2Identity().uri) + "#ui";
        static const LV2UI_Descriptor descriptor {
            uri.toRawUTF8(),
            instantiateUi,
            [] (LV2UI_Handle h) { delete static_cast<Lv2Ui*> (h); },
            // Hosts that embed through suil (jalv.gtk3) may deliver port values before the
            // window exists, on its null handle, when the embedding widget is shown late.
            [] (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
            {
                if (h != nullptr)
                    asUi (h).portEvent (port, size, format, buffer);
            },
            uiExtensionData
        };
        return descriptor;
    }
}
}

extern "C"
{
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &tq::pluginDescriptor() : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &tq::uiDescriptor() : nullptr;
}

/** Writes the bundle's description into `bundle`; 0 on success. Run by the build. */
LV2_SYMBOL_EXPORT int tq_lv2_write_description (const char* bundle);
LV2_SYMBOL_EXPORT int tq_lv2_write_description (const char* bundle)
{
    tq::Lv2Instance instance (48000.0, nullptr);
    return tq::writeLv2Description (instance.getProcessor(), tq::lv2Identity(), juce::File (juce::String::fromUTF8 (bundle))) ? 0 : 1;
}
}
