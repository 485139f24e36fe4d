#!/usr/bin/python3
"""The algorithm's dialog in a headless QGIS with a GUI (Qt's offscreen platform): the dialog
itself and the widgets of the layer parameters and their field parameters, with a raster and
with a polygon layer. Each case runs in a child process of this script, so that a crash of QGIS
shows as the child's exit status. Exits with 77 (a skip) where QGIS's Python is missing or no
GUI platform starts.
    /usr/bin/python3 tests/qgis/dialog_test.py"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LAYERS = (("LAND_USE", "LAND_USE_FIELD"), ("PERMEABILITY", "PERMEABILITY_FIELD"),
          ("BASINS", "BASIN_FIELD"))


def child(case, scratch):
    """One case in a fresh QGIS; prints "ok" at its end."""
    import numpy
    from osgeo import gdal
    from qgis.core import (QgsApplication, QgsProcessingContext, QgsProject, QgsRasterLayer,
                           QgsVectorLayer)
    sys.path.insert(0, os.path.join(SOURCE, "qgis"))
    sys.path.append("/usr/share/qgis/python/plugins")
    app = QgsApplication([], True)
    if case == "platform":
        print("ok")
        return
    app.initQgis()
    from qgis.gui import (QgsGui, QgsProcessingContextGenerator, QgsProcessingGui,
                          QgsProcessingParameterWidgetContext)
    from processing.core.Processing import Processing
    Processing.initialize()
    import vornel_processing
    plugin = vornel_processing.classFactory(None)
    plugin.initGui()
    registry = QgsApplication.processingRegistry()
    project = QgsProject.instance()
    if "raster" in case:
        path = os.path.join(scratch, "codes.tif")
        dataset = gdal.GetDriverByName("GTiff").Create(path, 3, 2, 1, gdal.GDT_Int32)
        dataset.SetGeoTransform((612345.0, 25.0, 0.0, 4650220.0, 0.0, -25.0))
        dataset.GetRasterBand(1).WriteArray(numpy.array([[1, 2, 3], [3, 2, 1]], "int32"))
        dataset = None
        layer = QgsRasterLayer(path, "codes")
    else:
        layer = QgsVectorLayer("Polygon?crs=EPSG:32632&field=code:integer", "codes", "memory")
    assert layer.isValid(), case
    project.addMapLayer(layer)

    if case.startswith("dialog"):
        # The dialog that QGIS opens from the Processing toolbox; its layer lists show the
        # project's layer.
        from processing.gui.AlgorithmDialog import AlgorithmDialog
        dialog = AlgorithmDialog(registry.createAlgorithmById("vornel:cnraster"), parent=None)
        dialog.show()
        app.processEvents()
        wrappers = dialog.mainWidget().wrappers
        context = QgsProcessingContext()
        context.setProject(project)
        for name, field in LAYERS:
            assert wrappers[name].parameterValue() == layer.id(), (name, case)
            wrappers[field].setParameterValue("code", context)
        parameters = dialog.createProcessingParameters()
        for name, field in LAYERS:
            assert parameters[field] == "code", (field, parameters)
        dialog.close()
        app.processEvents()
        print("ok")
        return

    # The parameters' widget wrappers, as a dialog makes them, each with the project's context.
    algorithm = registry.algorithmById("vornel:cnraster")
    context = QgsProcessingContext()
    context.setProject(project)

    class Generator(QgsProcessingContextGenerator):
        def processingContext(self):
            return context

    generator = Generator()
    widget_context = QgsProcessingParameterWidgetContext()
    widget_context.setProject(project)
    wrappers, widgets = {}, []  # the widgets are kept: nothing else holds them
    for definition in algorithm.parameterDefinitions():
        wrapper = QgsGui.processingGuiRegistry().createParameterWidgetWrapper(
            definition, QgsProcessingGui.Standard)
        if wrapper is None:
            continue
        wrapper.setWidgetContext(widget_context)
        wrapper.registerProcessingContextGenerator(generator)
        widgets.append(wrapper.createWrappedWidget(context))
        wrappers[definition.name()] = wrapper
    everyone = list(wrappers.values())
    for name, field in LAYERS:
        if case.endswith("picked"):
            # The user picks the layer after the dialog is set up.
            wrappers[field].postInitialize(everyone)
            wrappers[name].setWidgetValue(layer.id(), context)
        else:
            # The layer is there when the dialog is set up.
            wrappers[name].setWidgetValue(layer.id(), context)
            wrappers[field].postInitialize(everyone)
        app.processEvents()
        assert wrappers[name].parameterValue() == layer.id(), (name, case)
        wrappers[field].setWidgetValue("code", context)
        assert wrappers[field].parameterValue() == "code", (field, case)
    print("ok")


def run_child(case):
    scratch = tempfile.mkdtemp(prefix="vornel-qgis-dialog-")
    os.chmod(scratch, stat.S_IRWXU)
    # A throwaway home, profile and runtime folder: the test never touches the user's QGIS.
    environment = dict(os.environ, HOME=scratch, XDG_RUNTIME_DIR=scratch,
                       QT_QPA_PLATFORM="offscreen", GDAL_PAM_ENABLED="NO")
    try:
        return subprocess.run([sys.executable, os.path.abspath(__file__), "--child", case,
                               scratch], env=environment, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True, timeout=300)
    finally:
        shutil.rmtree(scratch)


class DialogTest(unittest.TestCase):
    def check(self, case):
        result = run_child(case)
        self.assertEqual(result.returncode, 0,
                         "{}: exit status {}\n{}{}".format(case, result.returncode,
                                                          result.stdout, result.stderr))
        self.assertEqual(result.stdout.split()[-1:], ["ok"], result.stdout + result.stderr)

    def test_dialog_with_a_raster_in_the_project(self):
        self.check("dialog-raster")

    def test_dialog_with_a_polygon_layer_in_the_project(self):
        self.check("dialog-vector")

    def test_raster_there_when_the_widgets_are_set_up(self):
        self.check("wrappers-raster")

    def test_raster_picked_after_the_widgets_are_set_up(self):
        self.check("wrappers-raster-picked")

    def test_polygon_layer_there_when_the_widgets_are_set_up(self):
        self.check("wrappers-vector")

    def test_polygon_layer_picked_after_the_widgets_are_set_up(self):
        self.check("wrappers-vector-picked")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        child(sys.argv[2], sys.argv[3])
        sys.exit(0)
    try:
        import qgis.core  # noqa: F401
    except ImportError as error:
        print("skipped: QGIS's Python is not importable here ({})".format(error))
        sys.exit(77)
    platform = run_child("platform")
    if platform.returncode != 0:
        print("skipped: no GUI platform starts here (Qt's offscreen):\n" + platform.stderr)
        sys.exit(77)
    unittest.main()
