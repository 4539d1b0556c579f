#pragma once

#include "plugin/Dsp.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The shipped de-esser engine: computes what ReferenceEngine defines, block-wise.

    All filters and envelopes of both channels run side by side, one per vector lane,
    in vectors of the widest width the CPU has (sixteen lanes with AVX-512, eight with
    AVX2, four with SSE2 on x86-64 and plain arrays elsewhere); the filters and
    envelopes are bit-identical to the reference, only the logarithms and powers of ten
    are approximations (polynomials, and a small table on the AVX2 path). The cut
    arithmetic runs on groups of samples of the same width; groups in which no band can
    cut are skipped. The records in `channels` and `smoothers` are exact again when the
    call returns, after the same end-of-block rule for non-finite states as the
    reference's (dsp::clearStateIfNotFinite).

    The vector types are in EngineLanes.h, the logarithm and power approximations in
    EngineMaths.h; Engine.cpp holds the block loop.
*/
namespace Engine
{
    /** The vector code that runs the block. */
    enum class Path
    {
        baseline,   // four lanes: SSE2 on x86-64, portable code elsewhere
        avx2,       // eight lanes, on x86-64 CPUs that have AVX2
        avx512      // sixteen lanes, on x86-64 CPUs that have AVX-512F (not in Windows builds)
    };

    /** True when this CPU and this build can run the path. */
    bool isSupported (Path) noexcept;

    /** The path process() takes: the widest supported one, unless setActivePath chose
        another (tests and benchmarks do, to measure both). */
    Path activePath() noexcept;

    /** Switches process() to the path; ignored when the path is not supported. */
    void setActivePath (Path) noexcept;

    /** The detector's coefficients of both channels (each lane's b0, b1, b2, a1, a2, attack
        and release) as the engine lays them out. Gathering them lane by lane costs about
        as much as a short block's cut arithmetic, and they only change when a filter is
        designed or a channel reset; a caller that knows when that happens keeps them here
        between blocks and calls invalidate() then. */
    struct CoefficientLanes
    {
        static constexpr int fields = 7, lanes = 16;

        void invalidate() noexcept { gatheredFor = 0; }

        alignas (64) float values[fields][lanes];
        int gatheredFor = 0;   // the channels processed when they were gathered; 0: not gathered
    };

    /** Processes up to two channels in place. With `kept`, the coefficients are taken from
        there once gathered; without, they are gathered for this block. */
    void process (ChannelState* channels, int numChannels, float* const* audio, int numSamples,
                  juce::LinearSmoothedValue<float>* smoothers, float threshold, float* maxima,
                  CoefficientLanes* kept = nullptr) noexcept;
}
