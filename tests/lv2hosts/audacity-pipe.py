#!/usr/bin/env python3
"""Sends scripting commands to a running Audacity through mod-script-pipe and prints each
reply. Waits at most CONNECT_SECONDS for Audacity to open its pipes and REPLY_SECONDS for
each reply, so a host that hangs or dies fails the test instead of blocking it.

    audacity-pipe.py CONNECT_SECONDS REPLY_SECONDS COMMAND...

Exit status: 0 when every command replied OK, 1 when one failed or timed out (the rest
are not sent)."""

import os
import select
import sys
import time

kReplyEnd = "\n\n"


def pipe_paths():
    uid = os.getuid()
    return (f"/tmp/audacity_script_pipe.to.{uid}", f"/tmp/audacity_script_pipe.from.{uid}")


def open_pipes(deadline):
    """Opens the command pipe once Audacity reads it (a non-blocking open of a FIFO for
    writing fails until a reader exists), then the reply pipe."""
    to_path, from_path = pipe_paths()
    while True:
        try:
            to_fd = os.open(to_path, os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError:
            if time.monotonic() > deadline:
                return None, None
            time.sleep(0.5)
    os.set_blocking(to_fd, True)
    # Audacity opens its end for writing right after it starts reading commands.
    from_fd = os.open(from_path, os.O_RDONLY | os.O_NONBLOCK)
    return to_fd, from_fd


def send(to_fd, from_fd, command, seconds):
    """Returns the reply to one command, or None if none came in time."""
    os.write(to_fd, (command + "\n").encode())
    reply = b""
    deadline = time.monotonic() + seconds
    while not reply.decode(errors="replace").endswith(kReplyEnd):
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([from_fd], [], [], left)
        if ready:
            chunk = os.read(from_fd, 65536)
            if not chunk:
                # No writer yet (Audacity opens its end after reading the first command).
                time.sleep(0.05)
            reply += chunk
    return reply.decode(errors="replace")


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    connect_seconds, reply_seconds = float(sys.argv[1]), float(sys.argv[2])
    to_fd, from_fd = open_pipes(time.monotonic() + connect_seconds)
    if to_fd is None:
        print(f"Audacity did not open its scripting pipe within {connect_seconds:g} s")
        return 1
    for command in sys.argv[3:]:
        print(f">> {command}", flush=True)
        reply = send(to_fd, from_fd, command, reply_seconds)
        if reply is None:
            print(f"no reply within {reply_seconds:g} s")
            return 1
        print(reply, end="", flush=True)
        if not reply.rstrip("\n").endswith("BatchCommand finished: OK"):
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
