// Speed of the de-esser on stereo 48 kHz material: the reference engine against the
// shipped engine, in ns per stereo frame and as a real-time factor (seconds of audio
// processed per second of CPU), with the reference/shipped ratio printed at the end.

#include "TestSignals.h"

#include "plugin/Engine.h"
#include "plugin/ReferenceEngine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 4;

enum class Material { sibilant, silence, movingFrequencies };

using EngineFunction = void (*) (ChannelState*, int, float* const*, int, juce::LinearSmoothedValue<float>*, float, float*) noexcept;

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

    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.makeCopyOf (source, true);
        state.ResumeTiming();

        for (int start = 0; start + blockSize <= buffer.getNumSamples(); start += blockSize)
        {
            if (material == Material::movingFrequencies)
            {
                const float sweep = (float) (blockIndex++ % 100);
                for (int band = 0; band < 3; ++band)
                    setParameter (processor, ParameterIds::freq[band], 3000.0f + 1000.0f * (float) band + 50.0f * sweep);
            }

            processor.processBlock (empty, midi);

            const juce::ScopedNoDenormals noDenormals;
            float* const channels[2] { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
            engine (processor.channels.data(), 2, channels, blockSize, processor.reductionSmoothers.data(),
                    processor.thrParam->load(), maxima);
            frames += blockSize;
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::DoNotOptimize (maxima);
    }

    state.counters["ns_per_frame"] = benchmark::Counter ((double) frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter ((double) frames / rate, benchmark::Counter::kIsRate);
}

/** Prints the usual console output and keeps each run's ns per frame for the ratio table. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                nsPerFrame[run.benchmark_name()] = run.counters.at ("ns_per_frame");
    }

    void printRatios() const
    {
        std::printf ("\n%-34s %14s %14s %8s\n", "material/block", "reference ns", "shipped ns", "ratio");
        for (auto& [name, shipped] : nsPerFrame)
        {
            if (name.rfind ("shipped/", 0) != 0)
                continue;
            const auto rest = name.substr (8);
            const auto reference = nsPerFrame.find ("reference/" + rest);
            if (reference != nsPerFrame.end())
                std::printf ("%-34s %14.1f %14.1f %8.2f\n", rest.c_str(), reference->second, shipped, reference->second / shipped);
        }
    }

private:
    std::map<std::string, double> nsPerFrame;
};
}

#define ENGINE_BENCH(engineName, engine, materialName, material) \
    BENCHMARK_CAPTURE (processMaterial, materialName, engine, material)->Name (#engineName "/" #materialName)->Arg (512)->Arg (32)->Unit (benchmark::kMillisecond)

ENGINE_BENCH (reference, ReferenceEngine::process, sibilant, Material::sibilant);
ENGINE_BENCH (shipped, Engine::process, sibilant, Material::sibilant);
ENGINE_BENCH (reference, ReferenceEngine::process, silence, Material::silence);
ENGINE_BENCH (shipped, Engine::process, silence, Material::silence);
ENGINE_BENCH (reference, ReferenceEngine::process, moving_frequencies, Material::movingFrequencies);
ENGINE_BENCH (shipped, Engine::process, moving_frequencies, Material::movingFrequencies);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
