// Speed of the de-esser on stereo 48 kHz material: ns per stereo frame and the
// real-time factor (seconds of audio processed per second of CPU).

#include "TestSignals.h"

#include <benchmark/benchmark.h>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 4;

enum class Material { sibilant, silence, movingFrequencies };

void processMaterial (benchmark::State& state, Material material)
{
    const int blockSize = (int) state.range (0);
    const auto source = toBuffer (material == Material::silence ? silence ((int) rate * seconds)
                                                                : sibilantSpeech (rate, (int) rate * seconds));
    DeEsserProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    juce::MidiBuffer midi;
    auto buffer = source;
    int64_t frames = 0;
    int blockIndex = 0;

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

            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, blockSize);
            processor.processBlock (view, midi);
            frames += blockSize;
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["ns_per_frame"] = benchmark::Counter ((double) frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter ((double) frames / rate, benchmark::Counter::kIsRate);
}
}

BENCHMARK_CAPTURE (processMaterial, sibilant, Material::sibilant)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (processMaterial, silence, Material::silence)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (processMaterial, moving_frequencies, Material::movingFrequencies)->Arg (512)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
