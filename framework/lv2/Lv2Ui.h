#pragma once

#include "framework/IdleTicked.h"
#include "framework/lv2/Lv2Plugin.h"

#include <lv2/ui/ui.h>

namespace tq
{
/** The processor's own editor embedded in the host's window (ui:X11UI, in the plug-in's
    binary, reaching the instance through instance-access).

    While a window exists the host's UI thread is JUCE's message thread, driven by the
    host's idle calls (Lv2Runtime). Everything the window tells the host (knob moves
    through write_function, gestures through ui:touch) leaves from idle(), never from
    inside a JUCE listener, so no host call runs while JUCE holds a parameter's lock.

    The idle calls also tick the editor's live parts (IdleTicked) in place of their timers.
    JUCE's messages are delivered in a call that has something for them: input on the
    window, a change the tick is to paint, values from the host, and every call for a
    while after any of these; in between, four times a second for JUCE's own timers. Each
    delivery wakes JUCE's timer thread (a window's repaint timer is always due), so a
    still window wakes the process far less often than one delivering on every call.

    The window keeps, per control, the value the host's port is known to hold, and sends
    a value whenever the parameter differs from it: a knob the user turned, or a restore
    the host's ports have not seen. Values the host sends that equal what the instance
    already took from its port (the stale values of a restored session, sent to every new
    window) are no change; others move the knob, unless the user holds it.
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
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    /** The control that has this parameter index, or -1. */
    int controlForParameter (int parameterIndex) const noexcept;
    void touch (size_t control, bool grabbed);
    void sendChangedValues();
    /** Ticks the editor's live parts and delivers JUCE's messages if this call has reason to. */
    void tickAndDispatch();

    Lv2Instance& instance;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* resize;
    const LV2UI_Touch* hostTouch;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    std::vector<float> hostValues;        // what the host's port is known to hold
    std::vector<float> appliedSeen;       // the instance's applied port value last looked at
    std::vector<bool> inGesture, touched; // held by the user now; reported to the host as held
    std::vector<size_t> gesturesBegun;    // since the last idle, in order
    uint32_t restoresSeen = 0;

    std::vector<IdleTicked*> ticked;      // the editor's parts that take their ticks from idle()
    bool valuesArrived = false;           // a port event moved a parameter since the last idle
    juce::uint32 lastDispatch = 0, lastReason = 0;

    JUCE_DECLARE_NON_COPYABLE (Lv2Ui)
};
}
