"""Running a program under test as a user does, for the tool's Python tests."""

import subprocess
import sys
import tempfile
import unittest


def run(emulator, command, *args, check_status=None, stdin=None, env=None):
    """`command ARGS...` (under `emulator`, a list, when given): a CompletedProcess with bytes.

    Output goes through files, not pipes: a helper that the emulator starts
    may keep a pipe open long after the program has ended.
    """
    with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
        status = subprocess.run(emulator + [command] + [str(a) for a in args], stdin=stdin,
                                stdout=stdout, stderr=stderr, env=env, timeout=300).returncode
        stdout.seek(0)
        stderr.seek(0)
        completed = subprocess.CompletedProcess(command, status, stdout.read(), stderr.read())
    if check_status is not None and completed.returncode != check_status:
        raise AssertionError("%s %s: status %d, expected %d\n%s" % (
            command, " ".join(map(str, args)), completed.returncode, check_status,
            text(completed.stderr)))
    return completed


def run_merged(emulator, command, *args):
    """`command ARGS...` with standard output and standard error into one file, as `2>&1` makes
    them: its status and what the file holds."""
    with tempfile.TemporaryFile() as output:
        status = subprocess.run(emulator + [command] + [str(a) for a in args], stdout=output, stderr=output,
                                timeout=300).returncode
        output.seek(0)
        return status, output.read()


def text(output):
    """Program output as text; the Windows program ends its lines with CR LF."""
    return output.decode(errors="replace").replace("\r\n", "\n")


def main(emulator, unittest_args):
    """Runs the calling module's tests and exits with their status.

    Under an emulator (Wine), one program kept running for the whole run
    keeps the emulator's server up, so that no program starts just as an
    idle server shuts down.
    """
    keeper = None
    if emulator:
        keeper = subprocess.Popen(emulator + ["cmd", "/c", "more"], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        result = unittest.main(module="__main__", argv=[sys.argv[0]] + unittest_args, exit=False).result
    finally:
        if keeper:
            keeper.stdin.close()
            keeper.wait(timeout=60)
    sys.exit(0 if result.wasSuccessful() else 1)
