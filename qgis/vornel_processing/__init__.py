"""VORNEL in QGIS's Processing toolbox."""


def classFactory(iface):
    from .plugin import VornelPlugin

    return VornelPlugin(iface)
