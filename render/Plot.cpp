/*
 * Renders a report into an image held in memory: the waveform panel on top, then one lane per
 * band, all on the same horizontal time scale. Fixed margins and the image size give the
 * rectangles, and the helpers draw inside those they are handed. Painting order matters, since
 * panels and lanes fill their background first and later strokes and labels go over it. The file
 * writer draws the whole image before it hands the encoding to the atomic write.
 */
#include "render/Plot.h"

#include "framework/JuceCompat.h"
#include "framework/Palette.h"
#include "render/AtomicFile.h"

namespace render
{
namespace
{
    // Indexed by band. If `reportedBands` grew past the colours listed, the remaining entries
    // would be default colours, which are transparent, and those bands would not show.
    const juce::Colour bandColours[reportedBands] { tq::kCyan, tq::kBlue, tq::kAmber };

    constexpr float axisFontHeight = 13.0f;
    // The left margin also holds the level labels, which are right-aligned and end 6 pixels short
    // of the panel.
    constexpr int leftMargin = 64, rightMargin = 24, topMargin = 26, bottomMargin = 44, panelGap = 28;

    /** A tick spacing that gives at most about `maxTicks` labels over `span`. */
    double tickStep (double span, int maxTicks)
    {
        // Takes the first step that fits: for 100 s and 12 ticks, 5 s would give 20 intervals, so
        // 10 s is chosen, with 10. Spans over 21600 s fall through to hourly ticks, however many
        // that makes.
        for (double step : { 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1800.0 })
            if (span / step <= maxTicks)
                return step;
        return 3600.0;
    }

    juce::String secondsLabel (double seconds, double step)
    {
        // Steps of 0.05 need two decimals and those from 0.1 to 0.5 need one; otherwise
        // neighbouring labels could read the same.
        return juce::String (seconds, step < 0.1 ? 2 : step < 1.0 ? 1 : 0) + " s";
    }

    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification where, juce::Colour colour)
    {
        g.setColour (colour);
        g.drawText (text, area, where, false);
    }

    /** The time axis under a panel: grid lines across it and second labels below. */
    void drawTimeAxis (juce::Graphics& g, juce::Rectangle<int> panel, double duration)
    {
        const double step = tickStep (duration, 12);
        g.setFont (juce::FontOptions (axisFontHeight));

        // The small tolerance keeps the last tick when repeated adding of a step such as 0.1 lands
        // just above the duration. A zero duration still gets one tick, at the left edge, without
        // dividing by zero.
        for (double t = 0.0; t <= duration + 1.0e-9; t += step)
        {
            const int x = panel.getX() + juce::roundToInt (panel.getWidth() * (duration > 0.0 ? t / duration : 0.0));
            g.setColour (tq::kCream.withAlpha (0.08f));
            g.drawVerticalLine (x, (float) panel.getY(), (float) panel.getBottom());
            drawText (g, secondsLabel (t, step), { x - 40, panel.getBottom() + 4, 80, 16 }, juce::Justification::centred,
                      tq::kCream.withAlpha (0.7f));
        }
    }

    void drawPanelFrame (juce::Graphics& g, juce::Rectangle<int> panel, const juce::String& title)
    {
        g.setColour (tq::kPanel);
        g.fillRect (panel);
        g.setColour (tq::kCream.withAlpha (0.2f));
        g.drawRect (panel);
        g.setFont (juce::FontOptions (axisFontHeight, juce::Font::bold));
        drawText (g, title, { panel.getX(), panel.getY() - 20, 400, 18 }, juce::Justification::centredLeft, tq::kCream);
    }

    void drawWaveform (juce::Graphics& g, juce::Rectangle<int> panel, const Waveform& waveform)
    {
        const auto centre = (float) panel.getCentreY();
        // The 4 pixels held back keep full-scale peaks off the panel's frame.
        const auto halfHeight = (float) panel.getHeight() * 0.5f - 4.0f;

        // Amplitude grid in dBFS: full scale and -6 dB (half amplitude) each way.
        g.setFont (juce::FontOptions (axisFontHeight));
        const std::pair<float, const char*> levels[] { { 1.0f, "0 dB" }, { 0.5f, "-6 dB" }, { 0.0f, "-inf" }, { -0.5f, "-6 dB" }, { -1.0f, "0 dB" } };
        for (auto [level, label] : levels)
        {
            const int y = juce::roundToInt (centre - level * halfHeight);
            g.setColour (tq::kCream.withAlpha (0.08f));
            g.drawHorizontalLine (y, (float) panel.getX(), (float) panel.getRight());
            drawText (g, label, { panel.getX() - leftMargin, y - 8, leftMargin - 6, 16 }, juce::Justification::centredRight,
                      tq::kCream.withAlpha (0.7f));
        }

        // Tested after the grid is drawn, so a report without waveform points still shows a
        // labelled panel.
        const auto points = (int) waveform.inputMin.size();
        if (points == 0)
            return;

        // One vertical stroke per pixel column, from the extremes of the points it covers.
        const auto column = [&] (const std::vector<float>& lows, const std::vector<float>& highs, juce::Colour colour)
        {
            g.setColour (colour);
            for (int x = 0; x < panel.getWidth(); ++x)
            {
                // With 3000 points over 1112 columns, column 0 covers points 0 and 1, and column 1
                // covers points 2 to 4. With fewer points than columns, the lower bound of first +
                // 1 makes neighbouring columns repeat a point instead of leaving gaps.
                const int first = x * points / panel.getWidth();
                const int last = juce::jmax (first + 1, (x + 1) * points / panel.getWidth());
                // Starting both at zero ties each stroke to the centre line: points between 0.2
                // and 0.5 are drawn from 0 to 0.5.
                float low = 0.0f, high = 0.0f;
                for (int i = first; i < juce::jmin (last, points); ++i)
                {
                    low = juce::jmin (low, lows[(size_t) i]);
                    high = juce::jmax (high, highs[(size_t) i]);
                }
                const auto top = centre - juce::jlimit (-1.0f, 1.0f, high) * halfHeight;
                const auto bottom = centre - juce::jlimit (-1.0f, 1.0f, low) * halfHeight;
                // At least one pixel tall, so silence shows as a line.
                g.drawVerticalLine (panel.getX() + x, top, juce::jmax (bottom, top + 1.0f));
            }
        };

        // The input goes first and the output over it, so the blue left showing beyond the cream
        // is the level that was taken off.
        column (waveform.inputMin, waveform.inputMax, tq::kBlue.withAlpha (0.55f));
        column (waveform.outputMin, waveform.outputMax, tq::kCream.withAlpha (0.85f));
    }

    /** The largest reduction of band `band` over the blocks that overlap each pixel column. */
    std::vector<float> reductionColumns (const Report& report, int band, int width)
    {
        std::vector<float> columns ((size_t) width, 0.0f);
        const auto total = (double) juce::jmax ((juce::int64) 1, report.numSamples);
        const auto& blocks = report.blocks;

        for (size_t i = 0; i < blocks.size(); ++i)
        {
            // Blocks carry no length: each one ends where the next starts, and the last ends with
            // the audio. They must therefore be in increasing order of start.
            const auto end = i + 1 < blocks.size() ? blocks[i + 1].startSample : report.numSamples;
            const int first = juce::jlimit (0, width - 1, (int) ((double) blocks[i].startSample / total * width));
            // For 1000 samples over 100 columns, a block from 255 to 262 covers columns 25 and 26.
            // The end is exclusive, so a block ending exactly on a column's edge stays out of that
            // column. The lower limit of `first` gives even the shortest block one column.
            const int last = juce::jlimit (first, width - 1, (int) std::ceil ((double) end / total * width) - 1);

            for (int x = first; x <= last; ++x)
                columns[(size_t) x] = juce::jmax (columns[(size_t) x], blocks[i].reductionDb[(size_t) band]);
        }
        return columns;
    }

    /** One band's lane: its reduction hanging down from 0 dB, with its name and figures. */
    void drawBandLane (juce::Graphics& g, juce::Rectangle<int> lane, const Report& report, int band, float floorDb)
    {
        g.setColour (tq::kPanel);
        g.fillRect (lane);

        g.setFont (juce::FontOptions (axisFontHeight));
        // Draws lines at 0, half and full depth, so a floor of 12 gives 0, -6 and -12 dB; the 0.01
        // absorbs rounding in the sum. The last line would fall just below the lane, so its y is
        // held to the bottom row.
        for (float db = 0.0f; db <= floorDb + 0.01f; db += floorDb / 2.0f)
        {
            const int y = juce::jmin (lane.getBottom() - 1, lane.getY() + juce::roundToInt ((float) lane.getHeight() * db / floorDb));
            g.setColour (tq::kCream.withAlpha (0.08f));
            g.drawHorizontalLine (y, (float) lane.getX(), (float) lane.getRight());
            drawText (g, juce::String (juce::roundToInt (-db)) + " dB", { lane.getX() - leftMargin, y - 8, leftMargin - 6, 16 },
                      juce::Justification::centredRight, tq::kCream.withAlpha (0.7f));
        }

        const auto columns = reductionColumns (report, band, lane.getWidth());
        // Reductions are positive numbers and grow downwards; those deeper than the floor are cut
        // off at the lane's bottom. `floorDb` divides here, so it must be above zero.
        const auto yOf = [&] (float db) { return (float) lane.getY() + (float) lane.getHeight() * juce::jmin (db, floorDb) / floorDb; };

        juce::Path curve;
        curve.startNewSubPath ((float) lane.getX(), yOf (columns[0]));
        for (int x = 1; x < lane.getWidth(); ++x)
            curve.lineTo ((float) (lane.getX() + x), yOf (columns[(size_t) x]));

        // The fill is a copy closed along the top edge. The curve itself stays open, so stroking
        // it does not outline the lane's sides.
        auto area = curve;
        area.lineTo ((float) lane.getRight(), (float) lane.getY());
        area.lineTo ((float) lane.getX(), (float) lane.getY());
        area.closeSubPath();

        const auto colour = bandColours[band];
        g.setColour (colour.withAlpha (0.25f));
        g.fillPath (area);
        g.setColour (colour);
        g.strokePath (curve, juce::PathStrokeType (1.5f));

        g.setColour (tq::kCream.withAlpha (0.2f));
        g.drawRect (lane);

        const auto& summary = report.bands[(size_t) band];
        const auto label = "Band " + juce::String (band + 1) + "   " + juce::String (juce::roundToInt (summary.frequencyHz)) + " Hz   max "
                         + juce::String (-summary.maxReductionDb, 1) + " dB   mean " + juce::String (-summary.meanReductionDb, 1)
                         + " dB   cutting " + juce::String (juce::roundToInt (100.0f * summary.cuttingShare)) + " %";
        g.setFont (juce::FontOptions (axisFontHeight, juce::Font::bold));
        // The label sits over the curve, so a nearly opaque patch goes behind it to keep the
        // figures readable.
        auto labelArea = juce::Rectangle<int> (lane.getRight() - 430, lane.getBottom() - 24, 420, 18);
        g.setColour (tq::kBg.withAlpha (0.8f));
        g.fillRect (labelArea.expanded (4, 1));
        drawText (g, label, labelArea, juce::Justification::centredRight, colour);
    }

    /** Small coloured swatches with names, in a row ending at `right`. */
    void drawKey (juce::Graphics& g, int right, int y, std::initializer_list<std::pair<juce::Colour, juce::String>> entries)
    {
        g.setFont (juce::FontOptions (axisFontHeight));
        int x = right;
        // Goes from the last entry to the first, because the row is anchored at its right end and
        // each text's width must be known to place what stands left of it. The 24 pixels hold an
        // 18 pixel swatch and a 6 pixel gap; 16 more separate the entries.
        for (auto it = std::rbegin (entries); it != std::rend (entries); ++it)
        {
            const int textWidth = (int) std::ceil (tq::stringWidth (juce::FontOptions (axisFontHeight), it->second));
            x -= textWidth;
            drawText (g, it->second, { x, y, textWidth, 16 }, juce::Justification::centredLeft, tq::kCream);
            x -= 24;
            g.setColour (it->first);
            g.fillRect (x, y + 4, 18, 8);
            x -= 16;
        }
    }
}

juce::Image drawPlot (const Report& report, int width, int height)
{
    // The software image type keeps the pixels in ordinary memory rather than in a native bitmap,
    // so drawing needs no window system.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (tq::kBg);

    g.setFont (juce::FontOptions (17.0f, juce::Font::bold));
    drawText (g, "ZI RoVoved  " + report.input.getFileName(), { leftMargin, 8, width - leftMargin - rightMargin, 22 },
              juce::Justification::centredLeft, tq::kCyan);

    const int plotWidth = width - leftMargin - rightMargin;
    // At 1200 by 760 this leaves 614 pixels: 276 for the waveform and, with three bands, 102 for
    // each lane. The lanes then end at 716, exactly the bottom margin above the edge.
    const int available = height - topMargin - bottomMargin - 2 * panelGap - 20;
    const int laneGap = 16;
    const int waveHeight = available * 45 / 100;
    const int laneHeight = (available - waveHeight - (reportedBands - 1) * laneGap) / reportedBands;

    const juce::Rectangle<int> wave (leftMargin, topMargin + panelGap, plotWidth, waveHeight);
    drawPanelFrame (g, wave, "Waveform");
    drawKey (g, wave.getRight(), wave.getY() - 20, { { tq::kBlue.withAlpha (0.55f), "input" }, { tq::kCream.withAlpha (0.85f), "de-essed output" } });
    drawTimeAxis (g, wave, report.durationSeconds());
    drawWaveform (g, wave, report.waveform);

    float largest = 0.0f;
    for (const auto& band : report.bands)
        largest = juce::jmax (largest, band.maxReductionDb);
    // One floor for all lanes, so their depths can be compared by eye. It is 12 dB at least, then
    // the next multiple of 6: a largest reduction of 13.5 dB gives 18.
    const float floorDb = largest <= 12.0f ? 12.0f : 6.0f * std::ceil (largest / 6.0f);

    juce::Rectangle<int> lanes (leftMargin, wave.getBottom() + panelGap + 20, plotWidth,
                                reportedBands * laneHeight + (reportedBands - 1) * laneGap);
    g.setFont (juce::FontOptions (axisFontHeight, juce::Font::bold));
    drawText (g, "Gain reduction per band", { lanes.getX(), lanes.getY() - 20, 400, 18 }, juce::Justification::centredLeft, tq::kCream);

    for (int b = 0; b < reportedBands; ++b)
    {
        const juce::Rectangle<int> lane (lanes.getX(), lanes.getY() + b * (laneHeight + laneGap), plotWidth, laneHeight);
        drawBandLane (g, lane, report, b, floorDb);
    }
    // Drawn once over all the lanes, after they have filled their backgrounds, so its grid lines
    // run through the gaps as well.
    drawTimeAxis (g, lanes, report.durationSeconds());

    g.setFont (juce::FontOptions (axisFontHeight));
    drawText (g, "time (seconds)", { lanes.getX(), height - 20, lanes.getWidth(), 16 }, juce::Justification::centred,
              tq::kCream.withAlpha (0.7f));
    return image;
}

bool writePlot (const Report& report, const juce::File& target)
{
    const auto image = drawPlot (report);
    return writeFileAtomically (target, [&image] (juce::OutputStream& out)
    {
        juce::PNGImageFormat png;
        return png.writeImageToStream (image, out);
    });
}
}
