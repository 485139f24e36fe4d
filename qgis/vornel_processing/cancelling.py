"""Processing's cancel as the stages ask for it. Where the algorithm runs in the application's
own thread (qgis_process), that thread's pending events are handled as it asks, at most every
EVENTS_SECONDS: qgis_process turns a terminal's Ctrl-C into a cancel through Qt's event loop,
which nothing else runs while the algorithm does."""

import threading
import time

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
