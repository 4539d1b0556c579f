#include "framework/lv2/Lv2Ui.h"

#include "framework/lv2/Lv2Runtime.h"

#include <cmath>
#include <utility>

namespace tq
{
namespace
{
    /** Equal, where two values that are not numbers (a port never read) count as equal. */
    bool same (float a, float b) noexcept { return a == b || (std::isnan (a) && std::isnan (b)); }

    /** After a call with reason to deliver JUCE's messages, the calls within this time
        deliver them too: what follows input or a change (a paint's completion, an
        attachment's update) needs its own round. */
    constexpr juce::uint32 followUpMs = 250;
    /** Otherwise messages wait at most this long, for JUCE's own timers (mouse and focus
        tracking, which follow input anyway): below the 300 ms after which JUCE's timer
        thread takes its message for lost and posts it again. */
    constexpr juce::uint32 quietDispatchMs = 250;

    void collectIdleTicked (juce::Component& component, std::vector<IdleTicked*>& found)
    {
        if (auto* ticked = dynamic_cast<IdleTicked*> (&component))
            found.push_back (ticked);
        for (auto* child : component.getChildren())
            collectIdleTicked (*child, found);
    }

    /** Keeps X errors from ending the host while a window is taken down: the host may have
        destroyed the parent window already, and a host that uses Xlib alone keeps Xlib's
        default handler, which exits on any error. Errors on the plug-in's own X connection
        are dropped, others go to the handler that was there. Windows are taken down under
        the runtime's lock, so one trap at a time. */
    class ScopedXErrorTrap
    {
    public:
        ScopedXErrorTrap()
        {
            if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
                ownDisplay = system->getDisplay();
            if (ownDisplay == nullptr)
                return;

            // Installed before anything is read from the connection: errors from the last
            // paints of a window the host destroyed are already on their way.
            auto* x11 = juce::X11Symbols::getInstance();
            previous = x11->xSetErrorHandler (dropOwnErrors);
            x11->xSync (ownDisplay, False);
        }

        ~ScopedXErrorTrap()
        {
            if (ownDisplay == nullptr)
                return;

            auto* x11 = juce::X11Symbols::getInstance();
            x11->xSync (ownDisplay, False);
            x11->xSetErrorHandler (previous);
            ownDisplay = nullptr;
        }

    private:
        static int dropOwnErrors (::Display* display, ::XErrorEvent* event)
        {
            return display == ownDisplay || previous == nullptr ? 0 : previous (display, event);
        }

        static inline ::Display* ownDisplay = nullptr;
        static inline XErrorHandler previous = nullptr;
    };
}

Lv2Ui::Lv2Ui (Lv2Instance& instanceToShow, LV2UI_Write_Function writeFunction, LV2UI_Controller hostController,
              void* parentWindow, const LV2UI_Resize* hostResize, const LV2UI_Touch* touchFeature)
    : instance (instanceToShow),
      write (writeFunction),
      controller (hostController),
      resize (hostResize),
      hostTouch (touchFeature),
      inGesture (instanceToShow.getControls().size(), false),
      touched (instanceToShow.getControls().size(), false)
{
    const auto& controls = instance.getControls();
    for (size_t i = 0; i < controls.size(); ++i)
    {
        // Before the instance has read a port the host's value is unknown: the window then
        // sends only what changes.
        appliedSeen.push_back (instance.getAppliedPortValue (i));
        hostValues.push_back (std::isnan (appliedSeen.back()) ? controls[i].currentValue() : appliedSeen.back());
    }

    Lv2Runtime::addWindow ([&] {
        editor.reset (instance.getProcessor().createEditorIfNeeded());
        if (editor == nullptr)
            return;

        editor->setOpaque (true);
        editor->addToDesktop (0, parentWindow);
        editor->setVisible (true);
        editor->addComponentListener (this);

        for (const auto& control : controls)
            control.parameter->addListener (this);

        collectIdleTicked (*editor, ticked);
        for (auto* part : ticked)
            part->takeTicksFromIdle();
    });

    if (editor != nullptr && resize != nullptr && resize->ui_resize != nullptr)
        resize->ui_resize (resize->handle, editor->getWidth(), editor->getHeight());
}

Lv2Ui::~Lv2Ui()
{
    Lv2Runtime::removeWindow ([this] {
        for (const auto& control : instance.getControls())
            control.parameter->removeListener (this);

        if (editor == nullptr)
            return;

        const ScopedXErrorTrap trap;
        editor->removeComponentListener (this);
        editor.reset();
    });
}

LV2UI_Widget Lv2Ui::getWidget() const noexcept
{
    return editor != nullptr ? (LV2UI_Widget) editor->getWindowHandle() : nullptr;
}

void Lv2Ui::portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    const auto& controls = instance.getControls();
    if (format != 0 || size != sizeof (float) || buffer == nullptr
        || port < Lv2PortLayout::firstControl || port - Lv2PortLayout::firstControl >= controls.size())
        return;

    const auto index = port - Lv2PortLayout::firstControl;
    const auto value = *static_cast<const float*> (buffer);

    // What the instance already took from this port is no change, whatever the parameter
    // holds now (a restore since, or the user's own turn the host has yet to take).
    if (value == instance.getAppliedPortValue (index))
    {
        hostValues[index] = value;
        return;
    }

    // The host echoing older values must not pull a knob from under the user's mouse.
    if (inGesture[index])
        return;

    hostValues[index] = value;
    const auto normalised = controls[index].toNormalised (value);
    if (normalised != controls[index].parameter->getValue())
    {
        controls[index].parameter->setValueNotifyingHost (normalised);
        valuesArrived = true;
    }
}

int Lv2Ui::idle()
{
    tickAndDispatch();

    for (const auto control : gesturesBegun)
        if (! touched[control])
            touch (control, true);
    gesturesBegun.clear();

    sendChangedValues();

    for (size_t i = 0; i < touched.size(); ++i)
        if (touched[i] && ! inGesture[i])
            touch (i, false);

    return 0;
}

void Lv2Ui::tickAndDispatch()
{
    // Ticks first, so that what they repaint is painted in this call's delivery.
    auto reason = std::exchange (valuesArrived, false);
    for (auto* part : ticked)
        reason = part->tick() || reason;
    reason = instance.deliverParameterChanges() || reason;
    reason = reason || Lv2Runtime::windowInputPending();

    const auto now = juce::Time::getMillisecondCounter();
    if (reason)
        lastReason = now;

    if (now - lastReason < followUpMs || now - lastDispatch >= quietDispatchMs)
    {
        lastDispatch = now;
        Lv2Runtime::dispatchOnHostThread();
    }
}

void Lv2Ui::sendChangedValues()
{
    // After a restore the host's ports may hold anything: the window tells it every value,
    // also for a restore made before the window opened.
    const auto restores = instance.getRestoreCount();
    const auto tellAll = restores != restoresSeen;
    restoresSeen = restores;
    const auto& controls = instance.getControls();

    for (size_t i = 0; i < controls.size(); ++i)
    {
        // The instance took a new value from the port: the host holds it.
        if (const auto applied = instance.getAppliedPortValue (i); ! same (applied, appliedSeen[i]))
            appliedSeen[i] = hostValues[i] = applied;

        const auto value = controls[i].currentValue();
        if (! tellAll && value == hostValues[i])
            continue;

        hostValues[i] = value;
        if (write != nullptr)
            write (controller, Lv2PortLayout::firstControl + (uint32_t) i, sizeof (float), 0, &value);
    }
}

void Lv2Ui::touch (size_t control, bool grabbed)
{
    touched[control] = grabbed;
    if (hostTouch != nullptr && hostTouch->touch != nullptr)
        hostTouch->touch (hostTouch->handle, Lv2PortLayout::firstControl + (uint32_t) control, grabbed);
}

int Lv2Ui::controlForParameter (int parameterIndex) const noexcept
{
    const auto& controls = instance.getControls();
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].parameter->getParameterIndex() == parameterIndex)
            return (int) i;
    return -1;
}

void Lv2Ui::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Gestures come from the editor, on the message thread; idle() reports them.
    const auto control = controlForParameter (parameterIndex);
    if (control < 0 || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    inGesture[(size_t) control] = gestureIsStarting;
    if (gestureIsStarting)
        gesturesBegun.push_back ((size_t) control);
}

void Lv2Ui::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (wasResized && resize != nullptr && resize->ui_resize != nullptr)
        resize->ui_resize (resize->handle, component.getWidth(), component.getHeight());
}
}
