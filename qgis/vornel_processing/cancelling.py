"""Processing's cancel as the stages ask for it. Where the algorithm runs in the application's
own thread (qgis_process), that thread's pending events are handled as it asks, at most every
EVENTS_SECONDS: qgis_process turns a terminal's Ctrl-C into a cancel through Qt's event loop,
which nothing else runs while the algorithm does."""

import signal
import threading
import time

from qgis.core import QgsApplication
from qgis.PyQt.QtCore import QCoreApplication, QThread

EVENTS_SECONDS = 0.05


def cancel_check(feedback):
    """A function that tells whether the run is cancelled, handling the application thread's
    events first when it is called there."""
    application = QCoreApplication.instance()
    in_main = application is not None and QThread.currentThread() == application.thread()
    main_thread = threading.get_ident() if in_main else None
    last = [0.0]

    def cancelled():
        if threading.get_ident() == main_thread:
            now = time.monotonic()
            if now - last[0] >= EVENTS_SECONDS:
                last[0] = now
                QCoreApplication.processEvents()
        return feedback.isCanceled()

    return cancelled


def interrupt_ends_qgis_process():
    """In qgis_process, a Ctrl-C that comes before the algorithm runs ends the process at once,
    with nothing written. Python's own handler would raise it inside a call from QGIS, which
    3.22 either shows in a dialog that no one can close (the process hangs for ever) or loses
    (the run goes on and replaces the outputs). qgis_process puts its own handler, which
    cancels the run, in place of this one once the algorithm starts; a Ctrl-C that the shell
    ignores (a job in the background) stays ignored."""
    if (QgsApplication.platform() != "qgis_process"
            or threading.current_thread() is not threading.main_thread()):
        return
    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
        signal.signal(signal.SIGINT, signal.SIG_DFL)
