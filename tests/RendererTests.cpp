// The offline renderer, driven through its library and through the built program,
// on real files in a scratch folder.

#include "RendererFixture.h"

#include "framework/Palette.h"
#include "render/Plot.h"

#include <cmath>
#include <cstring>
#include <map>

// One layout for the comparison with the processor. The test unpacks it by position into three
// ints, so the order of the fields matters: swapping two of them would still compile.
struct SameAsProcessorCase
{
    int channels;
    int blockSize;
    int frames = (int) rate;
};

class RendererMatchesProcessor : public RendererFiles, public ::testing::WithParamInterface<SameAsProcessorCase> {};

// Takes the same input along two routes, through render::run on a file and through a
// DeEsserProcessor driven directly, and demands equal samples. Input and output are both 32-bit
// float, so no rounding to a bit depth can excuse a difference.
TEST_P (RendererMatchesProcessor, SampleForSample)
{
    const auto [channels, blockSize, frames] = GetParam();
    const auto input = speech (channels, frames);
    writeAudio (file ("in.wav"), input);

    // The three parameters here are repeated in the setParameter calls below, and the block size
    // goes to both routes. Change a value in one place and the two sides no longer describe the
    // same processing.
    const auto opts = options ({ file ("in.wav").getFullPathName(), "-o", file ("out.wav").getFullPathName(), "--bits", "32f",
                                 "--block", juce::String (blockSize), "--thr", "-20", "--a2", "7.5", "--f3", "11000" });
    ASSERT_FALSE (render::run (opts).occurred());

    DeEsserProcessor direct;
    setParameter (direct, "thr", -20.0f);
    setParameter (direct, "a2", 7.5f);
    setParameter (direct, "f3", 11000.0f);
    direct.prepareToPlay (rate, blockSize);
    // A copy, since processInBlocks works in place and the untouched input is needed for the last
    // check.
    auto expected = input;
    processInBlocks (direct, expected, blockSize);

    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_EQ (rendered.audio.getNumChannels(), channels);
    ASSERT_EQ (rendered.audio.getNumSamples(), input.getNumSamples());
    EXPECT_TRUE (rendered.isFloat);
    // ASSERT rather than EXPECT, so the first differing sample ends the test instead of printing a
    // failure for each of thousands.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (rendered.audio.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;

    // The processor really cut something, so the comparison is not of two copies of the input.
    EXPECT_GT (maxDifference (rendered.audio, input), 0.01f);
}

// The last layout is 40 * 48000 = 1920000 frames of two channels at 4 bytes, 15360000 bytes in
// all. The others use the default second of audio, with blocks from a single sample up to 65536,
// which is more than the 48000 frames of the file.
INSTANTIATE_TEST_SUITE_P (Layouts, RendererMatchesProcessor,
                          ::testing::Values (SameAsProcessorCase { 2, 512 }, SameAsProcessorCase { 1, 333 },
                                             SameAsProcessorCase { 2, 1 }, SameAsProcessorCase { 2, 65536 },
                                             // 15 MB written: many gathered writes, and runs sent to the disk early.
                                             SameAsProcessorCase { 2, 512, 40 * (int) rate }));

// Checks the delta file and the report against each other's source: what was removed, added back
// to the output, must restore the input, and the figures for the first band must fit the cuts
// made.
TEST_F (RendererFiles, DeltaPlusOutputIsTheInputAndReportMatchesTheCuts)
{
    const auto input = speech (2);
    writeAudio (file ("in.wav"), input);

    // Declared before the callbacks, which hold a reference to it and fill it while render::run
    // works.
    std::vector<render::Report> reports;
    render::Callbacks callbacks;
    callbacks.fileDone = [&reports] (const render::Report& r) { reports.push_back (r); };

    ASSERT_FALSE (render::run (options ({ file ("in.wav").getFullPathName(), "-o", file ("out.wav").getFullPathName(),
                                          "--delta", file ("removed.wav").getFullPathName(), "--bits", "32f" }),
                               callbacks).occurred());

    const auto output = readAudio (file ("out.wav")).audio;
    const auto delta = readAudio (file ("removed.wav")).audio;
    ASSERT_EQ (delta.getNumSamples(), input.getNumSamples());

    // The sum is not compared exactly: output and delta are each stored as rounded floats and the
    // addition rounds once more, so a difference below 1.0e-6 is accepted.
    auto sum = output;
    for (int ch = 0; ch < 2; ++ch)
        sum.addFrom (ch, 0, delta, ch, 0, sum.getNumSamples());
    EXPECT_LT (maxDifference (sum, input), 1.0e-6f);
    EXPECT_GT (maxDifference (delta, juce::AudioBuffer<float> (2, input.getNumSamples())), 0.01f);

    // The default ceiling is 4.5 dB, and the "s" bursts take up a third of the time.
    ASSERT_EQ (reports.size(), 1u);
    // Reductions are positive decibels in the report and the share is a fraction of the whole, so
    // 0.1 to 0.6 brackets the third of the time that the bursts fill. The mean has to stay under
    // the maximum.
    const auto& band = reports[0].bands[0];
    EXPECT_NEAR (band.maxReductionDb, 4.5f, 0.01f);
    EXPECT_GT (band.cuttingShare, 0.1f);
    EXPECT_LT (band.cuttingShare, 0.6f);
    EXPECT_GT (band.meanReductionDb, 0.0f);
    EXPECT_LT (band.meanReductionDb, band.maxReductionDb);

    // The JSON gives the same reduction with the opposite sign: 4.5 in the report becomes -4.5
    // here.
    const auto json = juce::JSON::parse (render::formatJson (reports[0]));
    EXPECT_NEAR ((double) json["bands"][0]["maxReductionDb"], -4.5, 0.01);
    EXPECT_EQ ((int) json["channels"], 2);
}

// Follows values from three sources. The saved thr of -9.5 gives way to the -3 on the command
// line, f2, a3, q and bypass come from the state, and f1, named in neither command, ends at its
// default of 4800.
TEST_F (RendererFiles, SavedStateReproducesTheParametersAndCommandLineOverridesIt)
{
    const auto state = file ("preset.state").getFullPathName();
    ASSERT_FALSE (render::run (options ({ "--thr", "-9.5", "--f2", "9000", "--a3", "0", "--q", "2.5", "--bypass", "--save-state", state })).occurred());

    // x.wav and y.wav do not exist and need not: this test only parses the options, reads the
    // state and configures a processor, without rendering.
    const auto withState = options ({ "--state", state, "--thr", "-3", "x.wav", "-o", "y.wav" });
    juce::MemoryBlock blob;
    ASSERT_FALSE (render::readState (withState, blob).occurred());
    DeEsserProcessor loaded;
    ASSERT_FALSE (render::configureProcessor (loaded, withState, blob).occurred());
    EXPECT_FLOAT_EQ (getParameter (loaded, "thr"), -3.0f);
    EXPECT_FLOAT_EQ (getParameter (loaded, "f2"), 9000.0f);
    EXPECT_FLOAT_EQ (getParameter (loaded, "a3"), 0.0f);
    EXPECT_FLOAT_EQ (getParameter (loaded, "q"), 2.5f);
    EXPECT_FLOAT_EQ (getParameter (loaded, "bypass"), 1.0f);
    EXPECT_FLOAT_EQ (getParameter (loaded, "f1"), 4800.0f);

    // The file is the very blob a host would store.
    DeEsserProcessor host;
    juce::MemoryBlock stored;
    ASSERT_TRUE (juce::File (state).loadFileAsData (stored));
    // The raw bytes go straight into a second processor, with none of the renderer's option
    // handling in between. It shows -9.5, not -3, so the override above changed the loaded
    // processor and not the file.
    host.setStateInformation (stored.getData(), (int) stored.getSize());
    EXPECT_FLOAT_EQ (getParameter (host, "thr"), -9.5f);
}

// One input depth, output type and --bits choice, with the sample format that must come out. For
// "32f" that is 32 bits with expectFloat set; the integer depths leave it false.
struct BitDepthCase
{
    const char* inputName;
    int inputBits;
    const char* outputName;
    const char* bitsOption;   // nullptr: keep the input's
    int expectedBits;
    bool expectFloat;
};

class RendererBitDepths : public RendererFiles, public ::testing::WithParamInterface<BitDepthCase> {};

TEST_P (RendererBitDepths, WritesTheAskedSampleFormat)
{
    const auto c = GetParam();
    const auto input = speech (1, 12000);
    writeAudio (file (c.inputName), input, c.inputBits);

    juce::StringArray args { file (c.inputName).getFullPathName(), "-o", file (c.outputName).getFullPathName() };
    // Without the option the renderer picks the depth itself, and this is how the rows with
    // nullptr test that the input's depth is kept.
    if (c.bitsOption != nullptr)
        args.addArray (juce::StringArray { "--bits", c.bitsOption });
    ASSERT_FALSE (render::run (options (args)).occurred());

    const auto rendered = readAudio (file (c.outputName));
    EXPECT_EQ (rendered.bits, c.expectedBits);
    EXPECT_EQ (rendered.isFloat, c.expectFloat);
    EXPECT_EQ (rendered.audio.getNumChannels(), 1);
    EXPECT_EQ (rendered.sampleRate, rate);

    // Close to the float render, within the quantisation of the written depth.
    const auto floatRender = file ("reference.wav");
    ASSERT_FALSE (render::run (options ({ file (c.inputName).getFullPathName(), "-o", floatRender.getFullPathName(), "--bits", "32f" })).occurred());
    // One full step of the written integer depth: for 16 bits 1 / 2^15, about 3.1e-5, and for 24
    // bits 1 / 2^23, about 1.2e-7. Both files are rendered from the same input, so only the stored
    // depth can separate them.
    const float step = c.expectFloat ? 1.0e-7f : 1.0f / (float) (1 << (c.expectedBits - 1));
    EXPECT_LE (maxDifference (rendered.audio, readAudio (floatRender).audio), step);
}

// Covers narrowing, widening and keeping the depth, within one file type and across two. A FLAC
// row never expects float, since that type stores only integers.
INSTANTIATE_TEST_SUITE_P (Formats, RendererBitDepths,
                          ::testing::Values (BitDepthCase { "in.wav", 24, "out.wav", "16", 16, false },
                                             BitDepthCase { "in.wav", 16, "out.wav", "24", 24, false },
                                             BitDepthCase { "in.wav", 16, "out.wav", "32f", 32, true },
                                             BitDepthCase { "in.wav", 24, "out.wav", nullptr, 24, false },
                                             BitDepthCase { "in.wav", 32, "out.flac", "24", 24, false },
                                             BitDepthCase { "in.flac", 16, "out.flac", nullptr, 16, false },
                                             BitDepthCase { "in.aiff", 24, "out.aiff", nullptr, 24, false },
                                             BitDepthCase { "in.flac", 24, "out.wav", "32f", 32, true }));

// The inputs differ in channel count, mono and stereo, so the checks at the end would also catch
// two outputs written under each other's names.
TEST_F (RendererFiles, BatchWritesEachInputIntoTheFolderUnderItsOwnName)
{
    writeAudio (file ("one.wav"), speech (1, 4800));
    // Needs an explicit depth, because writeAudio defaults to 32 bits and the FLAC writer would
    // then not be created.
    writeAudio (file ("two.flac"), speech (2, 4800), 16);
    file ("rendered").createDirectory();
    file ("plots").createDirectory();

    // The trailing slash marks the path as a folder to write into. Audio outputs keep their
    // input's name and extension, while plots replace the extension with .png.
    const auto outputFolder = file ("rendered").getFullPathName() + "/";
    ASSERT_FALSE (render::run (options ({ file ("one.wav").getFullPathName(), file ("two.flac").getFullPathName(), "-o", outputFolder,
                                          "--plot", file ("plots").getFullPathName() + "/" })).occurred());

    EXPECT_EQ (readAudio (file ("rendered/one.wav")).audio.getNumChannels(), 1);
    EXPECT_EQ (readAudio (file ("rendered/two.flac")).audio.getNumChannels(), 2);
    EXPECT_TRUE (file ("plots/one.png").existsAsFile());
    EXPECT_TRUE (file ("plots/two.png").existsAsFile());
}

TEST_F (RendererFiles, PlotIsAPngInTheEditorPalette)
{
    writeAudio (file ("in.wav"), speech (2));
    ASSERT_FALSE (render::run (options ({ file ("in.wav").getFullPathName(), "-o", file ("out.wav").getFullPathName(),
                                          "--plot", file ("plot.png").getFullPathName() })).occurred());

    const auto image = juce::ImageFileFormat::loadFrom (file ("plot.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_GE (image.getWidth(), 800);

    // Every band's colour and the background appear.
    const juce::Colour wanted[] { tq::kBg, tq::kCyan, tq::kBlue, tq::kAmber };
    // The match is exact on all four ARGB components, so a pixel blended by anti-aliasing does not
    // count and each colour must appear somewhere undiluted. Only even rows are looked at, and the
    // search for a colour ends at its first hit.
    for (auto colour : wanted)
    {
        bool found = false;
        for (int y = 0; y < image.getHeight() && ! found; y += 2)
            for (int x = 0; x < image.getWidth() && ! found; ++x)
                found = image.getPixelAt (x, y).getARGB() == colour.getARGB();
        EXPECT_TRUE (found) << colour.toDisplayString (true);
    }
}

// --- One file on one core or several -----------------------------------------------------

namespace
{
// One file shape for comparing -j 1 with -j 2. A case with extremeSamples needs two channels and
// enough frames to hold the 300-sample bursts, because the test writes into channel 1 and past the
// middle of the file.
struct OverlapCase
{
    const char* what;
    int channels;
    int blockSize;
    int frames;
    bool extremeSamples = false;   // NaN, infinities and bursts near the largest float
};

class RendererOverlap : public RendererFiles, public ::testing::WithParamInterface<OverlapCase>
{
protected:
    template <typename T>
    static bool sameBytes (const std::vector<T>& a, const std::vector<T>& b)
    {
        // Compares bytes, not values: with == a NaN would differ from itself, and 0.0 would equal
        // -0.0. The sizes are compared first so that memcmp never reads beyond the shorter vector.
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (T)) == 0;
    }

    /** Every figure of the two reports but the time taken, NaN equal to NaN. */
    static void expectSameReports (const render::Report& a, const render::Report& b)
    {
        EXPECT_EQ (a.numSamples, b.numSamples);
        EXPECT_EQ (a.nonFiniteInputSamples, b.nonFiniteInputSamples);
        EXPECT_EQ (a.nonFiniteWrittenAsZero, b.nonFiniteWrittenAsZero);
        // sizeof covers the figures only while `bands` keeps its elements inside the object. If it
        // became a vector, this would measure the vector's own handle instead; the same goes for
        // reductionDb below.
        EXPECT_EQ (std::memcmp (a.bands.data(), b.bands.data(), sizeof (a.bands)), 0) << render::formatText (a) << render::formatText (b);
        // Fatal, as the loop indexes both vectors up to the length of the first.
        ASSERT_EQ (a.blocks.size(), b.blocks.size());
        for (size_t i = 0; i < a.blocks.size(); ++i)
        {
            EXPECT_EQ (a.blocks[i].startSample, b.blocks[i].startSample) << "block " << i;
            EXPECT_EQ (std::memcmp (a.blocks[i].reductionDb.data(), b.blocks[i].reductionDb.data(), sizeof (a.blocks[i].reductionDb)), 0) << "block " << i;
        }
        EXPECT_EQ (a.waveform.samplesPerPoint, b.waveform.samplesPerPoint);
        EXPECT_TRUE (sameBytes (a.waveform.inputMin, b.waveform.inputMin) && sameBytes (a.waveform.inputMax, b.waveform.inputMax)
                     && sameBytes (a.waveform.outputMin, b.waveform.outputMin) && sameBytes (a.waveform.outputMax, b.waveform.outputMax));
    }
};
}

// With -j 2 a file is read, de-essed and written by three threads, chunk by chunk (16384
// frames at the default block size); the output, the delta, the plot and every figure of
// the report must be those of -j 1.
TEST_P (RendererOverlap, WritesWhatOneThreadWrites)
{
    const auto c = GetParam();
    auto input = speech (c.channels, c.frames);
    if (c.extremeSamples)
    {
        // 3.0e38 is just under the largest float, about 3.4e38, and the alternating signs put
        // neighbours 6.0e38 apart, which no longer fits. In a file of 40000 frames this burst
        // covers samples 10000 to 10299 of the first channel, and the steady one 20000 to 20299 of
        // the second.
        for (int i = 0; i < 300; ++i)
        {
            input.setSample (0, c.frames / 4 + i, (i % 2 == 0 ? 3.0e38f : -3.0e38f));
            input.setSample (1, c.frames / 2 + i, 1.0e38f);
        }
        // Placed outside both bursts so that neither is overwritten by the other: with 40000
        // frames the NaN falls on sample 13333 and the infinity on sample 8000.
        input.setSample (0, c.frames / 3, std::numeric_limits<float>::quiet_NaN());
        input.setSample (1, c.frames / 5, -std::numeric_limits<float>::infinity());
    }
    // Stored as 32-bit float, and no --bits is given below, so the outputs stay float too. An
    // integer depth would round away small differences between the two runs and could not hold NaN
    // or infinity.
    writeAudio (file ("in.wav"), input);

    std::map<juce::String, render::Report> reports;
    // The job count goes into every file name, as in out1.wav and out2.wav, so the second run
    // meets no existing file and both sets remain for the comparison.
    for (const juce::String jobs : { "1", "2" })
    {
        render::Callbacks callbacks;
        callbacks.fileDone = [&reports, jobs] (const render::Report& r) { reports[jobs] = r; };
        ASSERT_FALSE (render::run (options ({ file ("in.wav").getFullPathName(), "-o", file ("out" + jobs + ".wav").getFullPathName(),
                                              "--delta", file ("delta" + jobs + ".wav").getFullPathName(),
                                              "--plot", file ("plot" + jobs + ".png").getFullPathName(),
                                              "--block", juce::String (c.blockSize), "-j", jobs }),
                                   callbacks).occurred());
    }

    // Sample for sample, bit for bit: a float WAV's header has a time stamp (its PEAK chunk).
    for (const juce::String name : { "out", "delta" })
    {
        const auto one = readAudio (file (name + "1.wav")).audio, two = readAudio (file (name + "2.wav")).audio;
        // The sizes must be settled before the memcmp below, which reads c.frames floats from each
        // channel of both buffers.
        ASSERT_EQ (one.getNumChannels(), c.channels) << name;
        ASSERT_EQ (one.getNumSamples(), c.frames) << name;
        ASSERT_EQ (two.getNumChannels(), c.channels) << name;
        ASSERT_EQ (two.getNumSamples(), c.frames) << name;
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (std::memcmp (one.getReadPointer (ch), two.getReadPointer (ch), sizeof (float) * (size_t) c.frames), 0) << name << " channel " << ch;
    }
    juce::MemoryBlock plotOne, plotTwo;
    ASSERT_TRUE (file ("plot1.png").loadFileAsData (plotOne) && file ("plot2.png").loadFileAsData (plotTwo));
    EXPECT_TRUE (plotOne == plotTwo);

    // Checked first because operator[] on the map would quietly create an empty report for a run
    // that never called fileDone, and two empty ones could look alike.
    ASSERT_EQ (reports.size(), 2u);
    expectSameReports (reports["1"], reports["2"]);
    EXPECT_EQ (reports["1"].numSamples, c.frames);
    // An equality of two truth values, so it works both ways: the extreme case must count some
    // non-finite samples, and the ordinary cases must count none.
    EXPECT_EQ (reports["1"].nonFiniteInputSamples > 0, c.extremeSamples);
    // Long enough to reach the "s" bursts: the comparison is not of two untouched copies.
    EXPECT_TRUE (c.frames < 10000 || reports["1"].bands[0].maxReductionDb > 1.0f) << render::formatText (reports["1"]);
}

// The sizes are chosen around the chunk. 3 * 16384 + 5000 is 54152 frames, three full chunks and a
// part. With blocks of 333, a chunk of 49 blocks is 16317 frames, and 40000 frames make 120 full
// blocks and a last one of 40. A block of 65536 exceeds the usual chunk, and 70000 frames leave
// 4464 for the second block.
INSTANTIATE_TEST_SUITE_P (
    Cases, RendererOverlap,
    ::testing::Values (OverlapCase { "SeveralChunksAndAPartOne", 2, 512, 3 * 16384 + 5000 },
                       OverlapCase { "BlockNotDividingTheChunk", 2, 333, 40000 },   // chunks of 49 blocks, a short last block
                       OverlapCase { "FewerFramesThanABlock", 2, 512, 100 },
                       OverlapCase { "SingleSampleBlocks", 2, 1, 20000 },
                       OverlapCase { "OneBlockPerChunk", 2, 65536, 70000 },
                       OverlapCase { "ExtremeSamples", 2, 512, 40000, true },
                       OverlapCase { "Mono", 1, 512, 40000 }),
    [] (const auto& test) { return std::string (test.param.what); });

// --- The program itself: exit statuses, messages and what is left on disk ---------------

namespace
{
// One refused run and how it must end. Status 2 goes with a command line that is wrong in itself,
// such as an unknown option or a missing output; status 1 with what turns up in files, folders and
// pipes, such as an absent input or an existing output.
struct BadRun
{
    const char* what;
    juce::StringArray args;   // "IN", "OUT" and "DIR" stand for files in the scratch folder
    int exitStatus;
    const char* messagePart;
    const char* shellLine = nullptr;   // instead of `args`: a bash line run by runShell
};

class RendererRefuses : public RendererFiles, public ::testing::WithParamInterface<BadRun>
{
protected:
    // Lays out every file that the table of runs refers to. The scratch folder has to exist first,
    // and in.wav and whole.flac must be written before their cut copies are made.
    void SetUp() override
    {
        RendererFiles::SetUp();
        writeAudio (file ("in.wav"), speech (2, 4800), 24);
        writeAudio (file ("three.wav"), juce::AudioBuffer<float> (3, 4800), 16);
        file ("notes.wav").replaceWithText ("these are not samples");
        // Recognisable text instead of audio, so that a run which replaced or truncated it would
        // show up in the snapshot.
        file ("existing.wav").replaceWithText ("keep me");
        file ("plain-file").replaceWithText ("not a folder");
        file ("bad.state").replaceWithText ("not a state");
        // link.wav points at in.wav, giving the input a second name that a plain comparison of
        // paths would not recognise.
        ASSERT_TRUE (file ("in.wav").createSymbolicLink (file ("link.wav"), false));

        // Longer than a pipe's buffer, so a reader that stops early is noticed.
        writeAudio (file ("long.wav"), speech (2, 96000), 16);
        // A rate that Opus does not store, for the run that must be refused because of it.
        writeAudio (file ("mono-44k.wav"), speech (1, 4410), 16, 44100.0);

        // A header promising more than the file holds, and a FLAC stream cut mid-frame.
        const auto cutCopy = [this] (const juce::String& from, const juce::String& to, size_t bytes)
        {
            juce::MemoryBlock data;
            ASSERT_TRUE (file (from).loadFileAsData (data));
            data.setSize (bytes);
            ASSERT_TRUE (file (to).replaceWithData (data.getData(), data.getSize()));
        };
        writeAudio (file ("whole.flac"), speech (2, 48000), 16);
        // in.wav holds 4800 frames of 6 bytes, 28800 bytes of samples, so at 3000 bytes fewer than
        // 500 frames remain while the header still announces them all. The two cut files lead to
        // different messages: "is cut short" for this one, "ends early" for the FLAC stream.
        cutCopy ("in.wav", "cut.wav", 3000);
        cutCopy ("whole.flac", "cut.flac", (size_t) file ("whole.flac").getSize() / 2);
    }

    // DIR is the one token replaced. These arguments go to the program without a shell, so a
    // folder name with spaces needs no quoting.
    juce::StringArray expand (const juce::StringArray& args) const
    {
        juce::StringArray result;
        for (auto a : args)
            result.add (a.replace ("DIR", folder.getFile().getFullPathName()));
        return result;
    }

    /** Every file in the scratch folder, hidden ones included, with its contents. */
    std::map<juce::String, juce::MemoryBlock> snapshot() const
    {
        // Folders are entered too, with empty contents, so a new folder counts as a change. A link
        // is read through to its target, which means that damage to in.wav would appear under
        // link.wav as well.
        std::map<juce::String, juce::MemoryBlock> files;
        for (const auto& f : folder.getFile().findChildFiles (juce::File::findFilesAndDirectories, true))
        {
            juce::MemoryBlock data;
            if (f.existsAsFile())
                f.loadFileAsData (data);
            files[f.getFullPathName()] = data;
        }
        return files;
    }
};
}

// Takes a snapshot of the folder, runs the program, and requires the expected status and message
// together with an identical folder afterwards. Hidden files are part of the snapshot, so a
// forgotten temporary file fails the test as well.
TEST_P (RendererRefuses, WithAClearMessageAndNothingWritten)
{
    const auto c = GetParam();
    const auto before = snapshot();

    juce::String output;
    int exitStatus = -1;
    // Pipes, redirections and limits need bash; the other runs start the program directly, and
    // their arguments reach it exactly as listed.
    if (c.shellLine != nullptr)
    {
        exitStatus = runShell (c.shellLine, output);
    }
    else
    {
        juce::StringArray command { ZIROVOVED_RENDERER_PATH };
        command.addArray (expand (c.args));

        juce::ChildProcess process;
        ASSERT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        // Drained before the wait, since a child blocked on a full pipe would never exit.
        output = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (60000));
        exitStatus = (int) process.getExitCode();
    }

    EXPECT_EQ (exitStatus, c.exitStatus) << output;
    const auto expected = juce::String (c.messagePart).replace ("DIR", folder.getFile().getFullPathName());
    EXPECT_TRUE (output.contains (expected)) << "expected \"" << expected << "\" in: " << output;
    // The message must be the first thing printed, so no progress line or report may come before a
    // refusal.
    EXPECT_TRUE (output.startsWith ("zirovoved: ")) << output;

    const auto after = snapshot();
    // Equal counts, together with every old path still present and unchanged, rule out an added
    // file, a removed one and a rewritten one.
    EXPECT_EQ (after.size(), before.size()) << "a file was left behind";
    for (const auto& [path, data] : before)
        EXPECT_TRUE (after.count (path) == 1 && after.at (path) == data) << path << " changed";
}

// The two OutputIsInput rows pass --force, so it is the identity of the files that stops them and
// not the existing output. In OutputPipeClosesEarly head succeeds, and pipefail hands on the
// renderer's own 1; death by SIGPIPE would give 128 + 13 = 141 and no message. In FileSizeLimit,
// bash counts in units of 1024 bytes, so 64 allows 65536 bytes, far below the 384000 bytes of
// samples in long.wav.
INSTANTIATE_TEST_SUITE_P (
    BadRuns, RendererRefuses,
    ::testing::Values (
        BadRun { "MissingInput", { "DIR/absent.wav", "-o", "DIR/out.wav" }, 1, "absent.wav: no such file" },
        BadRun { "NotAudio", { "DIR/notes.wav", "-o", "DIR/out.wav" }, 1, "notes.wav: not a readable audio file" },
        BadRun { "ThreeChannels", { "DIR/three.wav", "-o", "DIR/out.wav" }, 1, "three.wav: has 3 channels" },
        BadRun { "UnknownParameter", { "DIR/in.wav", "-o", "DIR/out.wav", "--f4", "5000" }, 2, "unknown option '--f4'" },
        BadRun { "OutOfRange", { "DIR/in.wav", "-o", "DIR/out.wav", "--a2", "12.5" }, 2, "a2 goes from 0 to 12 dB" },
        BadRun { "OutputIsInput", { "DIR/in.wav", "-o", "DIR/./in.wav", "--force" }, 1, "is the input file" },
        BadRun { "OutputIsInputThroughLink", { "DIR/in.wav", "-o", "DIR/link.wav", "--force" }, 1, "is the input file" },
        BadRun { "OutputFolderMissing", { "DIR/in.wav", "-o", "DIR/nowhere/out.wav" }, 1, "nowhere does not exist" },
        BadRun { "OutputFolderIsAFile", { "DIR/in.wav", "-o", "DIR/plain-file/out.wav" }, 1, "plain-file is not a folder" },
        BadRun { "OutputExists", { "DIR/in.wav", "-o", "DIR/existing.wav" }, 1, "existing.wav already exists; add --force" },
        BadRun { "DeltaExists", { "DIR/in.wav", "-o", "DIR/out.wav", "--delta", "DIR/existing.wav" }, 1, "existing.wav already exists" },
        BadRun { "FlacCannotFloat", { "DIR/in.wav", "-o", "DIR/out.flac", "--bits", "32f" }, 2, "cannot store 32-bit float" },
        BadRun { "RefusedState", { "DIR/in.wav", "-o", "DIR/out.wav", "--state", "DIR/bad.state" }, 1, "bad.state is not a ZI RoVoved state" },
        BadRun { "NoOutput", { "DIR/in.wav" }, 2, "no output given" },
        BadRun { "SeveralInputsIntoAFile", { "DIR/in.wav", "DIR/in.wav", "-o", "DIR/out.wav" }, 2, "need an output folder" },
        BadRun { "EndlessState", { "DIR/in.wav", "-o", "DIR/out.wav", "--state", "/dev/zero" }, 1, "/dev/zero is not a ZI RoVoved state: it holds more than 64 KiB" },
        BadRun { "HeaderPromisesMore", { "DIR/cut.wav", "-o", "DIR/out.wav" }, 1, "cut.wav: is cut short" },
        BadRun { "FlacCutMidStream", { "DIR/cut.flac", "-o", "DIR/out.wav" }, 1, "cut.flac: ends early: " },
        BadRun { "UnknownExtension", { "DIR/in.wav", "-o", "DIR/out.xyz" }, 2, "out.xyz: unknown file type; use an extension of wav, w64" },
        BadRun { "UnknownFormatName", { "DIR/in.wav", "-o", "DIR/out.wav", "--format", "mp4" }, 2, "--format takes wav, w64, rf64" },
        BadRun { "LossyHasNoBitDepth", { "DIR/in.wav", "-o", "DIR/out.mp3", "--bits", "24" }, 2, "MP3 has no bit depth" },
        BadRun { "OpusRate", { "DIR/mono-44k.wav", "-o", "DIR/out.opus" }, 1, "Opus stores only 8000, 12000, 16000, 24000, 48000 Hz, not the input's 44100 Hz" },
        BadRun { "PipeOfAnUnstreamableType", { "DIR/in.wav", "-o", "-", "--format", "caf" }, 2, "CAF cannot be written to a pipe" },
        BadRun { "StandardInputTwice", { "-", "-", "-o", "DIR/" }, 2, "standard input ('-') can only be the one input" },
        BadRun { "DeltaToStandardOutput", { "DIR/in.wav", "-o", "DIR/out.wav", "--delta", "-" }, 2, "only the output (-o -) can go to standard output" },
        BadRun { "InputPipeClosesEarly", {}, 1, "standard input: ends early: ", "head -c 3000 DIR/long.wav | R - -o DIR/out.wav" },
        BadRun { "NotAudioOnStandardInput", {}, 1, "standard input: not a readable audio file", "R - -o DIR/out.wav < DIR/notes.wav" },
        BadRun { "OutputPipeClosesEarly", {}, 1, "cannot write standard output: Broken pipe", "R DIR/long.wav -o - | head -c 100 > /dev/null" },
        BadRun { "FileSizeLimit", {}, 1, "DIR/out.wav: File too large", "ulimit -f 64; R DIR/long.wav -o DIR/out.wav" }),
    [] (const auto& test) { return std::string (test.param.what); });

// --- The argument parser ---------------------------------------------------------------

struct ParserCase
{
    // A command line without the program's name, and a part of the message expected for it.
    juce::StringArray args;
    const char* error;   // empty: accepted
};

class ArgumentParser : public ::testing::TestWithParam<ParserCase> {};

// Works on strings alone: the accepted lines name files that nobody has created, so existence is
// not the parser's concern.
TEST_P (ArgumentParser, AcceptsOrExplains)
{
    const auto c = GetParam();
    const auto parsed = render::parseArguments (c.args);
    if (juce::String (c.error).isEmpty())
        EXPECT_TRUE (parsed.ok()) << parsed.error;
    else
        EXPECT_TRUE (parsed.error.contains (c.error)) << "got: " << parsed.error;
}

// Ranges are tried at their edges: -24 passes for thr and -24.1 does not, 65536 passes for --block
// and 65537 does not. A message repeats the spelling that was typed, -j or --jobs. --help is
// accepted even beside a value out of range. The line where "1" becomes a second input passes with
// a file as output, so the rule that several inputs need a folder is applied after parsing.
INSTANTIATE_TEST_SUITE_P (
    Table, ArgumentParser,
    ::testing::Values (
        ParserCase { { "in.wav", "-o", "out.wav" }, "" },
        ParserCase { { "in.wav", "--output=out.wav", "--thr=-24", "--q", "4" }, "" },
        ParserCase { { "in.wav", "-o", "out.wav", "--thr", "-24.1" }, "thr goes from -24 to 0 dB" },
        ParserCase { { "in.wav", "-o", "out.wav", "--q", "0.49" }, "q goes from 0.5 to 4" },
        ParserCase { { "in.wav", "-o", "out.wav", "--f1", "16001" }, "f1 goes from 2000 to 16000 Hz" },
        ParserCase { { "in.wav", "-o", "out.wav", "--f1", "4k" }, "--f1 needs a number, not '4k'" },
        ParserCase { { "in.wav", "-o", "out.wav", "--a3", "nan" }, "--a3 needs a number" },
        ParserCase { { "in.wav", "-o", "out.wav", "--block", "0" }, "--block needs a whole number from 1 to 65536" },
        ParserCase { { "in.wav", "-o", "out.wav", "--block", "65537" }, "--block needs a whole number" },
        ParserCase { { "in.wav", "-o", "out.wav", "--block", "2.5" }, "--block needs a whole number" },
        ParserCase { { "in.wav", "-o", "out.wav", "--block", "65536" }, "" },
        ParserCase { { "in.wav", "-o", "out.wav", "--bits", "32" }, "--bits takes 16, 24 or 32f" },
        ParserCase { { "in.wav", "-o", "out.wav", "--bypass=maybe" }, "--bypass takes on or off" },
        ParserCase { { "in.wav", "-o", "out.wav", "--json=yes" }, "--json takes no value" },
        ParserCase { { "in.wav", "-o" }, "-o needs a value" },
        ParserCase { { "in.wav", "-o", "out.wav", "--bogus" }, "unknown option '--bogus'" },
        ParserCase { { "in.wav", "-o", "out.wav", "--bypass", "1" }, "" },   // "1" is a second input here
        ParserCase { {}, "no input file given" },
        ParserCase { { "in.wav" }, "no output given" },
        ParserCase { { "--thr", "-6", "--save-state", "p.state" }, "" },
        ParserCase { { "--help", "--thr", "99" }, "" },
        ParserCase { { "a.wav", "b.wav", "-o", "out/", "-j", "0" }, "-j needs a whole number from 1 to 256, not '0'" },
        ParserCase { { "a.wav", "b.wav", "-o", "out/", "--jobs=257" }, "--jobs needs a whole number from 1 to 256" },
        ParserCase { { "a.wav", "b.wav", "-o", "out/", "-j4" }, "" },
        ParserCase { { "in.wav", "-o", "out.ogg", "--quality", "1.5" }, "--quality needs a number from 0 to 1, not '1.5'" },
        ParserCase { { "in.wav", "-o", "out", "--format", "m4a" }, "--format takes wav, w64, rf64, aiff, caf, flac, ogg, opus, mp3, not 'm4a'" },
        ParserCase { { "-", "-o", "-", "--format", "OPUS", "--quality=0" }, "" }));

// Looks at the parsed values themselves, where the table above only tells accepted from refused.
// The first line mixes "--thr -20" with "--thr=-18" and uses "--" to let a name starting with a
// dash through as an input.
TEST (ArgumentParserFields, CarryWhatWasAsked)
{
    const auto parsed = render::parseArguments ({ "a.wav", "-o", "out/", "--thr", "-20", "--thr=-18", "--bypass=off", "--block", "64",
                                                  "--bits", "24", "--delta", "d.wav", "--plot", "p.png", "--json", "--force", "--", "-b.wav" });
    ASSERT_TRUE (parsed.ok()) << parsed.error;
    const auto& o = parsed.options;
    EXPECT_EQ (o.inputs, juce::StringArray ({ "a.wav", "-b.wav" }));
    EXPECT_EQ (o.output, "out/");
    // Both thr values are kept in the order given, followed by bypass: -20, -18, then 0 for off.
    // Options such as --block and --bits are not parameters and have fields of their own.
    ASSERT_EQ (o.parameters.size(), 3u);
    EXPECT_EQ (o.parameters[1].id, "thr");
    EXPECT_EQ (o.parameters[1].value, -18.0f);
    EXPECT_EQ (o.parameters[2].id, "bypass");
    EXPECT_EQ (o.parameters[2].value, 0.0f);
    EXPECT_EQ (o.blockSize, 64);
    EXPECT_EQ (o.bits, render::BitDepth::int24);
    EXPECT_EQ (o.deltaPath, "d.wav");
    EXPECT_EQ (o.plotPath, "p.png");
    EXPECT_TRUE (o.json && o.force);
    // 0 stands for "not given". It cannot be confused with a request, because the parser refuses
    // -j 0.
    EXPECT_EQ (o.jobs, 0);
    EXPECT_FALSE (o.quality.has_value());

    const auto streamed = render::parseArguments ({ "-", "-o", "-", "--format", "FLAC", "-j", "3", "--quality", "0.25" });
    ASSERT_TRUE (streamed.ok()) << streamed.error;
    EXPECT_EQ (streamed.options.inputs, juce::StringArray ({ "-" }));
    EXPECT_EQ (streamed.options.output, "-");
    // Typed as FLAC: names of formats are accepted in any case and stored in lower case.
    EXPECT_EQ (streamed.options.format, "flac");
    EXPECT_EQ (streamed.options.jobs, 3);
    EXPECT_EQ (streamed.options.quality, 0.25);

    // Both actions are recognised without an output, and --version also beside a stray input,
    // although an ordinary run would be refused for lacking -o.
    EXPECT_EQ (render::parseArguments ({ "x", "--version" }).action, render::ParsedArguments::Action::version);
    EXPECT_EQ (render::parseArguments ({ "-h" }).action, render::ParsedArguments::Action::help);
}

// A file name can be any bytes. Malformed and overlong UTF-8 once overran JUCE's C-string
// conversion (seen under AddressSanitizer); each argument must come through as one string,
// and valid UTF-8 unchanged.
TEST (CommandLineArguments, AnyBytesBecomeOneStringEach)
{
    const char* argv[] = { "zirovoved", "\xc0\x80\xc0\x80\xc0\x80\xc0\x80", "\xe0\x81\x81\xe0\x81\x81\xe0\x81\x81\xe0\x81\x81",
                           "\xf0[\xf0[\xf0[x", "\xff\xfe", "caf\xc3\xa9.wav", "-o" };
    // The 7 counts the program's name, which is dropped, so each argument moves down by one:
    // argv[5] becomes args[4].
    const auto args = render::argumentsFromCommandLine (7, argv);

    // For the malformed names only the count is checked: six arguments in, six strings out, none
    // lost, split or merged. Their text is left open, while the valid name and the option after it
    // must arrive unchanged.
    ASSERT_EQ (args.size(), 6);
    EXPECT_EQ (args[4], juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9.wav")));
    EXPECT_EQ (args[5], "-o");
}
