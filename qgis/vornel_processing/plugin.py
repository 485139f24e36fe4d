"""The plugin: it adds the VORNEL provider to the Processing registry and removes it again."""

from qgis.core import QgsApplication
from qgis.PyQt.QtCore import QCoreApplication

from .cancelling import interrupt_ends_qgis_process
from .i18n import install_translator
from .provider import VornelProvider


class VornelPlugin:
    def __init__(self, iface):
        self.iface = iface
        self.provider = None
        self.translator = install_translator()
        interrupt_ends_qgis_process()

    def initProcessing(self):
        self.provider = VornelProvider()
        QgsApplication.processingRegistry().addProvider(self.provider)

    def initGui(self):
        self.initProcessing()

    def unload(self):
        if self.provider is not None:
            QgsApplication.processingRegistry().removeProvider(self.provider)
            self.provider = None
        if self.translator is not None:
            QCoreApplication.removeTranslator(self.translator)
            self.translator = None
