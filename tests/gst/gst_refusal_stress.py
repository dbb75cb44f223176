#!/usr/bin/env python3
"""gst-launch-1.0 on streams the decoder refuses, many times over, 4 at a time.

    gst_refusal_stress.py [--runs N] [--parallel P] [--timeout S] [--pushed]
                          [--element NAME]

Counts the runs that do not end on their own with a failure exit. The
gst-launch-1.0 of GStreamer 1.22 quits its main loop from the bus's sync
handler, so an error posted before that loop runs is lost and the program
waits forever; a refusal in the streaming thread during preroll hits that
now and then, with this element as with wavparse (`--element wavparse`).
Not part of ctest, since it fails by chance. GST_PLUGIN_PATH must name the
folder of libgstopxdec.so and GST_REGISTRY a file of the build.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stream_files import stream_file  # noqa: E402

REFUSED = {
    "garbage": bytes(range(256)) * 20,
    "rate 999": stream_file(0, 999, bytes(100)),
}


def launch(element, path, pushed, timeout):
    source = ["fdsrc"] if pushed else ["filesrc", "location=" + path]
    command = ["gst-launch-1.0", "-q"] + source + ["!", element, "!", "fakesink"]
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
    parser.add_argument("--element", default="opxdecdec")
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
        launch(args.element, jobs[0][1], False, 60)
        failures = {}
        with concurrent.futures.ThreadPoolExecutor(args.parallel) as pool:
            outcomes = pool.map(lambda job: (job[0], launch(args.element, job[1], job[2], args.timeout)), jobs)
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
