#!/usr/bin/env python3
"""Whether stalled opening handshakes can lock new clients out at the limit of descriptors.

Starts the service with a limit of 1,024 descriptors (prlimit), opens 300 WebSocket
connections, then connections that each send the first 16 bytes of an opening handshake and
stop, one after the other until the service has no descriptor left. Then a new client every
100 ms for 12 s: each connects, finishes its handshake and sends one GetValue, and counts as
answered when the reply comes within 5 s of its connect. The new clients keep their
connections. Finally each of the 300 sends a GetValue, and counts as answering when the reply
comes within 5 s. Port 8083 must be free, so run it in a private network namespace:

  unshare --net bash -c 'ip link set lo up && bench/stalled_handshakes.py build/release/modules/tarnvale/tarnvale'

Prints the stalled handshakes opened, the share of new clients answered, the 99th percentile
of their times (an unanswered one counting as slowest) and the median of the answered ones, how many of the 300 still answer, and the kinds of lines the service
wrote to standard error.
"""
import collections
import json
import os
import re
import resource
import socket
import statistics
import sys
import tempfile
import threading
import time

from request_memory import HANDSHAKE, UUID, connect, frame, read_frame, start

LIMIT = 1024
OPEN = 300
NEW_EVERY = 0.1
NEW_FOR = 12.0
TIMEOUT = 5.0
STALLED_BYTES = HANDSHAKE[:16]
GET_VALUE = json.dumps({"uuid": UUID, "type": "GetValue", "body": {"path": "system.uptime"}}).encode()


def descriptors(pid):
    """The descriptors of `pid` that count against the limit."""
    return sum(1 for name in os.listdir(f"/proc/{pid}/fd") if int(name) < LIMIT)


def get_value(sock):
    """Sends a GetValue and reads frames until its reply."""
    sock.sendall(frame(0x1, True, GET_VALUE))
    while True:
        opcode, payload = read_frame(sock)
        if opcode == 0x1 and b"GetValueResponse" in payload:
            return
        if opcode == 0x8:
            raise ConnectionError("closed")


def new_client(results, index, kept):
    """Connects, finishes the handshake and gets one GetValue reply: the time it took, or None."""
    started = time.monotonic()
    try:
        sock = connect(TIMEOUT)
        kept.append(sock)
        sock.settimeout(max(0.001, started + TIMEOUT - time.monotonic()))
        get_value(sock)
        elapsed = time.monotonic() - started
        results[index] = elapsed if elapsed <= TIMEOUT else None
    except OSError:
        results[index] = None


def answers(sock):
    sock.settimeout(TIMEOUT)
    try:
        get_value(sock)
        return True
    except OSError:
        return False


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def main():
    service = sys.argv[1]
    # The script holds more sockets than a default soft limit allows.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    log = tempfile.TemporaryFile()
    proc = start(service, stderr=log, prefix=("prlimit", f"--nofile={LIMIT}:{LIMIT}"))
    try:
        opened = [connect() for _ in range(OPEN)]
        stalled = []
        used = descriptors(proc.pid)
        while used < LIMIT:
            sock = socket.create_connection(("127.0.0.1", 8083))
            sock.sendall(STALLED_BYTES)
            stalled.append(sock)
            deadline = time.monotonic() + 1.0
            while descriptors(proc.pid) == used and time.monotonic() < deadline:
                time.sleep(0.0005)
            if descriptors(proc.pid) == used:
                break
            used = descriptors(proc.pid)

        count = int(NEW_FOR / NEW_EVERY)
        results = [None] * count
        kept = []
        threads = []
        first = time.monotonic()
        for i in range(count):
            time.sleep(max(0.0, first + i * NEW_EVERY - time.monotonic()))
            thread = threading.Thread(target=new_client, args=(results, i, kept))
            thread.start()
            threads.append(thread)
        for thread in threads:
            thread.join()
        still = sum(answers(sock) for sock in opened)
    finally:
        proc.terminate()
        proc.wait()
    log.seek(0)
    kinds = collections.Counter(
        re.sub(r"\d+", "N", re.sub(r"from [0-9.:]+", "from ADDRESS", line))
        for line in log.read().decode(errors="replace").splitlines())

    answered = [t for t in results if t is not None]
    # An unanswered client counts as slower than any answered one.
    p99 = percentile([t if t is not None else float("inf") for t in results], 0.99)
    print(f"stalled handshakes opened: {len(stalled)} (service at {used} of {LIMIT} descriptors)")
    print(f"new clients answered: {len(answered)} of {count} ({100 * len(answered) / count:.1f} %); p99 "
          + (f"{p99 * 1000:.1f} ms" if p99 != float("inf") else f"over {TIMEOUT:.0f} s (unanswered)")
          + (f", median of the answered {statistics.median(answered) * 1000:.1f} ms" if answered else ""))
    print(f"open connections still answering: {still} of {OPEN}")
    print("standard error:")
    for line, n in kinds.most_common():
        print(f"  {n:5} x {line}")


if __name__ == "__main__":
    main()
