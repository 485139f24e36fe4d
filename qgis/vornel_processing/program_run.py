"""Running the program in a run folder: the two Enter presses on standard input, the console
text decoded as ISO 8859-1, a cancel that ends the process and waits for it. Plain Python, no
QGIS; the same on Windows with vornel.exe. program_search finds the program."""

import os
import subprocess
from dataclasses import dataclass

from .errors import VornelError
from .i18n import tr

# Standard input: one Enter for each of the banner's two pauses.
PAUSE_ANSWERS = b"\n\n"
# How often a running program is checked for a cancel and its progress told, in seconds: often
# enough for the progress bar to move through a run of a fraction of a second.
POLL_SECONDS = 0.02


class ProgramError(VornelError, RuntimeError):
    """The program cannot be found or run."""


class Cancelled(Exception):
    """The run was cancelled; the process has ended."""


@dataclass(frozen=True)
class ProgramRun:
    status: int
    console: str

    def last_line(self):
        lines = [line.strip() for line in self.console.splitlines() if line.strip()]
        return lines[-1] if lines else ""


def run_program(program, folder, cancelled, progress=lambda: None, arguments=()):
    """Runs the program with its arguments in folder, where its vornel.dat is, until it ends or
    cancelled() returns true; then the process is killed and waited for, and Cancelled raised.
    progress() is called at each check while it runs."""
    try:
        # In a process group of its own, so that a terminal's Ctrl-C reaches the algorithm,
        # which ends the program, and not the program, which would die with a pause's prompt.
        process = subprocess.Popen(
            [program, *arguments], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, start_new_session=os.name == "posix",
            creationflags=getattr(subprocess, "CREATE_NO_WINDOW", 0) |
            getattr(subprocess, "CREATE_NEW_PROCESS_GROUP", 0))
    except OSError as error:
        raise ProgramError(tr("The VORNEL program cannot be started: {}").format(error)) from None
    answers = PAUSE_ANSWERS
    while True:
        try:
            output, _ = process.communicate(answers, timeout=POLL_SECONDS)
            break
        except subprocess.TimeoutExpired:
            answers = None  # already handed over; communicate keeps writing what is left
            progress()
            if cancelled():
                process.kill()
                process.communicate()
                raise Cancelled() from None
    return ProgramRun(process.returncode, output.decode("latin-1"))
