"""Display strings through Qt's translation when the plugin runs inside QGIS; as written when
its plain-Python modules are used without Qt (their unit tests). The translations are in
i18n/vornel_processing_LANGUAGE.qm, built from qgis/i18n/*.ts with lrelease."""

import os

try:
    from qgis.PyQt.QtCore import QCoreApplication
except ImportError:
    QCoreApplication = None

CONTEXT = "VornelProcessing"


def tr(text):
    if QCoreApplication is None:
        return text
    return QCoreApplication.translate(CONTEXT, text)


def count_text(number):
    """A count as the user interface's language writes it, its digits grouped: 20,069 in
    English, 20.069 in Italian (where 20,069 reads as a decimal)."""
    if QCoreApplication is None:
        return "{:,}".format(number)
    from qgis.core import QgsApplication
    from qgis.PyQt.QtCore import QLocale

    return QLocale(QgsApplication.locale()).toString(float(number), "f", 0)


def install_translator():
    """Installs the translation for QGIS's language when the plugin has one, and returns it
    (for removeTranslator on unload); None when there is none."""
    from qgis.core import QgsApplication
    from qgis.PyQt.QtCore import QTranslator

    language = (QgsApplication.locale() or "")[:2]
    path = os.path.join(os.path.dirname(__file__), "i18n",
                        "vornel_processing_{}.qm".format(language))
    translator = QTranslator()
    if not os.path.isfile(path) or not translator.load(path):
        return None
    QCoreApplication.installTranslator(translator)
    return translator
