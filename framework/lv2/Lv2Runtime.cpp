#include "framework/lv2/Lv2Runtime.h"

#include <mutex>

#include <poll.h>

namespace juce
{
// JUCE's Linux message queue, one message at a time (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace tq
{
namespace
{
    /** Runs JUCE's message loop, asleep while no message is pending. */
    class MessageLoopThread : public juce::Thread
    {
    public:
        MessageLoopThread() : juce::Thread ("tq LV2 message loop")
        {
            startThread();
            running.wait (-1);
        }

        ~MessageLoopThread() override
        {
            signalThreadShouldExit();
            // Any message wakes the loop, which then sees that it should end.
            juce::MessageManager::callAsync ([] {});
            stopThread (-1);
        }

    private:
        void run() override
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            running.signal();

            while (! threadShouldExit())
                juce::dispatchNextMessageOnSystemQueue (false);
        }

        juce::WaitableEvent running;
    };

    std::mutex runtimeLock;
    int numInstances = 0, numWindows = 0;
    std::unique_ptr<MessageLoopThread> loop;

    /** Runs `work` with JUCE started and no thread in its message loop. */
    void changeUnderLock (int instanceChange, int windowChange, const std::function<void()>& work)
    {
        const std::lock_guard<std::mutex> hold (runtimeLock);
        loop.reset();

        if (instanceChange > 0 || windowChange > 0)
        {
            juce::initialiseJuce_GUI();
            numInstances += instanceChange;
            numWindows += windowChange;
        }

        if (windowChange > 0)
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        work();

        if (instanceChange < 0 || windowChange < 0)
        {
            numInstances += instanceChange;
            numWindows += windowChange;
            juce::shutdownJuce_GUI();
        }

        if (numInstances > 0 && numWindows == 0)
            loop = std::make_unique<MessageLoopThread>();
    }
}

void Lv2Runtime::addInstance (const std::function<void()>& make)       { changeUnderLock (1, 0, make); }
void Lv2Runtime::removeInstance (const std::function<void()>& destroy) { changeUnderLock (-1, 0, destroy); }
void Lv2Runtime::addWindow (const std::function<void()>& make)         { changeUnderLock (0, 1, make); }
void Lv2Runtime::removeWindow (const std::function<void()>& destroy)   { changeUnderLock (0, -1, destroy); }

void Lv2Runtime::dispatchOnHostThread()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

bool Lv2Runtime::windowInputPending()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    // The same test as JUCE's message loop makes before it reads the connection.
    pollfd connection { juce::X11Symbols::getInstance()->xConnectionNumber (display), POLLIN, 0 };
    return poll (&connection, 1, 0) > 0;
}
}
