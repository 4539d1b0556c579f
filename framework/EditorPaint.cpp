/*
 * Paints everything the editor draws beneath its child components: background, logo, title and
 * latency line, section headings, group frames and meters. The header and meters are drawn from
 * the readings held in `shown`, which the tick compares with fresh ones, so a paint fills in
 * missing readings but leaves existing ones alone. The scaled logo and the measured title width
 * are kept in `paintCache` and recomputed only when what they depend on changes. With a custom
 * panel, headings and groups are left out and the product's own paint function, if set, runs last.
 */
#include "framework/Editor.h"
#include "framework/MeterDrawing.h"

namespace tq
{
namespace
{
// Fixed geometry of the editor's regions; the layout places the controls on the same grid.
constexpr int kLeftPanelWidth = 190;
constexpr int kHeaderHeight = 48;
constexpr int kColumnWidth = 104;

const juce::FontOptions titleFont { 22.0f, juce::Font::bold };
const juce::FontOptions latencyFont { 10.5f, juce::Font::bold };
const juce::FontOptions headingFont { 15.0f, juce::Font::bold };

void drawHeadings (juce::Graphics& g, const std::vector<Editor::Section>& sections, int columns)
{
    // Three columns give 3 * 104 - 12 = 300 pixels, which ends the heading short of the last
    // column's right edge.
    const auto width = columns * kColumnWidth - 12;
    const auto left = kLeftPanelWidth + 6;
    g.setFont (headingFont);

    for (const auto& section : sections)
    {
        const auto top = section.y + kHeaderHeight;
        g.setColour (kCyan);
        g.drawText (section.title.toUpperCase(), left, top, width, 24, juce::Justification::centredLeft, true);
        // The cast selects the byte overload of withAlpha, where 0x59 is 89 of 255, about 35 %.
        // The float overload expects 0..1 instead.
        g.setColour (kCyan.withAlpha ((juce::uint8) 0x59));
        g.fillRect (left, top + 23, width, 1);
    }
}

/** A group whose first control is a knob followed by buttons gets a tab: full height over
    the knob's column, narrowing to a band around the buttons. */
bool groupHasTab (const juce::OwnedArray<Editor::Control>& controls, int first, int last)
{
    if (last <= first || controls[first]->slider == nullptr)
        return false;

    for (int i = first + 1; i <= last && i < controls.size(); ++i)
    {
        if (controls[i]->slider != nullptr)
            return true;
        if (controls[i]->button == nullptr)
            return false;
    }
    return false;
}

// Needs a group that spans more than one control: the narrow band starts 133 pixels right of
// `left`, while a lone control's frame is only 98 wide. groupHasTab turns such groups down first.
juce::Path tabPath (const Editor::Control& f, float left, float top, float right, float bottom)
{
    const auto xa = (float) f.x + 286.0f;
    const auto xb = xa + 40.0f;
    const auto xc = (xa + xb) * 0.5f;
    // The band is 72 pixels high and sits off centre, 46 above `mid` and 26 below. For a control
    // at y 0 and 90 high, mid is 66 + 36 = 102, so the band runs from 56 to 128 inside a frame
    // from 47 to 147.
    const auto mid = (float) f.y + 66.0f + (float) (f.height - 18) * 0.5f;
    const auto nt = mid - 46.0f;
    const auto nb = mid + 26.0f;

    juce::Path p;
    p.startNewSubPath (left + 8.0f, top);
    p.lineTo (xa, top);
    // Both control points share the x halfway between xa and xb, so the curve leaves and arrives
    // horizontally and joins the straight edges without a kink.
    p.cubicTo (xc, top, xc, nt, xb, nt);
    p.lineTo (right - 8.0f, nt);
    p.quadraticTo (right, nt, right, nt + 8.0f);
    p.lineTo (right, nb - 8.0f);
    p.quadraticTo (right, nb, right - 8.0f, nb);
    p.lineTo (xb, nb);
    p.cubicTo (xc, nb, xc, bottom, xa, bottom);
    p.lineTo (left + 8.0f, bottom);
    p.quadraticTo (left, bottom, left, bottom - 8.0f);
    p.lineTo (left, top + 8.0f);
    p.quadraticTo (left, top, left + 8.0f, top);
    p.closeSubPath();
    return p;
}

void drawGroups (juce::Graphics& g, const Editor& editor)
{
    for (const auto& [first, last] : editor.groups)
    {
        const auto& f = *editor.controls[first];
        const auto& l = *editor.controls[last];
        // Control positions count from the corner below the header and right of the left panel, so
        // both offsets are added before drawing in editor coordinates.
        const auto left = (float) (f.x + kLeftPanelWidth + 3);
        const auto top = (float) (f.y + kHeaderHeight - 1);
        const auto right = left + (float) (l.x - f.x + 98);
        const auto bottom = top + (float) (f.height + 10);

        juce::Path shape;
        if (groupHasTab (editor.controls, first, last))
            shape = tabPath (f, left, top, right, bottom);
        else
            shape.addRoundedRectangle (left, top, right - left, bottom - top, 8.0f);

        g.setColour (kCyan.withAlpha ((juce::uint8) 0x08));
        g.fillPath (shape);
        g.setColour (kCyan.withAlpha ((juce::uint8) 0x2e));
        g.strokePath (shape, juce::PathStrokeType (1.0f));
    }
}

/** Draws the logo scaled uniformly and centred in `area`. Resampling the picture is the
    dearest step of the header, so it is done once per place and device pixel scale into
    `cache`, which covers the whole device pixels the logo touches and is then only copied. */
void drawLogo (juce::Graphics& g, Editor::PaintCache& cache, const juce::Image& logo, juce::Rectangle<int> area)
{
    const auto place = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                           .appliedTo (logo.getBounds().toFloat(), area.toFloat());
    // An area without width or height, as in a very small window, would lead to an empty cache
    // image.
    if (place.isEmpty())
        return;

    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // At scale 1.5 a logo from x 12.5 to 52.5 covers device pixels 18.75 to 78.75, so the cache
    // spans 18 to 79. The 0.75 left over goes into the translation below and keeps the logo's
    // exact position.
    const auto pixels = (place * pixelScale).getSmallestIntegerContainer();

    // Comparing images compares their shared pixel data, not the pixels. Holding `logoSource`
    // keeps that data alive, so a new logo cannot be mistaken for the old one.
    if (cache.logoSource != logo || cache.logoPlace != place || cache.logoPixelScale != pixelScale)
    {
        cache.logoSource = logo;
        cache.logoPlace = place;
        cache.logoPixelScale = pixelScale;
        cache.logo = juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);

        juce::Graphics cacheGraphics (cache.logo);
        cacheGraphics.drawImageTransformed (logo, juce::AffineTransform::scale (place.getWidth() * pixelScale / (float) logo.getWidth(),
                                                                               place.getHeight() * pixelScale / (float) logo.getHeight())
                                                      .translated (place.getX() * pixelScale - (float) pixels.getX(),
                                                                   place.getY() * pixelScale - (float) pixels.getY()));
    }

    // Dividing by the pixel scale cancels the context's own scaling, so cached pixels land one to
    // one on device pixels and are not resampled again.
    g.drawImageTransformed (cache.logo, juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY())
                                            .scaled (1.0f / pixelScale));
}
}

juce::String Editor::latencyText (int latencySamples, double sampleRate)
{
    if (latencySamples <= 0)
        return "ZERO LATENCY";

    // At 48000 Hz, 64 samples read "1.3" and 512 samples read "11". A sample rate that is not yet
    // known gives "0.0" rather than a division by zero.
    const auto ms = sampleRate > 0.0 ? latencySamples * 1000.0 / sampleRate : 0.0;
    const auto number = ms < 10.0 ? juce::String (ms, 1) : juce::String (juce::roundToInt (ms));
    return "LATENCY " + number + " ms";
}

Editor::HeaderReading Editor::readHeader() const
{
    const auto latency = processor.getLatencySamples();
    return { title, latencyText (latency, processor.getSampleRate()), latency };
}

bool Editor::HeaderReading::operator== (const HeaderReading& o) const
{
    // Text and samples are both needed: a new sample rate changes the text alone, and a small
    // change in samples can round to the same text.
    return title == o.title && latency == o.latency && latencySamples == o.latencySamples;
}

void Editor::readUnreadShown()
{
    // Replacing an existing reading here would hide the change from the next tick, and places
    // outside this paint's clip would stay stale.
    if (! shown.header)
    {
        shown.header = readHeader();
        shownLatency = shown.header->latencySamples;
    }

    if (! shown.meter)
        shown.meter = MeterDrawing::readBuiltIn (*this);

    // Afterwards `shown.meters` is at least as long as `meters`, which paint relies on when it
    // indexes both.
    while (shown.meters.size() < meters.size())
        shown.meters.push_back (MeterDrawing::readRecord (meters[shown.meters.size()]));
}

void Editor::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto m = juce::jmin (w, kLeftPanelWidth);

    readUnreadShown();

    g.fillAll (kBg);

    if (backdrop != nullptr)
        backdrop (g, getLocalBounds());

    if (logo.isValid())
        drawLogo (g, paintCache, logo, { 12, 12 + logoOffset, juce::jmax (0, m - 24), juce::jmax (0, h - 24) });

    const auto& header = *shown.header;
    g.setColour (kCyan);
    g.setFont (titleFont);
    g.drawText (header.title, m + 8, 0, juce::jmax (0, w - m - 8), juce::jmin (h, 44), juce::Justification::centredLeft, true);

    // A negative width means that the title has not been measured.
    if (paintCache.titleWidth < 0 || paintCache.title != header.title)
    {
        paintCache.title = header.title;
        paintCache.titleWidth = juce::roundToInt (stringWidth (titleFont, header.title));
    }
    g.setColour (kCream.withAlpha ((juce::uint8) 0x73));
    g.setFont (latencyFont);
    // The title starts at m + 8, so this leaves a gap of 14 pixels after it.
    g.drawText (header.latency, m + paintCache.titleWidth + 22, 15, 150, 14, juce::Justification::centredLeft, true);

    if (! customPanel)
    {
        drawHeadings (g, sections, columns);
        drawGroups (g, *this);
    }

    MeterDrawing::draw (g, *shown.meter);
    for (size_t i = 0; i < meters.size(); ++i)
        MeterDrawing::draw (g, shown.meters[i]);

    if (customPanel && customPaint != nullptr)
        customPaint (g, controlArea);
}
}
