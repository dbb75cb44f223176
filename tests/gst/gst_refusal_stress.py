#!/usr/bin/env python3
"""gst-launch-1.0 on streams the decoder refuses, many times over, 4 at a time.

    gst_refusal_stress.py [--runs N] [--parallel P] [--timeout S] [--pushed]

Each run must end on its own with a failure exit. gst-launch-1.0 (1.22)
misses an error posted before its main loop runs and then waits forever: a
decoder that refuses a pulled stream from its streaming thread leaves one or
two runs in a hundred hung. --pushed adds the same streams through fdsrc,
where the error can only come from the streaming thread and the race is
gst-launch-1.0's own (wavparse hangs there as often). GST_PLUGIN_PATH must
name the folder of libgstopxdec.so and GST_REGISTRY a file of the build.
"""

import argparse
import concurrent.futures
import os
import struct
import subprocess
import sys
import tempfile

FLAG_HAS_RATE = 0x40


def header(rate, size=100):
    return b"MCPO" + struct.pack("<IBBH", size, 0, FLAG_HAS_RATE, rate) + bytes(16)


REFUSED = {
    "garbage": bytes(range(256)) * 20,
    "rate 999": header(999) + bytes(100),
}


def launch(path, pushed, timeout):
    source = ["fdsrc"] if pushed else ["filesrc", "location=" + path]
    command = ["gst-launch-1.0", "-q"] + source + ["!", "opxdecdec", "!", "fakesink"]
    with open(path, "rb") as stdin:
        try:
            result = subprocess.run(command, stdin=stdin if pushed else subprocess.DEVNULL,
                                    capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return "hung"
    return "refused" if result.returncode != 0 else "exit 0"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=300, help="runs of each case")
    parser.add_argument("--parallel", type=int, default=4)
    parser.add_argument("--timeout", type=float, default=5)
    parser.add_argument("--pushed", action="store_true", help="through fdsrc as well")
    args = parser.parse_args()
    for variable in ("GST_PLUGIN_PATH", "GST_REGISTRY"):
        if not os.environ.get(variable):
            sys.exit(variable + " must be set")
    with tempfile.TemporaryDirectory() as folder:
        jobs = []
        for name, content in REFUSED.items():
            path = os.path.join(folder, name.replace(" ", "-"))
            with open(path, "wb") as stream:
                stream.write(content)
            for pushed in (False, True) if args.pushed else (False,):
                jobs += [(name + (", pushed" if pushed else ", pulled"), path, pushed)] * args.runs
        # Warm the registry first, so that no run times out scanning it.
        launch(jobs[0][1], False, 60)
        failures = {}
        with concurrent.futures.ThreadPoolExecutor(args.parallel) as pool:
            outcomes = pool.map(lambda job: (job[0], launch(job[1], job[2], args.timeout)), jobs)
            for case, outcome in outcomes:
                if outcome != "refused":
                    failures.setdefault((case, outcome), 0)
                    failures[(case, outcome)] += 1
    for (case, outcome), count in sorted(failures.items()):
        print("%s: %s in %d of %d runs" % (case, outcome, count, args.runs))
    print("%d runs, %d failed" % (len(jobs), sum(failures.values())))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
