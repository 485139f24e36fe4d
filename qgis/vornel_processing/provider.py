"""The Processing provider "vornel": its one algorithm and its setting, the program's path."""

import os

from qgis.core import QgsApplication, QgsProcessingProvider, QgsSettings
from qgis.PyQt.QtGui import QIcon

from . import output_formats, program_search, program_version
from .cn_algorithm import CnRasterAlgorithm
from .i18n import tr

PLUGIN_FOLDER = os.path.dirname(os.path.abspath(__file__))
PROGRAM_SETTING = "VORNEL_PROGRAM"
# Where Processing's options dialog keeps a provider setting of that name.
PROGRAM_SETTING_KEY = "Processing/Configuration/" + PROGRAM_SETTING


def configured_program():
    """The program's path from the provider setting, or "" when none is set."""
    value = QgsSettings().value(PROGRAM_SETTING_KEY, "")
    return str(value).strip() if value else ""


def find_program():
    """The program that a run takes now, and where it came from (program_search's order), once
    it has stated a version no older than the plugin's."""
    program = program_search.find_program(program_search.Places(
        os.environ.get(program_search.VARIABLE, "").strip(), configured_program(),
        PLUGIN_FOLDER, QgsApplication.qgisSettingsDirPath()))
    program_version.check_program(program.path)
    return program


class VornelProvider(QgsProcessingProvider):
    def load(self):
        # The options dialog shows the setting when Processing's own plugin is there;
        # qgis_process and scripts read the stored value without it.
        try:
            from processing.core.ProcessingConfig import ProcessingConfig, Setting
        except ImportError:
            ProcessingConfig = None
        if ProcessingConfig is not None:
            ProcessingConfig.settingIcons[self.name()] = self.icon()
            ProcessingConfig.addSetting(Setting(
                self.name(), PROGRAM_SETTING,
                tr("VORNEL program (the path of vornel or vornel.exe; the environment variable "
                   "VORNEL_PROGRAM comes first; empty: the plugin's own, else vornel on PATH)"),
                "", valuetype=Setting.FILE))
            ProcessingConfig.readSettings()
        self.refreshAlgorithms()
        return True

    def unload(self):
        try:
            from processing.core.ProcessingConfig import ProcessingConfig
        except ImportError:
            return
        if PROGRAM_SETTING in ProcessingConfig.settings:
            ProcessingConfig.removeSetting(PROGRAM_SETTING)

    def loadAlgorithms(self):
        self.addAlgorithm(CnRasterAlgorithm(find_program))

    def supportedOutputRasterLayerExtensions(self):
        return output_formats.extensions()

    def icon(self):
        return QIcon(os.path.join(PLUGIN_FOLDER, "icon.png"))

    def id(self):
        return "vornel"

    def name(self):
        return "VORNEL"

    def longName(self):
        return tr("VORNEL Curve Number")
