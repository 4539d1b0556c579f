/*
 * Moves a fixed set of chunks round a loop of queues: `empty` feeds the reader, `toProcess` the
 * caller's thread and `toWrite` the writer, which returns each chunk to `empty`. A normal end
 * travels the same way, each queue being drained after it closes, so what was read is still
 * written before the joins.
 */
#include "render/Pipeline.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace render
{
namespace
{
    /** A first-in first-out queue of chunks with room for all of them, so pushing never
        waits or allocates. Closing it wakes every waiting reader. */
    class ChunkQueue
    {
    public:
        explicit ChunkQueue (size_t capacity) : ring (capacity, nullptr) {}

        void push (Chunk* chunk)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                // With 4 slots, head 3 and count 2, the chunk goes to slot (3 + 2) % 4 = 1.
                // Nothing checks for a full ring: the capacity must cover all chunks in
                // circulation.
                ring[(head + count) % ring.size()] = chunk;
                ++count;
            }
            ready.notify_one();
        }

        /** The next chunk, or nullptr once the queue is closed and empty. */
        Chunk* pop()
        {
            std::unique_lock<std::mutex> lock (mutex);
            ready.wait (lock, [this] { return count > 0 || closed; });
            if (count == 0)
                return nullptr;

            auto* chunk = ring[head];
            head = (head + 1) % ring.size();
            --count;
            return chunk;
        }

        void close()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                closed = true;
            }
            ready.notify_all();
        }

    private:
        std::mutex mutex;
        std::condition_variable ready;
        std::vector<Chunk*> ring;
        size_t head = 0, count = 0;
        bool closed = false;
    };
}

Chunk::Chunk (int numChannels, int capacityFrames, bool keepDry)
    : audio (numChannels, capacityFrames),
      dry (keepDry ? numChannels : 0, keepDry ? capacityFrames : 0),
      interleaved ((size_t) numChannels * (size_t) capacityFrames)
{
}

bool runPipeline (std::vector<Chunk>& chunks, const Stage& read, const Stage& process, const Stage& write, bool overlapped)
{
    if (! overlapped)
    {
        auto& chunk = chunks.front();
        do
        {
            // A file that exactly fills its chunks ends with an empty read, which skips the other
            // stages and ends the loop.
            if (! read (chunk) || (chunk.numFrames > 0 && ! (process (chunk) && write (chunk))))
                return false;
        }
        while (chunk.numFrames == chunk.capacity());
        return true;
    }

    ChunkQueue empty (chunks.size()), toProcess (chunks.size()), toWrite (chunks.size());
    std::atomic<bool> failed { false };

    // Closing these two wakes a waiting reader and caller. `toWrite` is left to the caller, which
    // closes it after its loop. Chunks still queued can be popped after a close, so the later
    // stages also test `failed`.
    const auto fail = [&]
    {
        failed = true;
        empty.close();
        toProcess.close();
    };

    for (auto& chunk : chunks)
        empty.push (&chunk);

    std::thread reader ([&]
    {
        while (auto* chunk = empty.pop())
        {
            if (! read (*chunk))
            {
                fail();
                break;
            }

            // Worked out before the push, after which the chunk belongs to the next stage.
            const bool last = chunk->numFrames < chunk->capacity();
            if (chunk->numFrames > 0)
                toProcess.push (chunk);
            if (last)
                break;
        }
        toProcess.close();
    });

    std::thread writer ([&]
    {
        while (auto* chunk = toWrite.pop())
        {
            if (failed || ! write (*chunk))
            {
                fail();
                break;
            }
            empty.push (chunk);
        }
    });

    while (auto* chunk = toProcess.pop())
    {
        if (failed || ! process (*chunk))
        {
            fail();
            break;
        }
        toWrite.push (chunk);
    }
    toWrite.close();

    reader.join();
    writer.join();
    return ! failed;
}
}
