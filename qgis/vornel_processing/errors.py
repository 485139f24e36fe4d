"""The plugin's failures: every one a VornelError of its own kind, with the reason in its
message, which the algorithm gives the user as message_of writes it."""


class VornelError(Exception):
    """A run that cannot go on, for the reason its message gives."""


class StreamError(VornelError, ValueError):
    """A grid that cannot be read or written as the run needs it."""


class GdalError(VornelError):
    """GDAL cannot read, write, warp or burn a raster."""


def message_of(error):
    """The text that the user reads of a failure: its message, then every note added to it on
    its way out (the run log's whereabouts)."""
    return "\n".join(text for text in [str(error)] + getattr(error, "__notes__", []) if text)
