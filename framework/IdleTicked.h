#pragma once

namespace tq
{
/** Something that keeps itself live on a timer of its own, which a host that calls in
    regularly anyway (an LV2 window's idle calls) may drive instead: a tick from there
    wakes no timer thread and posts no message, and what it changes is painted in the
    same call.
*/
class IdleTicked
{
public:
    virtual ~IdleTicked() = default;

    /** Stops the own timer: from now on the caller ticks. */
    virtual void takeTicksFromIdle() = 0;

    /** One tick; true if anything shown changed, so that there is something to paint. */
    virtual bool tick() = 0;
};
}
