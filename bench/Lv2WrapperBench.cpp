// The cost of one block through our LV2 wrapper against JUCE's LV2 client around the same
// processor (a bench-only bundle, see CMakeLists.txt), both loaded through their C entry
// points as a host loads them, at 32 and 512 samples, both at the plug-in's defaults (ours
// reading its nine control ports every block; JUCE's client reading an empty atom sequence,
// the way it receives values). The ratio ours / JUCE's is printed at the end for each size.

#include "RawLv2.h"

#include <benchmark/benchmark.h>

#include <lv2/atom/util.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace
{
// Filled by the reporter and read by main, under the benchmark's full name, such as "ours/32".
std::map<std::string, double> nsPerBlock;

// Both channels carry the same 6.5 kHz sine at amplitude 0.4, starting at phase zero; 32 samples
// hold about 4.3 cycles, 512 about 69.3.
std::array<std::vector<float>, 2> material (size_t length)
{
    std::array<std::vector<float>, 2> in;
    for (auto& channel : in)
    {
        channel.resize (length);
        for (size_t i = 0; i < length; ++i)
            channel[i] = 0.4f * (float) std::sin (2.0 * M_PI * 6500.0 * (double) i / 48000.0);
    }
    return in;
}

void ours (benchmark::State& state)
{
    // Static, so the module's descriptor is fetched once and serves both block sizes.
    static const auto* descriptor = raw_lv2::descriptor (OUR_LV2_MODULE);
    const auto block = (uint32_t) state.range (0);
    raw_lv2::Instance instance (*descriptor, 48000.0, raw_lv2::BlockOption::int4, block);
    // The controls are set once, ahead of the loop, so the timing holds no parameter changes.
    instance.controls = { 0.0f, 1.2f, -14.0f, 4800.0f, 4.5f, 7600.0f, 4.5f, 12000.0f, 4.5f };
    const auto in = material (block);
    // Copying the input gives the output its shape; the input is const, so each iteration
    // processes the same samples.
    auto out = in;

    for (auto _ : state)
    {
        instance.run (in, out, 0, block);
        // Makes the output count as used, so the compiler cannot drop the work that fills it.
        benchmark::DoNotOptimize (out[0].data());
    }

}

/** JUCE's client: its ports found in its own description, by kind and direction. */
struct JucePorts
{
    std::vector<uint32_t> audioIn, audioOut, controlIn, controlOut, atomIn, atomOut;
    // One more than the highest port index found, so that an array of this size can be indexed by
    // port number.
    uint32_t count = 0;
};

// Reads the port layout from the bundle's description text with a regular expression rather than
// an RDF parser. If the file cannot be read, the text is empty, nothing matches and the lists stay
// empty.
JucePorts jucePorts (const std::string& bundle)
{
    std::ifstream file (bundle + "/dsp.ttl");
    std::stringstream text;
    text << file.rdbuf();
    const auto ttl = text.str();

    // Each port block: its classes, then its index.
    JucePorts ports;
    // The two classes may come in either order. The gap before the index cannot cross a closing
    // bracket, so a port is never paired with the index of a later one.
    const std::regex portBlock (R"(a\s+(lv2:\w+Port|atom:AtomPort)\s*,\s*(lv2:\w+Port|atom:AtomPort)\s*;[^\]]*?lv2:index\s+(\d+))");
    for (auto it = std::sregex_iterator (ttl.begin(), ttl.end(), portBlock); it != std::sregex_iterator(); ++it)
    {
        const auto kinds = (*it)[1].str() + " " + (*it)[2].str();
        const auto index = (uint32_t) std::stoul ((*it)[3].str());
        const auto input = kinds.find ("InputPort") != std::string::npos;
        // For "lv2:InputPort lv2:AudioPort" with index 3, this picks audioIn and the count becomes
        // at least 4. A kind that is neither audio nor atom goes to the control lists.
        auto& list = kinds.find ("AudioPort") != std::string::npos ? (input ? ports.audioIn : ports.audioOut)
                   : kinds.find ("AtomPort") != std::string::npos  ? (input ? ports.atomIn : ports.atomOut)
                                                                     : (input ? ports.controlIn : ports.controlOut);
        list.push_back (index);
        ports.count = std::max (ports.count, index + 1);
    }
    return ports;
}

// Does by hand what a host does: options and features, instantiation, connection, activation, then
// the timed runs and the shutdown. Whatever the plug-in is given a pointer to is a local of this
// function, so it lasts until after cleanup.
void juceClient (benchmark::State& state)
{
    const std::string bundle = JUCE_LV2_BUNDLE;
    static const auto* descriptor = raw_lv2::descriptor ((bundle + "/libZIRoVovedJuceLv2.so").c_str());
    if (descriptor == nullptr)
    {
        // Marks the benchmark as failed; returning before the loop is then allowed, and the other
        // benchmarks still run.
        state.SkipWithError ("JUCE's client did not load");
        return;
    }
    const auto ports = jucePorts (bundle);
    const auto block = (uint32_t) state.range (0);

    raw_lv2::UridMap map;
    int32_t maxBlock = (int32_t) block, minBlock = 1, sequenceSize = 8192;
    const auto intType = map (LV2_ATOM__Int);
    // The same block options that LilvHost.h gives, with the zeroed entry as the end mark.
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), 4, intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), 4, intType, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), 4, intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), 4, intType, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    // The lambda captures nothing, so it converts to the plain C function pointer LV2 needs; it
    // reaches the map through the handle instead.
    LV2_URID_Unmap unmap { &map, [] (LV2_URID_Unmap_Handle h, LV2_URID id) -> const char* {
        for (auto& [uri, known] : static_cast<raw_lv2::UridMap*> (h)->ids)
            if (known == id)
                return uri.c_str();
        return nullptr; } };
    const LV2_Feature mapFeature { LV2_URID__map, &map.feature }, unmapFeature { LV2_URID__unmap, &unmap },
                      optionsFeature { LV2_OPTIONS__options, (void*) options }, bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The null pointer ends the list.
    const LV2_Feature* features[] { &mapFeature, &unmapFeature, &optionsFeature, &bounded, nullptr };

    auto handle = descriptor->instantiate (descriptor, 48000.0, bundle.c_str(), features);
    if (handle == nullptr)
    {
        state.SkipWithError ("JUCE's client gave no instance");
        return;
    }

    auto in = material (block);
    auto out = in;
    // Its control inputs are the host's (enabled, free-wheeling): all on, so it processes.
    std::vector<float> controls (ports.count, 1.0f);
    // Atoms need 8-byte alignment, which a byte array does not have by itself. Atom inputs share
    // one buffer and atom outputs the other.
    alignas (8) std::array<uint8_t, 8192> atomIn {}, atomOut {};
    for (auto p : ports.controlIn)  descriptor->connect_port (handle, p, &controls[p]);
    for (auto p : ports.controlOut) descriptor->connect_port (handle, p, &controls[p]);
    // At most two channels are connected, and fewer if the description lists fewer.
    for (size_t ch = 0; ch < ports.audioIn.size() && ch < 2; ++ch)  descriptor->connect_port (handle, ports.audioIn[ch], in[ch].data());
    for (size_t ch = 0; ch < ports.audioOut.size() && ch < 2; ++ch) descriptor->connect_port (handle, ports.audioOut[ch], out[ch].data());
    for (auto p : ports.atomIn)  descriptor->connect_port (handle, p, atomIn.data());
    for (auto p : ports.atomOut) descriptor->connect_port (handle, p, atomOut.data());
    descriptor->activate (handle);

    // Looked up ahead of the loop, so the string searches are not timed.
    const auto sequenceType = map (LV2_ATOM__Sequence), chunkType = map (LV2_ATOM__Chunk);
    for (auto _ : state)
    {
        // As a host does each block: an empty input sequence, a fresh output capacity.
        auto* input = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
        // A size that covers only the sequence body means no events. These header writes lie
        // inside the timed loop, as part of the cost of a block.
        input->atom = { sizeof (LV2_Atom_Sequence_Body), sequenceType };
        input->body = { 0, 0 };
        // The plug-in overwrites this header with what it produced, so the capacity, 8192 - 8 =
        // 8184 bytes, is restored before each run.
        auto* output = reinterpret_cast<LV2_Atom*> (atomOut.data());
        *output = { (uint32_t) (atomOut.size() - sizeof (LV2_Atom)), chunkType };

        descriptor->run (handle, block);
        benchmark::DoNotOptimize (out[0].data());
    }


    // Deactivation comes before cleanup, as LV2 requires after activate; the handle is invalid
    // afterwards.
    descriptor->deactivate (handle);
    descriptor->cleanup (handle);
}

// Keeps the usual console output and also stores each run's CPU time per iteration, which is one
// block. Under repetitions, a later run of the same name replaces the earlier one.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            nsPerBlock[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
};
}

// The function name and the argument form the keys that main looks up, so a renamed function or a
// changed size must be changed there too.
BENCHMARK (ours)->Arg (32)->Arg (512);
BENCHMARK (juceClient)->Arg (32)->Arg (512);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    for (const auto* size : { "32", "512" })
    {
        // Indexing the map yields 0 for a benchmark that did not run, for example one left out by
        // a filter, and the check below then skips the line. With 1500 ns for ours and 2000 ns for
        // JUCE's, the ratio printed is 0.750.
        const auto o = nsPerBlock[std::string ("ours/") + size], j = nsPerBlock[std::string ("juceClient/") + size];
        if (o > 0 && j > 0)
            std::printf ("block %s (CPU time): ours %.0f ns, JUCE's client %.0f ns, ratio ours/JUCE %.3f\n", size, o, j, o / j);
    }
    return 0;
}
