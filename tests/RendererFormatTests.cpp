// The renderer's file types, pipes and parallel batches, checked through the built
// program and ffmpeg as an independent reader of what it wrote.

#include "RendererFixture.h"

#include <sndfile.h>

namespace
{
/** What ffmpeg finds in an audio file: its rate and channels, and every sample decoded. */
struct Probed
{
    int sampleRate = 0, channels = 0;
    juce::MemoryBlock samples;   // 32-bit float, interleaved

    juce::int64 frames() const { return channels > 0 ? (juce::int64) samples.getSize() / (4 * channels) : 0; }
};

class RendererStreams : public RendererFiles
{
protected:
    Probed probe (const juce::File& audio) const
    {
        Probed result;
        juce::String output;
        const auto name = audio.getFullPathName();
        if (runShell ("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels -of csv=p=0 '" + name + "'", output) != 0)
            return result;

        const auto fields = juce::StringArray::fromTokens (output.trim(), ",", "");
        result.sampleRate = fields[0].getIntValue();
        result.channels = fields[1].getIntValue();

        const auto raw = file ("probe.f32");
        runShell ("ffmpeg -v error -y -i '" + name + "' -f f32le -acodec pcm_f32le '" + raw.getFullPathName() + "'", output);
        raw.loadFileAsData (result.samples);
        raw.deleteFile();
        return result;
    }

    juce::String tagOf (const juce::File& audio, const juce::String& tag) const
    {
        juce::String output;
        runShell ("ffprobe -v error -show_entries format_tags=" + tag + ":stream_tags=" + tag + " -of csv=p=0 '"
                      + audio.getFullPathName() + "'", output);
        return output.removeCharacters (",\n").trim();
    }

    /** A WAV file with a title and an artist, written by libsndfile itself. */
    void writeTagged (const juce::File& target, int numChannels)
    {
        writeAudio (target, speech (numChannels), 16);
        SF_INFO info {};
        SNDFILE* handle = sf_open (target.getFullPathName().toRawUTF8(), SFM_RDWR, &info);
        ASSERT_NE (handle, nullptr);
        sf_set_string (handle, SF_STR_TITLE, "Sibilant Song");
        sf_set_string (handle, SF_STR_ARTIST, "Talquist");
        sf_close (handle);
    }
};

struct FormatCase
{
    const char* extension;
    int channels;
    bool lossless;
    bool keepsTitle;   // libsndfile has no place for text in Wave64
};

class RendererFormats : public RendererStreams, public ::testing::WithParamInterface<FormatCase> {};
}

// Each type is written, read back by ffmpeg with the same rate, channels and length, then
// read by the renderer itself as an input.
TEST_P (RendererFormats, RoundTripThroughAnIndependentReader)
{
    const auto c = GetParam();
    writeTagged (file ("in.wav"), c.channels);
    const auto written = file (juce::String ("out.") + c.extension);

    ASSERT_FALSE (render::run (options ({ file ("in.wav").getFullPathName(), "-o", written.getFullPathName() })).occurred());

    const auto source = probe (file ("in.wav"));
    const auto result = probe (written);
    EXPECT_EQ (result.sampleRate, (int) rate);
    EXPECT_EQ (result.channels, c.channels);
    // Lossy encoders pad to whole frames and may trim the priming; a few milliseconds at most.
    EXPECT_NEAR ((double) result.frames(), (double) source.frames(), c.lossless ? 0.0 : 0.02 * rate);
    if (c.keepsTitle)
    {
        EXPECT_EQ (tagOf (written, "title"), "Sibilant Song");
    }

    if (c.lossless)
    {
        // Samples too: the same as the WAV render, within 16-bit rounding.
        ASSERT_FALSE (render::run (options ({ file ("in.wav").getFullPathName(), "-o", file ("reference.wav").getFullPathName() })).occurred());
        const auto reference = probe (file ("reference.wav"));
        ASSERT_EQ (reference.samples.getSize(), result.samples.getSize());
        const auto* a = static_cast<const float*> (reference.samples.getData());
        const auto* b = static_cast<const float*> (result.samples.getData());
        float worst = 0.0f;
        for (size_t i = 0; i < reference.samples.getSize() / 4; ++i)
            worst = std::max (worst, std::abs (a[i] - b[i]));
        EXPECT_LE (worst, 1.0f / 32768.0f);
    }

    const auto again = file ("again.wav");
    ASSERT_FALSE (render::run (options ({ written.getFullPathName(), "-o", again.getFullPathName() })).occurred());
    const auto reread = probe (again);
    EXPECT_EQ (reread.channels, c.channels);
    EXPECT_NEAR ((double) reread.frames(), (double) result.frames(), c.lossless ? 0.0 : 0.02 * rate);
}

INSTANTIATE_TEST_SUITE_P (Types, RendererFormats,
                          ::testing::Values (FormatCase { "wav", 2, true, true }, FormatCase { "w64", 2, true, false },
                                             FormatCase { "rf64", 1, true, true }, FormatCase { "aiff", 2, true, true },
                                             FormatCase { "caf", 1, true, true }, FormatCase { "flac", 2, true, true },
                                             FormatCase { "ogg", 2, false, true }, FormatCase { "opus", 1, false, true },
                                             FormatCase { "mp3", 2, false, true }),
                          [] (const auto& test) { return std::string (test.param.extension); });

TEST_F (RendererStreams, APipeGivesTheSamplesOfTheFileModeAndTheReportGoesToStandardError)
{
    writeAudio (file ("in.wav"), speech (2), 24);
    juce::String output;

    for (const juce::String type : { "wav", "flac", "ogg" })
    {
        ASSERT_EQ (runShell ("R DIR/in.wav -o DIR/file." + type, output), 0) << output;
        ASSERT_EQ (runShell ("cat DIR/in.wav | R - -o - --format " + type + " > DIR/piped." + type + " 2> DIR/report.txt", output), 0) << output;

        const auto piped = probe (file ("piped." + type));
        EXPECT_GT (piped.frames(), 0) << type;
        EXPECT_EQ (piped.samples, probe (file ("file." + type)).samples) << type;
        const auto report = file ("report.txt").loadFileAsString();
        EXPECT_TRUE (report.startsWith ("standard input -> standard output")) << report;
    }

    // What the renderer streams out, it streams in again (a header of unknown length).
    ASSERT_EQ (runShell ("R DIR/in.wav -o - | R - -o - --bypass | R - -o DIR/twice.wav --bypass", output), 0) << output;
    EXPECT_EQ (probe (file ("twice.wav")).samples, probe (file ("file.wav")).samples);
}

// With more than one job each file is also read, processed and written in overlap, chunk
// by chunk (16384 frames at the default block size): the longer files take that path over
// several chunks, one of them ending exactly on a chunk's end.
TEST_F (RendererStreams, ParallelBatchWritesTheSameFilesAsOneAtATime)
{
    const juce::StringArray names { "a.wav", "b.flac", "c.ogg", "d.wav", "e.aiff", "f.wav", "g.flac" };
    const int lengths[] { 12000, 13000, 14000, 15000, 16000, 3 * 16384 + 5000, 2 * 16384 };
    juce::StringArray inputs;
    for (int i = 0; i < names.size(); ++i)
    {
        const auto source = file ("source" + juce::String (i) + ".wav");
        writeAudio (source, speech (1 + i % 2, lengths[i]), 16);
        ASSERT_FALSE (render::run (options ({ source.getFullPathName(), "-o", file (names[i]).getFullPathName(), "--bypass" })).occurred());
        inputs.add (file (names[i]).getFullPathName());
    }

    for (const auto* jobs : { "1", "3" })
    {
        auto args = inputs;
        args.addArray (juce::StringArray { "-o", file (juce::String ("j") + jobs).getFullPathName() + "/", "-j", jobs });
        file (juce::String ("j") + jobs).createDirectory();

        std::vector<juce::String> order;
        render::Callbacks callbacks;
        callbacks.fileDone = [&order] (const render::Report& r) { order.push_back (r.input.getFileName()); };
        ASSERT_FALSE (render::run (options (args), callbacks).occurred());
        EXPECT_EQ (order, std::vector<juce::String> (names.begin(), names.end())) << "reports come in input order";
    }

    // Decoded, since an Ogg stream's serial number is random.
    for (const auto& name : names)
    {
        const auto one = probe (file ("j1/" + name));
        EXPECT_GT (one.frames(), 0) << name;
        EXPECT_EQ (one.samples, probe (file ("j3/" + name)).samples) << name;
    }
}

TEST_F (RendererStreams, AFileFailingInABatchLeavesTheOthersWhole)
{
    writeAudio (file ("one.wav"), speech (2, 24000), 16);
    writeAudio (file ("whole.flac"), speech (2, 48000), 16);
    writeAudio (file ("three.wav"), speech (1, 24000), 16);
    juce::MemoryBlock flac;
    ASSERT_TRUE (file ("whole.flac").loadFileAsData (flac));
    flac.setSize (flac.getSize() / 2);
    ASSERT_TRUE (file ("two.flac").replaceWithData (flac.getData(), flac.getSize()));
    file ("out").createDirectory();
    file ("alone").createDirectory();

    std::vector<juce::String> done, failed;
    render::Callbacks callbacks;
    callbacks.fileDone = [&done] (const render::Report& r) { done.push_back (r.input.getFileName()); };
    callbacks.fileFailed = [&failed] (const render::Problem& p) { failed.push_back (p.message); };

    const auto problem = render::run (options ({ file ("one.wav").getFullPathName(), file ("two.flac").getFullPathName(),
                                                 file ("three.wav").getFullPathName(), "-o", file ("out").getFullPathName() + "/", "-j", "2" }),
                                      callbacks);
    EXPECT_EQ (problem.exitStatus, render::exitFailure);
    EXPECT_EQ (problem.message, "1 of 3 files failed");
    EXPECT_EQ (done, (std::vector<juce::String> { "one.wav", "three.wav" }));
    ASSERT_EQ (failed.size(), 1u);
    EXPECT_TRUE (failed[0].contains ("two.flac: ends early")) << failed[0];

    // Only the two good outputs, and each the same as rendered alone.
    EXPECT_EQ (file ("out").findChildFiles (juce::File::findFilesAndDirectories, false).size(), 2);
    for (const auto* name : { "one.wav", "three.wav" })
    {
        ASSERT_FALSE (render::run (options ({ file (name).getFullPathName(), "-o", file ("alone").getFullPathName() + "/" })).occurred());
        juce::MemoryBlock inBatch, alone;
        ASSERT_TRUE (file (juce::String ("out/") + name).loadFileAsData (inBatch));
        ASSERT_TRUE (file (juce::String ("alone/") + name).loadFileAsData (alone));
        EXPECT_TRUE (inBatch == alone) << name;
    }
}
