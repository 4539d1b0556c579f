#pragma once

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <vector>

namespace render
{
/** Where libsndfile's encoders write their bytes: a regular file, or standard output.
    Every write is checked here, since some encoders (FLAC, Ogg, MP3) do not pass a failed
    write on through libsndfile: the first failure is kept and reported by `failed()`.

    Standard output only goes forward. Until the audio starts, the bytes are held back, so
    the header can still be rewritten from its start (libsndfile does so when tags are set
    after opening). The rewrite libsndfile makes when closing is left out; in a WAV header
    the sizes then say "length unknown" with the placeholders ffmpeg writes.

    Encoders write a few kilobytes at a time; those writes are gathered into large ones,
    and a file's bytes are handed to the disk as they accumulate, so closing it does not
    wait for all of them at once. */
class OutputSink
{
public:
    OutputSink() = default;
    ~OutputSink();
    OutputSink (const OutputSink&) = delete;
    OutputSink& operator= (const OutputSink&) = delete;

    /** Creates (or truncates) a regular file; false with `error()` set if it cannot. */
    bool openFile (const juce::File&);
    /** Standard output; `isWav` marks the header whose sizes are set to "unknown". */
    void openStandardOutput (bool isWav);

    /** The callbacks to hand to sf_open_virtual, with this sink as their user data. */
    static SF_VIRTUAL_IO& callbacks();

    /** Called once the encoder has written its first audio: from then on standard output
        is written straight through. */
    void audioStarted();
    /** From now on the encoder is completing the file: on standard output its rewrites of
        what was already sent are expected and left out. */
    void closing() { isClosing = true; }
    /** After the encoder has closed: sends what is held, or syncs the file to the disk and
        checks that it holds every byte written. False with `error()` set on any failure. */
    bool finish();

    bool failed() const { return systemError != 0 || ! problem.isEmpty(); }
    juce::String error() const;

private:
    juce::int64 write (const void* data, juce::int64 count);
    juce::int64 seek (juce::int64 offset, int whence);
    juce::int64 read (void* data, juce::int64 count);
    juce::int64 length() const;

    bool gather (const char* bytes, juce::int64 count);
    bool flush();
    bool send (const char* bytes, juce::int64 count, juce::int64 offset);
    void startWriteback();
    void fail (const juce::String& reason);

    int fd = -1;
    bool toStandardOutput = false, isWav = false, holding = false, isClosing = false;
    std::vector<char> held;            // standard output's bytes before the audio starts
    std::vector<char> gathered;        // written bytes not yet sent, from `gatheredAt` on
    juce::int64 gatheredAt = 0;
    juce::int64 writebackFrom = 0;     // a file's bytes from here on are not yet on their way to the disk
    juce::int64 position = 0, end = 0;  // the encoder's position, and the furthest byte written
    int systemError = 0;
    juce::String problem;
};
}
