// The built program either delivers all the audio or fails with a message and a non-zero
// exit: tagged and placeholder-header pipes, encoders hitting a file-size limit or a full
// disk, outputs that are not files, interrupts, states from pipes, batches with inputs that
// cannot be opened. Each case runs through bash; sox, ffmpeg and Python's wave read what
// it wrote, and no case may leave a temporary file behind.

#include "RendererFixture.h"

#include <csignal>

namespace
{
constexpr juce::int64 inputFrames = 96000;   // in.wav and in2.wav: 2 s of stereo at 48 kHz

struct DeliveryCase
{
    const char* what;
    const char* shellLine;      // R: the built renderer; DIR: the scratch folder
    int exitStatus;
    const char* messageParts;   // each of these ("|"-separated) appears in the output
    const char* result;         // the file that must hold all the audio; "" when none
    bool lossy = false;         // encoders' padding may add some milliseconds (MP3 twice, without its gapless header)
    const char* absent = "";    // a file the run must not have written
};

void PrintTo (const DeliveryCase& c, std::ostream* out) { *out << c.what; }

class RendererDelivers : public RendererFiles, public ::testing::WithParamInterface<DeliveryCase>
{
protected:
    void SetUp() override
    {
        RendererFiles::SetUp();
        writeAudio (file ("in.wav"), speech (2, (int) inputFrames), 16);
        writeAudio (file ("in2.wav"), speech (2, (int) inputFrames), 24);
        writeAudio (file ("long.wav"), speech (2, 4 * (int) inputFrames), 16);

        // An input of more channels than the renderer takes, and one cut short.
        writeAudio (file ("eight.wav"), juce::AudioBuffer<float> (8, 4800), 16);
        writeAudio (file ("whole.wav"), speech (2, 4800), 16);
        juce::MemoryBlock whole;
        ASSERT_TRUE (file ("whole.wav").loadFileAsData (whole));
        ASSERT_TRUE (file ("cut.wav").replaceWithData (whole.getData(), whole.getSize() / 2));

        ASSERT_FALSE (render::run (options ({ "--save-state", file ("voice.state").getFullPathName(), "--thr", "-9.5", "--bypass" })).occurred());
        file ("batch").createDirectory();
    }

    /** Frames a reader finds when it reads the file to its end; -1 when it cannot read it. */
    juce::int64 framesBy (const juce::String& reader, const juce::File& audio) const
    {
        const auto name = "'" + audio.getFullPathName() + "'";
        juce::String line;
        if (reader == "ffmpeg")
            line = "ffmpeg -v error -i " + name + " -ac 1 -f f32le - | wc -c";
        else if (reader == "sox")
            line = "sox -V1 " + name + " -c 1 -t f32 - | wc -c";
        else
            line = "python3 -c 'import sys, wave\n"
                   "w = wave.open(sys.argv[1])\n"
                   "n = 0\n"
                   "while True:\n"
                   "    b = w.readframes(65536)\n"
                   "    if not b: break\n"
                   "    n += len(b) // (w.getsampwidth() * w.getnchannels())\n"
                   "print(n * 4)' " + name;

        juce::String output;
        if (runShell (line, output) != 0)
            return -1;
        return output.trim().getLargeIntValue() / 4;
    }

    /** The readers that know the file's type: sox has no MP3 or Opus here, wave only WAV. */
    static juce::StringArray readersOf (const juce::File& audio)
    {
        const auto extension = audio.getFileExtension();
        if (extension == ".wav")
            return { "sox", "ffmpeg", "python" };
        if (extension == ".flac" || extension == ".ogg")
            return { "sox", "ffmpeg" };
        return { "ffmpeg" };
    }

    /** Hidden files anywhere in the scratch folder: the renderer's temporaries. */
    juce::StringArray leftBehind() const
    {
        juce::StringArray hidden;
        for (const auto& f : folder.getFile().findChildFiles (juce::File::findFilesAndDirectories, true))
            if (f.getFileName().startsWithChar ('.'))
                hidden.add (f.getFullPathName());
        return hidden;
    }
};

class RendererPipes : public RendererFiles {};
}

TEST_P (RendererDelivers, AllTheAudioOrAFailure)
{
    const auto c = GetParam();

    // A test run started under nohup ignores hang-ups, and the renderer keeps what it was
    // given; the hang-up case needs them delivered.
    std::signal (SIGHUP, SIG_DFL);

    juce::String output;
    const int exitStatus = runShell (c.shellLine, output);
    if (exitStatus == 77)
        GTEST_SKIP() << output;

    EXPECT_EQ (exitStatus, c.exitStatus) << output;
    for (const auto& part : juce::StringArray::fromTokens (c.messageParts, "|", ""))
        EXPECT_TRUE (output.contains (part.replace ("DIR", folder.getFile().getFullPathName()))) << "expected \"" << part << "\" in: " << output;
    EXPECT_FALSE (output.contains ("left behind:")) << output;
    EXPECT_TRUE (leftBehind().isEmpty()) << leftBehind().joinIntoString (", ");

    if (juce::String (c.absent).isNotEmpty())
    {
        EXPECT_FALSE (file (c.absent).exists()) << c.absent;
    }

    if (juce::String (c.result).isEmpty())
        return;
    const auto result = file (c.result);
    for (const auto& reader : readersOf (result))
    {
        const auto frames = framesBy (reader, result);
        const double tolerance = c.lossy ? 0.1 * rate : 0.0;
        EXPECT_NEAR ((double) frames, (double) inputFrames, tolerance) << reader;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RendererDelivers,
    ::testing::Values (
        // ffmpeg tags every WAV it writes; the tags make libsndfile rewrite the header after opening.
        DeliveryCase { "TaggedWavToPipedWav", "ffmpeg -v error -i DIR/in.wav -metadata title=Talk -f wav - | R - -o - > DIR/out.wav",
                       0, "standard input -> standard output", "out.wav" },
        DeliveryCase { "TaggedWavThroughTwoPipes", "ffmpeg -v error -i DIR/in.wav -f wav - | R - -o - | ffmpeg -v error -f wav -i - DIR/out.flac",
                       0, "", "out.flac" },
        DeliveryCase { "TaggedWavToPipedFlac", "ffmpeg -v error -i DIR/in.wav -metadata title=Talk -f wav - | R - -o - --format flac > DIR/out.flac",
                       0, "", "out.flac" },
        DeliveryCase { "TaggedWavToPipedOgg", "ffmpeg -v error -i DIR/in.wav -metadata title=Talk -f wav - | R - -o - --format ogg > DIR/out.ogg",
                       0, "", "out.ogg", true },
        DeliveryCase { "TaggedWavToPipedOpus", "ffmpeg -v error -i DIR/in.wav -metadata title=Talk -f wav - | R - -o - --format opus > DIR/out.opus",
                       0, "", "out.opus", true },
        DeliveryCase { "TaggedMp3ToPipedMp3", "ffmpeg -v error -i DIR/in.wav -metadata title=Talk DIR/tagged.mp3 && R DIR/tagged.mp3 -o - --format mp3 > DIR/out.mp3",
                       0, "", "out.mp3", true },
        DeliveryCase { "TaggedMp3ToPipedWav", "ffmpeg -v error -i DIR/in.wav -metadata title=Talk DIR/tagged.mp3 && R DIR/tagged.mp3 -o - > DIR/out.wav",
                       0, "", "out.wav", true },
        DeliveryCase { "StreamedWavOfTheRenderer", "R DIR/in2.wav -o - > DIR/out.wav", 0, "", "out.wav" },

        // sox's "unknown length" (0x7ffff000) and ffmpeg's (0xffffffff) piped in.
        DeliveryCase { "SoxPlaceholderIntoAFile", "sox DIR/in.wav -t wav - | R - -o DIR/out.wav", 0, "2.00 s", "out.wav" },
        DeliveryCase { "SoxPlaceholderIntoAPipe", "sox DIR/in.wav -t wav - | R - -o - > DIR/out.wav", 0, "2.00 s", "out.wav" },
        DeliveryCase { "FfmpegPlaceholderIntoAFile", "ffmpeg -v error -i DIR/in.wav -f wav - | R - -o DIR/out.wav", 0, "2.00 s", "out.wav" },

        // A file-size limit just below the encoded size: the encoders fail only at the end.
        DeliveryCase { "FlacOverTheSizeLimit", "R DIR/long.wav -o DIR/full.flac > /dev/null && s=$(stat -c %s DIR/full.flac) && ulimit -f $(( (s - 1) / 1024 )) && R DIR/long.wav -o DIR/out.flac",
                       1, "DIR/out.flac: File too large", "", false, "out.flac" },
        DeliveryCase { "OggOverTheSizeLimit", "R DIR/long.wav -o DIR/full.ogg > /dev/null && s=$(stat -c %s DIR/full.ogg) && ulimit -f $(( (s - 1) / 1024 )) && R DIR/long.wav -o DIR/out.ogg",
                       1, "DIR/out.ogg: File too large", "", false, "out.ogg" },
        DeliveryCase { "OpusOverTheSizeLimit", "R DIR/long.wav -o DIR/full.opus > /dev/null && s=$(stat -c %s DIR/full.opus) && ulimit -f $(( (s - 1) / 1024 )) && R DIR/long.wav -o DIR/out.opus",
                       1, "DIR/out.opus: File too large", "", false, "out.opus" },
        DeliveryCase { "Mp3OverTheSizeLimit", "R DIR/long.wav -o DIR/full.mp3 > /dev/null && s=$(stat -c %s DIR/full.mp3) && ulimit -f $(( (s - 1) / 1024 )) && R DIR/long.wav -o DIR/out.mp3",
                       1, "DIR/out.mp3: File too large", "", false, "out.mp3" },
        // A small full tmpfs, where the machine lets this run mount one (77: skipped).
        DeliveryCase { "FlacOntoAFullDisk",
                       "mkdir DIR/small && { [ \"$(id -u)\" = 0 ] && mount -t tmpfs -o size=160k tmpfs DIR/small 2> /dev/null || exit 77; }; "
                       "R DIR/long.wav -o DIR/small/out.flac; s=$?; left=$(ls -A DIR/small); umount DIR/small; "
                       "[ -z \"$left\" ] || echo \"left behind: $left\"; exit $s",
                       1, "No space left on device", "" },

        // Only a regular file or a new name is written, --force or not.
        DeliveryCase { "DeviceAsOutput", "R DIR/in.wav -o /dev/null --format wav --force; s=$?; [ -c /dev/null ] || echo 'left behind: /dev/null replaced'; exit $s",
                       1, "cannot write /dev/null: it is not a regular file", "" },
        DeliveryCase { "FifoAsOutput", "mkfifo DIR/out.wav && R DIR/in.wav -o DIR/out.wav --force; s=$?; [ -p DIR/out.wav ] || echo 'left behind: the FIFO replaced'; exit $s",
                       1, "out.wav: it is not a regular file", "" },

        // Interrupts remove the temporary file; the input stalls so the run is caught midway.
        DeliveryCase { "Interrupted",
                       "set -m; ( cat DIR/in.wav; sleep 5 ) 2> /dev/null | R - -o DIR/out.wav & p=$!; "
                       "for i in $(seq 500); do ls -A DIR | grep -q '^\\.out_temp' && break; sleep 0.02; done; kill -INT $p; wait $p",
                       130, "", "", false, "out.wav" },
        DeliveryCase { "Terminated",
                       "set -m; ( cat DIR/in.wav; sleep 5 ) 2> /dev/null | R - -o DIR/out.flac --delta DIR/removed.flac & p=$!; "
                       "for i in $(seq 500); do ls -A DIR | grep -q '^\\.removed_temp' && break; sleep 0.02; done; kill -TERM $p; wait $p",
                       143, "", "", false, "out.flac" },
        DeliveryCase { "HungUp",
                       "set -m; ( cat DIR/in.wav; sleep 5 ) 2> /dev/null | R - -o DIR/out.mp3 & p=$!; "
                       "for i in $(seq 500); do ls -A DIR | grep -q '^\\.out_temp' && break; sleep 0.02; done; kill -HUP $p; wait $p",
                       129, "", "", false, "out.mp3" },

        // --state read once from whatever it names.
        DeliveryCase { "StateFromAPipe", "R DIR/in.wav -o DIR/out.wav --state <(cat DIR/voice.state)", 0, "thr -9.5 dB, q 1.20, bypass on", "out.wav" },
        DeliveryCase { "StateFromAPipeForABatch", "R DIR/in.wav DIR/in2.wav -o DIR/batch/ --state <(cat DIR/voice.state) -j 2",
                       0, "in2.wav|thr -9.5 dB, q 1.20, bypass on", "batch/in2.wav" },
        DeliveryCase { "StateFromAFifo", "mkfifo DIR/voice.fifo && { cat DIR/voice.state > DIR/voice.fifo & } && R DIR/in.wav -o DIR/out.wav --state DIR/voice.fifo",
                       0, "bypass on", "out.wav" },
        DeliveryCase { "StateFromStandardInput", "R DIR/in.wav -o DIR/out.wav --state /dev/stdin < DIR/voice.state", 0, "bypass on", "out.wav" },
        DeliveryCase { "StateAndAudioBothOnStandardInput", "R - -o DIR/out.wav --state /dev/stdin < DIR/in.wav",
                       2, "standard input carries the audio, so --state cannot read /dev/stdin", "", false, "out.wav" },
        DeliveryCase { "EndlessStatePipe", "R DIR/in.wav -o DIR/out.wav --state <(cat /dev/zero)", 1, "holds more than 64 KiB", "", false, "out.wav" },

        // Inputs that cannot be opened fail alone; the batch renders the rest.
        DeliveryCase { "BatchWithInputsThatCannotBeOpened", "R DIR/in.wav DIR/eight.wav DIR/cut.wav DIR/absent.wav DIR/in2.wav -o DIR/batch/",
                       1, "eight.wav: has 8 channels|cut.wav: is cut short|absent.wav: no such file|3 of 5 files failed|DIR/in.wav -> DIR/batch/in.wav",
                       "batch/in2.wav", false, "batch/eight.wav" }),
    [] (const auto& test) { return std::string (test.param.what); });

// The README's pipe examples, as written, with the renderer on the PATH and an AAC file.
TEST_F (RendererPipes, ReadmePipeExamplesKeepEverySample)
{
    juce::String output;
    const auto inFolder = [] (const juce::String& line)
    {
        return "export PATH=\"$(dirname \"$R\"):$PATH\"; cd DIR && " + line;
    };
    ASSERT_EQ (runShell (inFolder ("ffmpeg -v error -f lavfi -i 'sine=frequency=6000:duration=3' -af 'volume=0.3' -ac 2 -c:a aac talk.m4a"), output), 0) << output;
    ASSERT_EQ (runShell (inFolder ("ffmpeg -v error -i talk.m4a -ac 1 -f f32le - | wc -c"), output), 0) << output;
    const auto decodedFrames = output.trim().getLargeIntValue() / 4;
    ASSERT_GT (decodedFrames, 100000);

    for (const juce::String example : { "ffmpeg -i talk.m4a -f wav - | zirovoved - -o - --format flac > talk.flac",
                                        "ffmpeg -i talk.m4a -f wav - | zirovoved - -o - | ffmpeg -f wav -i - out.flac" })
    {
        ASSERT_EQ (runShell (inFolder (example), output), 0) << example << "\n" << output;
        const auto written = example.endsWith ("talk.flac") ? "talk.flac" : "out.flac";
        ASSERT_EQ (runShell (inFolder (juce::String ("ffmpeg -v error -i ") + written + " -ac 1 -f f32le - | wc -c"), output), 0) << output;
        EXPECT_EQ (output.trim().getLargeIntValue() / 4, decodedFrames) << example;
    }
}

// Infinities and NaN in the input: counted in the report, kept in a float output, written
// as 0 (not as full-scale clicks) in an integer one.
TEST_F (RendererPipes, NonFiniteInputSamplesAreCountedAndOnlyFloatsKeepThem)
{
    auto input = speech (2, 24000);
    const int hits[] { 3000, 3001, 9000 };
    input.setSample (0, hits[0], std::numeric_limits<float>::quiet_NaN());
    input.setSample (0, hits[1], std::numeric_limits<float>::infinity());
    input.setSample (1, hits[2], -std::numeric_limits<float>::infinity());
    writeAudio (file ("in.wav"), input, 32);

    juce::String output;
    ASSERT_EQ (runShell ("R DIR/in.wav -o DIR/float.wav --bits 32f && R DIR/in.wav -o DIR/int.wav --bits 16 --json", output), 0) << output;
    EXPECT_TRUE (output.contains ("non-finite samples (infinity, NaN): 3 in the input\n")) << output;
    EXPECT_TRUE (output.contains ("\"nonFiniteInputSamples\": 3")) << output;
    EXPECT_TRUE (output.contains ("\"nonFiniteWrittenAsZero\": 3")) << output;

    const auto floats = readAudio (file ("float.wav")).audio;
    EXPECT_TRUE (std::isnan (floats.getSample (0, hits[0])));
    EXPECT_TRUE (std::isinf (floats.getSample (0, hits[1])));
    EXPECT_TRUE (std::isinf (floats.getSample (1, hits[2])));

    const auto integers = readAudio (file ("int.wav")).audio;
    EXPECT_EQ (integers.getSample (0, hits[0]), 0.0f);
    EXPECT_EQ (integers.getSample (0, hits[1]), 0.0f);
    EXPECT_EQ (integers.getSample (1, hits[2]), 0.0f);
    EXPECT_LT (integers.getMagnitude (0, integers.getNumSamples()), 0.99f) << "a non-finite sample became a full-scale click";
}
