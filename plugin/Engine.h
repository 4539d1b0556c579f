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

    void process (ChannelState* channels, int numChannels, float* const* audio, int numSamples,
                  juce::LinearSmoothedValue<float>* smoothers, float threshold, float* maxima) noexcept;
}
