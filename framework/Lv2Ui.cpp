/*
 * Embeds a processor's editor in a parent window supplied by the host and relays control values
 * both ways. Parameter changes on the message thread go out through the host's write function,
 * while values arriving in portEvent() are applied under a flag that keeps them from being written
 * back. Both directions translate between a port number and a position in the instance's control
 * list by the offset of the first control port. The host has to keep calling idle(), which pumps
 * JUCE's events and rewrites all values after a restore.
 */
#include "framework/Lv2Ui.h"

namespace tq
{
Lv2Ui::Lv2Ui (Lv2Instance& instanceToShow, LV2UI_Write_Function writeFunction, LV2UI_Controller hostController,
              void* parentWindow, const LV2UI_Resize* hostResize, const LV2UI_Touch* hostTouch)
    : instance (instanceToShow),
      write (writeFunction),
      controller (hostController),
      resize (hostResize),
      touch (hostTouch),
      inGesture (instanceToShow.getControls().size(), false),
      restoresSeen (instanceToShow.getRestoreCount())
{
    auto& processor = instance.getProcessor();
    editor.reset (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return;

    editor->setOpaque (true);
    editor->addToDesktop (0, parentWindow);
    editor->setVisible (true);
    editor->addComponentListener (this);

    // The component listener hears only later changes, so the initial size is sent here.
    if (resize != nullptr && resize->ui_resize != nullptr)
        resize->ui_resize (resize->handle, editor->getWidth(), editor->getHeight());

    for (const auto& control : instance.getControls())
        control.parameter->addListener (this);
}

Lv2Ui::~Lv2Ui()
{
    // Removing a listener that was never added does nothing, so this also holds when the
    // constructor returned early without an editor.
    for (const auto& control : instance.getControls())
        control.parameter->removeListener (this);

    if (editor != nullptr)
    {
        // Detached first, so that tearing down the editor cannot call back into this object.
        editor->removeComponentListener (this);
        editor.reset();
    }
}

LV2UI_Widget Lv2Ui::getWidget() const noexcept
{
    return editor != nullptr ? (LV2UI_Widget) editor->getWindowHandle() : nullptr;
}

void Lv2Ui::portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    // Format 0 is LV2's plain float. The isControl() test must come before the subtraction below:
    // port is unsigned, so a number under firstControl would wrap to a huge index.
    if (format != 0 || size != sizeof (float) || buffer == nullptr || ! instance.getLayout().isControl (port))
        return;

    const auto index = port - Lv2PortLayout::firstControl;
    const auto& control = instance.getControls()[index];
    const auto normalised = control.toNormalised (*static_cast<const float*> (buffer));

    // The host echoing older values must not pull a knob from under the user's mouse.
    if (inGesture[index] || normalised == control.parameter->getValue())
        return;

    // setValueNotifyingHost() calls parameterValueChanged() before it returns, so the flag is
    // still set when that method checks it.
    const juce::ScopedValueSetter<bool> fromHost (applyingHostValue, true);
    control.parameter->setValueNotifyingHost (normalised);
}

int Lv2Ui::idle()
{
    eventLoop->processPendingEvents();

    // A restore changed the values behind the host's back: the host learns them here.
    if (const auto restores = instance.getRestoreCount(); restores != restoresSeen)
    {
        // Several restores between two idle calls cost one pass: with 2 seen and a count of 4, the
        // values are written once and 4 is remembered.
        restoresSeen = restores;
        for (size_t i = 0; i < instance.getControls().size(); ++i)
            writeValue (i);
    }

    return 0;
}

int Lv2Ui::controlForParameter (int parameterIndex) const noexcept
{
    const auto& controls = instance.getControls();
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].parameter->getParameterIndex() == parameterIndex)
            return (int) i;
    return -1;
}

void Lv2Ui::writeValue (size_t control)
{
    if (write == nullptr)
        return;

    // The host gets currentValue(), not the normalised number the listener was given; portEvent()
    // does the opposite conversion.
    const auto value = instance.getControls()[control].currentValue();
    write (controller, Lv2PortLayout::firstControl + (uint32_t) control, sizeof (float), 0, &value);
}

void Lv2Ui::parameterValueChanged (int parameterIndex, float)
{
    // Changes made on the audio thread come from the host's own ports, and those the
    // host sent to this window are its own: neither goes back.
    if (applyingHostValue || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    if (const auto control = controlForParameter (parameterIndex); control >= 0)
        writeValue ((size_t) control);
}

void Lv2Ui::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    const auto control = controlForParameter (parameterIndex);
    if (control < 0 || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    // Recorded even if the host offers no touch feature, because portEvent() relies on it to hold
    // back echoes during a drag.
    inGesture[(size_t) control] = gestureIsStarting;
    if (touch != nullptr && touch->touch != nullptr)
        touch->touch (touch->handle, Lv2PortLayout::firstControl + (uint32_t) control, gestureIsStarting);
}

void Lv2Ui::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (wasResized && resize != nullptr && resize->ui_resize != nullptr)
        resize->ui_resize (resize->handle, component.getWidth(), component.getHeight());
}
}
