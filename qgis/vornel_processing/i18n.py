"""Display strings through Qt's translation when the plugin runs inside QGIS; as written when
its plain-Python modules are used without Qt (their unit tests)."""

try:
    from qgis.PyQt.QtCore import QCoreApplication
except ImportError:
    QCoreApplication = None

CONTEXT = "VornelProcessing"


def tr(text):
    if QCoreApplication is None:
        return text
    return QCoreApplication.translate(CONTEXT, text)
