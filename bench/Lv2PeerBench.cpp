// Our LV2 against a peer's (Calf's Deesser unless another URI is given), both loaded through
// lilv as a block host loads them and both at their defaults: the same 60 s of stereo
// sibilant speech at 48 kHz through each, in blocks of 512 and of 32 samples. Each
// repetition times one whole pass per plug-in and block size in thread CPU time, the
// plug-ins taking turns to go first; printed are the median ns per stereo frame, the
// ratio ours / peer's for each block size, and how much each took off the material's level.
//
//   lv2_peer_bench [--repetitions N] [PEER_URI]
//
// Ours is the bundle in this build (its folder goes first on LV2_PATH); the peer comes
// from the LV2 path as it is (calf-plugins from Debian for Calf's).

#include "LilvHost.h"
#include "TestSignals.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int seconds = 60;
constexpr uint32_t blockSizes[] { 512, 32 };

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct Contender
{
    std::string name;
    const LilvPlugin* plugin;
    std::vector<std::unique_ptr<lilv_host::Instance>> instances;   // one per block size
    std::vector<std::vector<double>> nsPerFrame;                   // per block size, per repetition
    std::vector<double> levelChangeDb;                             // per block size, left channel
};

/** One whole pass of the material, in thread CPU seconds. */
double pass (lilv_host::Instance& instance, const std::array<testing_support::Signal, 2>& in,
             std::array<testing_support::Signal, 2>& out, uint32_t block)
{
    const auto start = threadCpuSeconds();
    for (size_t offset = 0; offset < in[0].size(); offset += block)
    {
        const auto length = (uint32_t) std::min<size_t> (block, in[0].size() - offset);
        instance.run ({ in[0].data() + offset, in[1].data() + offset }, { out[0].data() + offset, out[1].data() + offset }, length);
    }
    return threadCpuSeconds() - start;
}
}

int main (int argc, char** argv)
{
    int repetitions = 9;
    std::string peerUri = "http://calf.sourceforge.net/plugins/Deesser";
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--repetitions" && i + 1 < argc)
            repetitions = std::max (1, std::atoi (argv[++i]));
        else
            peerUri = arg;
    }

    // Ours from this build ahead of any installed copy, everything else from the path as it is.
    const auto ourFolder = std::filesystem::path (OUR_LV2_BUNDLE).parent_path().string();
    const auto* path = std::getenv ("LV2_PATH");
    setenv ("LV2_PATH", (ourFolder + ":" + (path != nullptr ? path : "~/.lv2:/usr/local/lib/lv2:/usr/lib/lv2")).c_str(), 1);
    const lilv_host::World world;

    std::vector<Contender> contenders;
    for (const auto& [name, uri] : { std::pair<std::string, std::string> { "ours", OUR_LV2_URI }, { "peer", peerUri } })
    {
        const auto* plugin = world.find (uri);
        if (plugin == nullptr)
        {
            std::fprintf (stderr, "lv2_peer_bench: no LV2 plug-in <%s> on the LV2 path%s\n", uri.c_str(),
                          name == "peer" ? " (calf-plugins installed?)" : "");
            return 2;
        }
        contenders.push_back ({ name + " (" + uri + ")", plugin, {}, {}, {} });
    }

    if (const auto library = world.libraryPath (contenders[0].plugin); library.rfind (ourFolder, 0) != 0)
    {
        std::fprintf (stderr, "lv2_peer_bench: ours was found at %s, not in this build's %s\n", library.c_str(), ourFolder.c_str());
        return 2;
    }

    const auto frames = (int) sampleRate * seconds;
    const std::array<testing_support::Signal, 2> in { testing_support::sibilantSpeech (sampleRate, frames, 1),
                                                      testing_support::sibilantSpeech (sampleRate, frames, 2) };
    auto out = in;

    for (auto& c : contenders)
        for (const auto block : blockSizes)
        {
            try
            {
                c.instances.push_back (std::make_unique<lilv_host::Instance> (world, c.plugin, sampleRate, block));
            }
            catch (const std::exception& e)
            {
                std::fprintf (stderr, "lv2_peer_bench: %s: %s\n", c.name.c_str(), e.what());
                return 2;
            }
            c.nsPerFrame.emplace_back();
        }

    // A first pass each, untimed, so that every instance starts the timed ones warm; what
    // it took off the material shows that each one works on it rather than passing it by.
    for (auto& c : contenders)
        for (size_t b = 0; b < std::size (blockSizes); ++b)
        {
            pass (*c.instances[b], in, out, blockSizes[b]);
            c.levelChangeDb.push_back (testing_support::rmsDb (out[0].data(), 0, frames) - testing_support::rmsDb (in[0].data(), 0, frames));
        }

    for (int r = 0; r < repetitions; ++r)
        for (size_t b = 0; b < std::size (blockSizes); ++b)
            for (size_t turn = 0; turn < contenders.size(); ++turn)
            {
                auto& c = contenders[(turn + (size_t) r) % contenders.size()];
                c.nsPerFrame[b].push_back (pass (*c.instances[b], in, out, blockSizes[b]) * 1e9 / frames);
            }

    std::printf ("%d s of stereo sibilant speech at 48 kHz, %d repetitions, median thread CPU time\n", seconds, repetitions);
    for (size_t b = 0; b < std::size (blockSizes); ++b)
    {
        const auto ours = median (contenders[0].nsPerFrame[b]), peer = median (contenders[1].nsPerFrame[b]);
        for (const auto& c : contenders)
            std::printf ("block %3u  %-55s %7.2f ns per stereo frame   (level %+.1f dB)\n", blockSizes[b], c.name.c_str(),
                         median (c.nsPerFrame[b]), c.levelChangeDb[b]);
        std::printf ("block %3u  ratio ours/peer %.2f\n", blockSizes[b], ours / peer);
    }
    return 0;
}
