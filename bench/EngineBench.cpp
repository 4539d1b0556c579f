// Speed of the de-esser on stereo 48 kHz material: the reference engine against the
// shipped engine, in ns per stereo frame and as a real-time factor (seconds of audio
// processed per second of CPU), with the reference/shipped ratios printed at the end.
// "shipped" takes the path the engine picks for this CPU, "shipped_avx2" the eight-lane
// path (where the CPU has AVX2) and "shipped_baseline" the four-lane path that every
// x86-64 CPU runs.

#include "TestSignals.h"

#include "plugin/Engine.h"
#include "plugin/ReferenceEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 4;

enum class Material { sibilant, silence, movingFrequencies };

using EngineFunction = void (*) (ChannelState*, int, float* const*, int, juce::LinearSmoothedValue<float>*, float, float*,
                                 Engine::CoefficientLanes*) noexcept;

/** The reference engine, which keeps no coefficients between blocks. */
void reference (ChannelState* channels, int numChannels, float* const* audio, int numSamples,
                juce::LinearSmoothedValue<float>* smoothers, float threshold, float* maxima, Engine::CoefficientLanes*) noexcept
{
    ReferenceEngine::process (channels, numChannels, audio, numSamples, smoothers, threshold, maxima);
}

/** The shipped engine on a narrower path than this CPU's widest, where it can run it. */
template <Engine::Path path>
void shippedOn (ChannelState* channels, int numChannels, float* const* audio, int numSamples,
                juce::LinearSmoothedValue<float>* smoothers, float threshold, float* maxima, Engine::CoefficientLanes* kept) noexcept
{
    const auto usual = Engine::activePath();
    Engine::setActivePath (path);
    Engine::process (channels, numChannels, audio, numSamples, smoothers, threshold, maxima, kept);
    Engine::setActivePath (usual);
}

const char* nameOf (Engine::Path path)
{
    return path == Engine::Path::avx512 ? "avx512" : path == Engine::Path::avx2 ? "avx2" : "baseline";
}

/** Drives one engine the way processBlock does: block-start work (ceiling targets,
    filter designs) through an empty block, then the engine on the block. */
void processMaterial (benchmark::State& state, EngineFunction engine, Material material)
{
    const int blockSize = (int) state.range (0);
    const auto source = toBuffer (material == Material::silence ? silence ((int) rate * seconds)
                                                                : sibilantSpeech (rate, (int) rate * seconds));
    DeEsserProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> empty (2, 0);
    auto buffer = source;
    int64_t frames = 0;
    int blockIndex = 0;
    float maxima[3];
    // A host's automation lanes hold normalised values: the sweep's are worked out here,
    // outside the timing, and handed over as they are.
    constexpr int sweepSteps = 100;
    juce::RangedAudioParameter* frequencies[3];
    float sweep[3][sweepSteps];
    for (int band = 0; band < 3; ++band)
    {
        frequencies[band] = processor.apvts.getParameter (ParameterIds::freq[band]);
        for (int step = 0; step < sweepSteps; ++step)
            sweep[band][step] = frequencies[band]->convertTo0to1 (3000.0f + 1000.0f * (float) band + 50.0f * (float) step);
    }

    // What processBlock reads and sets once per block is read and set once here: the
    // threshold does not move, and the flush-to-zero mode stays on as processBlock's
    // guard leaves it for the engine.
    const float threshold = plainValue (*processor.thrParam);
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.makeCopyOf (source, true);
        state.ResumeTiming();

        for (int start = 0; start + blockSize <= buffer.getNumSamples(); start += blockSize)
        {
            if (material == Material::movingFrequencies)
            {
                // As a host automates: through the parameter objects, by their normalised values.
                const int step = blockIndex++ % sweepSteps;
                for (int band = 0; band < 3; ++band)
                    frequencies[band]->setValueNotifyingHost (sweep[band][step]);
            }

            processor.processBlock (empty, midi);

            float* const channels[2] { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
            engine (processor.channels.data(), 2, channels, blockSize, processor.reductionSmoothers.data(), threshold, maxima,
                    &processor.engineCoefficients);
            frames += blockSize;
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::DoNotOptimize (maxima);
    }

    state.counters["ns_per_frame"] = benchmark::Counter ((double) frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter ((double) frames / rate, benchmark::Counter::kIsRate);
}

/** Prints the usual console output and keeps every repetition's ns per frame; the
    table compares the medians, so one disturbed repetition does not decide a ratio.
    With --benchmark_report_aggregates_only only the medians arrive, and are kept. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (auto& run : runs)
        {
            const auto ns = run.counters.at ("ns_per_frame");
            if (run.run_type == Run::RT_Iteration)
                nsPerFrame[run.benchmark_name()].push_back (ns);
            else if (run.aggregate_name == "median" && nsPerFrame.count (run.run_name.str()) == 0)
                nsPerFrame[run.run_name.str()] = { ns };
        }
    }

    void printRatios() const
    {
        std::printf ("\nshipped path on this CPU: %s; medians of each benchmark's repetitions\n", nameOf (Engine::activePath()));
        std::printf ("%-40s %14s %14s %8s\n", "engine/material/block", "reference ns", "shipped ns", "ratio");
        for (auto& [name, times] : nsPerFrame)
        {
            const auto slash = name.find ('/');
            if (name.compare (0, slash, "reference") == 0)
                continue;
            const auto reference = nsPerFrame.find ("reference" + name.substr (slash));
            if (reference != nsPerFrame.end())
            {
                const auto referenceNs = median (reference->second), shippedNs = median (times);
                std::printf ("%-40s %14.1f %14.1f %8.2f\n", name.c_str(), referenceNs, shippedNs, referenceNs / shippedNs);
            }
        }
    }

private:
    static double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto half = values.size() / 2;
        return values.size() % 2 == 1 ? values[half] : 0.5 * (values[half - 1] + values[half]);
    }

    std::map<std::string, std::vector<double>> nsPerFrame;
};
}

#define ENGINE_BENCH(engineName, engine, materialName, material) \
    BENCHMARK_CAPTURE (processMaterial, materialName, engine, material)->Name (#engineName "/" #materialName)->Arg (512)->Arg (32)->Unit (benchmark::kMillisecond)

#define ENGINE_BENCHES(materialName, material) \
    ENGINE_BENCH (reference, reference, materialName, material); \
    ENGINE_BENCH (shipped, Engine::process, materialName, material); \
    ENGINE_BENCH (shipped_avx2, shippedOn<Engine::Path::avx2>, materialName, material); \
    ENGINE_BENCH (shipped_baseline, shippedOn<Engine::Path::baseline>, materialName, material)

ENGINE_BENCHES (sibilant, Material::sibilant);
ENGINE_BENCHES (silence, Material::silence);
ENGINE_BENCHES (moving_frequencies, Material::movingFrequencies);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
