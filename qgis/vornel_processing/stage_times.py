"""The seconds that each stage of a run was busy, which the algorithm's log gives at the debug
level."""

import threading
import time
from contextlib import contextmanager
from dataclasses import dataclass, field


@dataclass
class BusyTimes:
    """Seconds that each stage was busy, summed over the threads that ran it."""

    seconds: dict = field(default_factory=dict)
    _lock: object = field(default_factory=threading.Lock)

    @contextmanager
    def stage(self, name):
        start = time.perf_counter()
        try:
            yield
        finally:
            with self._lock:
                self.seconds[name] = self.seconds.get(name, 0.0) + time.perf_counter() - start

    def text(self):
        return "Busy seconds: " + ", ".join(
            "{} {:.3f}".format(name, value) for name, value in self.seconds.items())
