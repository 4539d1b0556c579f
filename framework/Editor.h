#pragma once

#include "framework/IdleTicked.h"
#include "framework/JuceCompat.h"
#include "framework/Look.h"
#include "framework/Palette.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tq
{
/** A data-driven plug-in editor. From a list of short entry strings (the control list)
    it builds a grid of labelled knobs, buttons and combo boxes bound to parameters,
    section headings and a power button; it shows a built-in level meter and any
    further meters a product appends, paints a header with the title and latency,
    and keeps everything live on a 33 ms timer, or on the idle calls of a host that
    takes its ticks (IdleTicked).

    Entry grammar: "#Heading", "!powerParam", "_" (empty cell), "*Text:id1,id2" (reset
    button), or a parameter ID with optional markers: a leading "[" opens a group and a
    trailing "]" closes it; then one of "=" (choice as combo box), "~" (inverted or
    three-state button), "|" (vertical fader), "?" (dormant); "id>miniId" adds a mini
    toggle under the knob.
*/
class Editor : public juce::AudioProcessorEditor,
               public juce::Timer,
               public IdleTicked
{
public:
    struct Control
    {
        int x = 0;
        int y = 0;
        int height = 122;
        juce::String paramId;
        bool dormant = false;
        bool grouped = false;
        juce::RangedAudioParameter* miniParam = nullptr;
        juce::Label label;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::ComboBox> combo;
        std::unique_ptr<juce::TextButton> button;
        std::unique_ptr<juce::ParameterAttachment> buttonAttachment;
        bool hasMini = false;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> comboAttachment;
    };

    struct Meter
    {
        juce::String label;
        std::function<float()> value;
        float min = -60.0f, max = 0.0f;
        std::function<juce::String()> text;
        std::function<float()> marker;
        std::function<void (float)> onMarkerDrag;
        std::function<void (bool)> onMarkerGesture;
        bool centred = false;
        std::function<std::pair<float, float>()> zone;
        juce::String caption;
        std::function<bool()> alert;
        float tickStep = 0.0f;
        bool hangs = false;
        juce::Rectangle<int> bar;
    };

    struct Section
    {
        juce::String title;
        int y = 0;
    };

    /** A value ring around a knob, placed and advanced by the timer. */
    struct Ring : public juce::Component
    {
        std::function<float()> value;
        float maxValue = 1.0f;
        float level = 0.0f;
        void paint (juce::Graphics&) override;
    };

    struct RingRef
    {
        std::unique_ptr<Ring> ring;
        Control* control = nullptr;
    };

    struct MiniRef
    {
        std::unique_ptr<juce::TextButton> button;
        std::shared_ptr<void> companion;
        Control* control = nullptr;
    };

    struct EnableWhen
    {
        juce::String paramId;
        std::function<bool()> condition;
        int lastState = -1;
    };

    struct ButtonStatus
    {
        juce::String paramId;
        std::function<juce::String()> status;
        bool shownActive = false;
        bool shownPhase = false;
        bool coloursSaved = false;
        juce::Colour savedButtonColour, savedTextColour;
    };

    struct KnobLevel
    {
        juce::String paramId;
        std::function<float()> value;
        float level = 0.0f;
    };

    struct KnobThreshold
    {
        juce::String paramId;
        std::function<float()> value;
        float level = 0.0f;
    };

    struct KnobMeter
    {
        juce::String paramId;
        std::function<float()> value;
        float maxValue = 1.0f;
        float level = 0.0f;
    };

    /** Everything that decides the pixels of the built-in meter, its getters' results included. */
    struct BuiltInMeterReading
    {
        juce::Rectangle<int> bar;
        bool hidden = false;
        bool centred = false;            // meterSpan is set
        float span = 1.0f;               // meterSpan(), at least 1
        float level = 0.0f, max = 0.0f, tickStep = 0.0f;
        bool rises = false;
        std::optional<float> marker;     // only a marker that is drawn
        juce::String readout, label;

        bool operator== (const BuiltInMeterReading&) const;
        bool operator!= (const BuiltInMeterReading& other) const { return ! operator== (other); }
    };

    /** Everything that decides the pixels of one meter record, its getters' results included. */
    struct MeterReading
    {
        juce::Rectangle<int> bar;
        bool drawn = false;              // the record has a level getter
        float value = 0.0f, min = 0.0f, max = 0.0f, tickStep = 0.0f;
        bool centred = false, hangs = false, alert = false, draggable = false;
        std::optional<std::pair<float, float>> zone;
        juce::String caption;
        std::optional<float> marker;
        juce::String readout, label;

        bool operator== (const MeterReading&) const;
        bool operator!= (const MeterReading& other) const { return ! operator== (other); }
    };

    /** The header's title and latency read-out. */
    struct HeaderReading
    {
        juce::String title, latency;
        int latencySamples = 0;

        bool operator== (const HeaderReading&) const;
        bool operator!= (const HeaderReading& other) const { return ! operator== (other); }
    };

    /** The overlays drawn over one knob: where, at which knob setting, and each overlay's
        drawn amount in paint order (0 where it draws nothing). No overlays: all empty. */
    struct KnobLook
    {
        juce::Rectangle<int> bounds;
        float position = 0.0f, startAngle = 0.0f, endAngle = 0.0f;
        std::vector<float> amounts;

        bool operator== (const KnobLook&) const;
        bool operator!= (const KnobLook& other) const { return ! operator== (other); }
    };

    /** What the screen shows, so that only what changes is repainted. The timer records the
        header and meter readings it has asked to be repainted, and paint draws exactly these;
        knob overlays advance as they are painted, so paint records those, and an unknown
        look (a paint that covered only part of a knob and changed it) is repainted. */
    struct Shown
    {
        std::optional<HeaderReading> header;
        std::optional<BuiltInMeterReading> meter;
        std::vector<MeterReading> meters;
        std::vector<std::optional<KnobLook>> knobs;   // one per control
    };

    Editor (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& state, juce::StringArray entries,
            juce::String title, juce::String meterLabel, std::function<float()> meterValue, float meterMax,
            std::function<juce::String()> meterText, int, int);
    ~Editor() override;

    /** Installs the neon backdrop painter (bright or dim) and drops the cached picture. */
    void setNeonBackdrop (bool bright);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** One tick of the editor's timer; public so that tests can step it. */
    void timerCallback() override;

    void takeTicksFromIdle() override;
    /** Brings everything the timer keeps live up to date, repainting what shows a change;
        true if anything did. */
    bool tick() override;

    /** The header's latency read-out for a latency in samples at a sample rate. */
    static juce::String latencyText (int latencySamples, double sampleRate);

    /** The header as the processor's latency and the title make it now. */
    HeaderReading readHeader() const;

    std::function<void (juce::Graphics&, juce::Rectangle<int>)> backdrop;
    juce::Image backdropImage;
    Look look;
    juce::AudioProcessorValueTreeState& state;
    juce::OwnedArray<Control> controls;
    std::vector<RingRef> rings;
    std::vector<MiniRef> minis;
    std::unique_ptr<juce::TextButton> powerButton;
    std::unique_ptr<juce::Component> headerComponent;
    std::unique_ptr<juce::ParameterAttachment> powerAttachment;
    bool customPanel = false;
    juce::Rectangle<int> controlArea;
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> customPaint;
    std::function<bool (const juce::MouseEvent&, int)> customMouse;
    bool customMouseActive = false;
    juce::Image logo;
    int logoOffset = 0;
    int shownLatency = -1;
    juce::String title;
    juce::String meterLabel;
    std::function<float()> meterValue;
    std::function<juce::String()> meterText;
    float meterMax = 0.0f;
    float meterLevel = 0.0f;
    juce::Rectangle<int> meterBar;
    bool meterHidden = false;
    std::vector<Meter> meters;
    std::vector<KnobMeter> knobMeters;
    std::vector<EnableWhen> enableWhens;
    std::vector<std::pair<juce::String, std::function<juce::String()>>> valueTexts;
    std::vector<KnobLevel> knobLevels;
    std::vector<KnobThreshold> knobThresholds;
    std::vector<ButtonStatus> buttonStatuses;
    std::function<float()> meterSpan;
    bool meterRises = false;
    std::vector<std::pair<juce::String, int>> comboWidths;
    float meterTickStep = 0.0f;
    std::function<float()> meterMarker;
    int dragMeter = -1;
    int columns = 1;
    std::vector<Section> sections;
    std::vector<std::pair<int, int>> groups;
    bool groupOpen = false;

    /** What paint keeps so that it does not redo unchanged work ~30 times a second: the
        logo resampled for its current place and pixel scale, and the title's measured width. */
    struct PaintCache
    {
        juce::Image logoSource;
        juce::Rectangle<float> logoPlace;
        float logoPixelScale = 0.0f;
        juce::Image logo;
        juce::String title;
        int titleWidth = -1;
    };
    PaintCache paintCache;
    Shown shown;

private:
    /** Reads, for paint, whatever no tick has read yet: before the first tick and after a relayout. */
    void readUnreadShown();
    /** Re-reads meter record `index` and repaints it where it differs from what is shown;
        true if it did. The two below likewise. */
    bool refreshMeter (size_t index);
    bool refreshHeaderAndMeters();
    void repaintAreas (const juce::RectangleList<int>&);
    bool refreshKnobOverlays();
    /** Knob looks as the next paint will draw them, from the records' current values. */
    std::vector<KnobLook> nextKnobLooks();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
}
