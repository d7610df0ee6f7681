#!/usr/bin/env python3
"""Types a command line and a TAB into an interactive bash on a pseudo-terminal, with
the given completion script sourced, and prints the line as readline completed it."""
import os
import re
import pty
import select
import sys
import time

folder, script, line = sys.argv[1:4]


def read_for(fd, seconds):
    out, end = b"", time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                out += os.read(fd, 4096)
            except OSError:
                break
    return out.decode(errors="replace")


pid, fd = pty.fork()
if pid == 0:
    os.chdir(folder)
    os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])
read_for(fd, 0.5)
os.write(fd, ('PS1="> "; source "%s"\n' % script).encode())
read_for(fd, 0.5)
os.write(fd, line.encode() + b"\t")
echoed = read_for(fd, 1.0)
os.kill(pid, 9)
# The last prompt's line as the terminal shows it, echo and completion together, without
# the terminal's escape sequences and bells.
echoed = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", echoed)
last = echoed.replace("\r", "").split("\n")[-1].split("> ")[-1]
print("".join(c for c in last if c >= " "))
