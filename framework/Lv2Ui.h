#pragma once

#include "framework/Lv2Plugin.h"

#include <lv2/ui/ui.h>

namespace tq
{
/** The processor's own editor embedded in the host's window (ui:X11UI, in the plug-in's
    binary, reaching the instance through instance-access).

    While a window exists the host's UI thread is JUCE's message thread, driven by the
    host's idle calls. Knob moves reach the host through write_function, wrapped in
    ui:touch gestures where the host offers them; values the host sends (port_event)
    move the knobs without being sent back. After a restore, the window tells the host
    every value, since the host's ports still show what it had before.
*/
class Lv2Ui : private juce::AudioProcessorParameter::Listener,
              private juce::ComponentListener
{
public:
    Lv2Ui (Lv2Instance&, LV2UI_Write_Function, LV2UI_Controller, void* parentWindow,
           const LV2UI_Resize* hostResize, const LV2UI_Touch* hostTouch);
    ~Lv2Ui() override;

    LV2UI_Widget getWidget() const noexcept;
    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    int idle();

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    /** The control that has this parameter index, or -1. */
    int controlForParameter (int parameterIndex) const noexcept;
    void writeValue (size_t control);

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
    Lv2Instance& instance;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* resize;
    const LV2UI_Touch* touch;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::vector<bool> inGesture;
    bool applyingHostValue = false;
    uint32_t restoresSeen;

    JUCE_DECLARE_NON_COPYABLE (Lv2Ui)
};
}
