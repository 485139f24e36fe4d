#!/usr/bin/env python3
"""Unit tests of the QGIS plugin's plain-Python parts: the CN table from a matrix and from CSV
files, its renumbering and its faults, the files of a run folder, the data-type choice, the
program's run, the plugin's version and its zip. They need neither QGIS nor the program.
    python3 tests/qgis/plugin_unit_test.py"""

import ast
import errno
import math
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest
import zipfile
from unittest import mock
from xml.etree import ElementTree

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PLUGIN = os.path.join(SOURCE, "qgis", "vornel_processing")
sys.path.insert(0, os.path.join(SOURCE, "qgis"))

from vornel_processing import (cn_table, program_run, program_search, program_version,  # noqa: E402
                               run_folder, storm)

try:
    import numpy
    from vornel_processing import fixed_text
except ImportError:  # the grids' text needs numpy, the rest of the plugin's plain parts not
    numpy = None
from vornel_processing.cn_table import TableError  # noqa: E402

import make_plugin_zip  # noqa: E402

SAMPLE_MATRIX = [1, 1, 70, 1, 2, 80, 2, 1, 60, 2, 2, 75, 3, 1, 72.5, 3, 2, 90]


def matrix_table(cells):
    return cn_table.build_table(cn_table.rows_from_matrix(cells))


def csv_table(data):
    return cn_table.build_table(*cn_table.rows_from_csv(data))


def table_fault(cells):
    with unittest.TestCase().assertRaises(TableError) as raised:
        matrix_table(cells)
    return str(raised.exception)


class TableTest(unittest.TestCase):
    def test_sample_matrix_keeps_its_classes(self):
        table = matrix_table(SAMPLE_MATRIX)
        self.assertEqual(table.land_use_codes, (1, 2, 3))
        self.assertEqual(table.permeability_codes, (1, 2))
        self.assertEqual(table.values, (70, 80, 60, 75, 72.5, 90))

    def test_sparse_codes_renumbered_in_order(self):
        # CORINE-like land-use codes in any row order, negative and zero permeability codes.
        cells = []
        for land_use, base in ((512, 100), (111, 90), (-3, 10), (211, 60)):
            for permeability, step in ((7, 2), (0, 1), (-1, 0)):
                cells += [str(land_use), str(permeability), str(base - step)]
        table = matrix_table(cells)
        self.assertEqual(table.land_use_codes, (-3, 111, 211, 512))
        self.assertEqual(table.permeability_codes, (-1, 0, 7))
        self.assertEqual([table.cn(2, j) for j in (1, 2, 3)], [90, 89, 88])
        self.assertEqual(table.cn(4, 3), 98)
        self.assertEqual(table.cn(1, 1), 10)

    def test_values_held_in_single_precision(self):
        table = matrix_table(["1", "1", "0.1", "1", "2", "+1e2", "2", "1", ".5", "2", "2", "7."])
        self.assertEqual(table.values, (cn_table.to_single(0.1), 100.0, 0.5, 7.0))
        self.assertNotEqual(table.values[0], 0.1)

    def test_each_fault_named(self):
        cases = [
            (["1", "1", "70", "1", "2", "80", "2", "1", "60"],
             "missing pairs (land-use code, permeability code): (2, 2)"),
            (["1", "1", "70", "1", "1", "71"],
             "pairs given more than once (land-use code, permeability code): (1, 1)"),
            (["1.5", "1", "70"],
             "codes that are not integers of at most 18 digits: row 1 ('1.5')"),
            (["1", "1e2", "70", "", "1", "70"],
             "codes that are not integers of at most 18 digits: row 1 ('1e2'), row 2 ('')"),
            # The method's range: a typing error of 850 for 85 is named with its pair.
            (["1", "1", "850", "1", "2", "-1", "2", "1", "100", "2", "2", "0"],
             "CN values outside 0 to 100 (land-use code, permeability code, CN): (1, 1, 850), "
             "(1, 2, -1)."),
            (["1000000000000000000", "1", "70"],
             "codes that are not integers of at most 18 digits: row 1 ('1000000000000000000')"),
            # Leading zeros are no digits: a code of 18 digits, which the table takes.
            (["-000999999999999999999", "1", "70", "1", "2", "70"],
             "missing pairs (land-use code, permeability code): (-999999999999999999, 2), (1, 1)"),
            (["1", "1", "nan"], "CN values that are not finite numbers: row 1 ('nan')"),
            (["1", "1", "inf"], "CN values that are not finite numbers: row 1 ('inf')"),
            # Finite as a double, an infinity in single precision, as the program holds it.
            (["1", "1", "1e39"], "CN values that are not finite numbers: row 1 ('1e39')"),
            (["1", "1", "1_0"], "CN values that are not finite numbers: row 1 ('1_0')"),
            (["1", "1", "70,5"], "CN values that are not finite numbers: row 1 ('70,5')"),
            (["1", "1", ""], "CN values that are not finite numbers: row 1 ('')"),
        ]
        for cells, named in cases:
            with self.subTest(cells=cells):
                self.assertIn(named, table_fault(cells))

    def test_integer_valued_reals_and_text_codes(self):
        # Text codes (soil groups) are classes after the integers, matched exactly after trimming.
        table = matrix_table(["111.0", " B ", "70", "111", "A/D", "80", "+0112.", "B", "60",
                              112, "A/D", "75", "111", "2", "72", "112", "2", "71"])
        self.assertEqual(table.land_use_codes, (111, 112))
        self.assertEqual(table.permeability_codes, (2, "A/D", "B"))
        self.assertEqual(table.permeability_classes(), {2: 1, "A/D": 2, "B": 3})
        self.assertEqual(table.cn(1, 3), 70)

    def test_every_kind_of_fault_in_one_message(self):
        message = table_fault(["1", "1", "70", "1", "1", "70", "2", "2", "x", "1.5", "1", "5"])
        self.assertRegex(message, r"^The CN table cannot be used: codes .*; CN values .*; "
                                  r"missing pairs .*\(1, 2\), \(2, 1\); pairs given more .*\.$")

    def test_first_twenty_pairs_and_how_many_more(self):
        # Land-use codes 1..5 by permeability codes 1..6, the diagonal and (1, 6) given: 24 missing.
        cells = []
        for k in range(1, 6):
            cells += [str(k), str(k), "70"]
        cells += ["1", "6", "70"]
        message = table_fault(cells)
        missing = re.findall(r"\(\d+, \d+\)", message)
        self.assertEqual(len(missing), cn_table.NAMED_AT_MOST)
        self.assertEqual(missing[:3], ["(1, 2)", "(1, 3)", "(1, 4)"])
        self.assertIn(" and 4 more", message)

    def test_matrix_shapes_refused(self):
        with self.assertRaisesRegex(TableError, "has 4 cells: it needs three per row"):
            cn_table.rows_from_matrix([1, 1, 70, 2])
        with self.assertRaisesRegex(TableError, "no rows"):
            cn_table.build_table([])


class CsvTest(unittest.TestCase):
    def test_forms_of_the_file(self):
        expected = matrix_table(SAMPLE_MATRIX)
        sample = "uso,perm,cn\n1,1,70\n1,2,80\n2,1,60\n2,2,75\n3,1,72.5\n3,2,90\n"
        forms = {
            "commas": sample,
            "CR LF and blank lines": sample.replace("\n", "\r\n") + "\r\n\r\n",
            "quotes and spaces": '"uso", "perm", "cn"\n' + "".join(
                '"{}", {} ,"{}"\n'.format(*line.split(",")) for line in sample.splitlines()[1:]),
            "semicolons with decimal commas": sample.replace(",", ";").replace("72.5", "72,5"),
            "semicolons with decimal points": sample.replace(",", ";"),
            "quoted decimal comma": sample.replace(",", ";").replace("72.5", '"72,5"'),
        }
        for name, text in forms.items():
            for prefix in (b"", b"\xef\xbb\xbf"):
                with self.subTest(form=name, byte_order_mark=bool(prefix)):
                    self.assertEqual(csv_table(prefix + text.encode("ascii")), expected)

    def test_header_in_a_spreadsheet_code_page(self):
        data = "uso;permeabilit\xe0;CN\n1;1;70\n".encode("cp1252")
        self.assertEqual(csv_table(data).values, (70.0,))

    def test_decimal_comma_only_with_semicolons(self):
        with self.assertRaisesRegex(TableError, r"has 4 fields at line 2"):
            cn_table.rows_from_csv(b"a,b,c\n1,1,72,5\n")
        with self.assertRaisesRegex(TableError, r"line 3 \('1.000,5'\)"):
            csv_table(b"a;b;c\n1;1;70\n1;2;1.000,5\n")

    def test_fault_names_the_file_line(self):
        with self.assertRaisesRegex(TableError, r"missing pairs .*: \(2, 1\)"):
            csv_table(b"a,b,c\n1,1,70\n1,2,80\n\n2,2,75\n")
        with self.assertRaisesRegex(TableError, r"not integers of .* digits: line 4 \('1.5'\)"):
            csv_table(b"a,b,c\n1,1,70\n\n1,1.5,80\n")

    def test_columns_chosen_by_header_name(self):
        data = (b"descrizione;CN;codice;permeabilita\n"
                b"Tessuto urbano;70;111.0;1\nSeminativi;60,5;211;1\n")
        rows, decimal_comma = cn_table.rows_from_csv(data, ("Codice", "PERMEABILITA", "cn"))
        table = cn_table.build_table(rows, decimal_comma)
        self.assertEqual(table.land_use_codes, (111, 211))
        self.assertEqual(table.values, (70.0, 60.5))
        # Unnamed columns are the first three, in order; a name that is not there is refused.
        four = b"uso,perm,cn,nota\n1,1,70,bosco\n"
        self.assertEqual(cn_table.build_table(cn_table.rows_from_csv(four)[0]).values, (70.0,))
        with self.assertRaisesRegex(TableError, r"no column 'CN_2'; its columns are: uso, perm"):
            cn_table.rows_from_csv(four, (None, None, "CN_2"))


class RunFolderTest(unittest.TestCase):
    def test_control_file_of_the_sample(self):
        control = run_folder.control_file(matrix_table(SAMPLE_MATRIX), 3)
        self.assertEqual(control, textwrap.dedent("""\
            uso.asc
            perm.asc
            bacini.asc
            3
            cn.asc
            3
            2
            70, 80
            60, 75
            72.5, 90
            """))

    def test_single_text_reads_back_as_itself(self):
        for value in (0.1, 72.5, 1e10, 3.4028234e38, 1e-45, 123456.789, -0.0, 2**24 + 2.0):
            single = cn_table.to_single(value)
            text = run_folder.single_text(single)
            with self.subTest(value=value, text=text):
                self.assertNotIn("e", text.lower())
                self.assertEqual(cn_table.to_single(float(text)), single)
        self.assertEqual(run_folder.single_text(cn_table.to_single(0.1)), "0.1")

    def test_header_coordinates_in_full(self):
        geometry = run_folder.GridGeometry(5, 4, 612345.67, -4650120.0, 1 / 12000)
        self.assertEqual(run_folder.grid_header(geometry, 255), textwrap.dedent("""\
            ncols 5
            nrows 4
            xllcorner 612345.67
            yllcorner -4650120.0
            cellsize 0.00008333333333333333
            NODATA_value 255
            """))
        for value in (1e-300, 1e300, 0.1 + 0.2):
            self.assertEqual(float(run_folder.plain_number(value)), value)

    def test_nodata_value_and_data_type(self):
        cases = [
            # CN values, land-use classes, no-data value, data type
            ([70, 80, 254.4], 3, 255, "Byte"),
            ([70, 254.5], 3, 255, "Byte"),  # 254.5 is written 254, halves to even
            ([70, 255], 3, -9999, "Int16"),
            ([70, -0.4], 3, 255, "Byte"),
            ([70, -0.6], 3, -9999, "Int16"),
            ([70] * 255, 255, -9999, "Int16"),  # class 255 would be no-data
            ([70, -9999], 2, -10000, "Int16"),
            ([70, 40000], 2, -9999, "Int32"),
            ([70, -40000], 2, -9999, "Int32"),
            ([-9999, -2**31], 2, -2**31 - 1, "Float64"),
            ([70, 3e9], 2, -9999, "Float64"),
        ]
        for values, n1, nodata, data_type in cases:
            n2 = len(values) // n1
            table = cn_table.CnTable(tuple(range(n1)), tuple(range(n2)),
                                     tuple(cn_table.to_single(v) for v in values))
            with self.subTest(values=values[:3], n1=n1):
                self.assertEqual(run_folder.land_use_nodata(table), nodata)
                self.assertEqual(run_folder.cn_data_type(table, nodata), data_type)
        table = matrix_table(SAMPLE_MATRIX)
        self.assertEqual(run_folder.cn_data_type(table, -99.5), "Float32")

    def test_basin_report(self):
        data = (b"bacino,celle,celle_valide,nulle_uso,nulle_permeabilita,area,cn_medio\r\n"
                b"1,8,7,1,0,5000.000000,72.14\r\n"
                b"2,0,0,0,0,0.000000,\r\n"
                b"3,6,4,1,1,+INF,-INF\r\n"
                b"4,6,4,1,1,3750.000000,+NAN\r\n")
        rows = run_folder.read_basin_report(data)
        self.assertEqual(rows[:3], [(1, 8, 7, 1, 0, 5000.0, 72.14), (2, 0, 0, 0, 0, 0.0, None),
                                    (3, 6, 4, 1, 1, math.inf, -math.inf)])
        self.assertTrue(math.isnan(rows[3][6]))
        self.assertEqual(run_folder.read_basin_report(data.split(b"\r\n")[0] + b"\r\n"), [])
        for broken in (b"", data[:-2], data.replace(b"\r\n", b"\n"), data.replace(b"72.14", b"x"),
                       data.replace(b",5000", b""), data.replace(b"bacino", b"basin")):
            with self.subTest(broken=broken[-30:]):
                with self.assertRaises(run_folder.ReportError):
                    run_folder.read_basin_report(broken)


class StormTest(unittest.TestCase):
    def test_program_arguments_of_the_parameters(self):
        self.assertEqual(storm.program_arguments(50.8, 1, 0, False),
                         ("--storm", "50.8", "--arc", "II", "--ia-ratio", "0.2"))
        self.assertEqual(storm.program_arguments(100, 2, 1, True),
                         ("--storm", "100.0", "--arc", "III", "--ia-ratio", "0.05",
                          "--runoff-grid", "deflusso.asc"))

    def test_table_warnings_of_the_runoff_method(self):
        # Soil groups in the table's order D, A, C; 311's CN falls from A to C and from A to D,
        # 211's from C to D; a CN of 0; the dual group A/D is no group of its own.
        table = csv_table(b"uso;hsg;CN\n311;D;50\n311;A;60\n311;C;55\n311;A/D;10\n"
                          b"211;D;80\n211;A;0\n211;C;85\n211;A/D;90\n")
        self.assertEqual(storm.table_warnings(table), [
            "The CN table gives CN 0, no runoff at any storm (often a stand-in for \"no "
            "value\"), to: 211/A.",
            "Land-use code 211: CN 80 for soil group D is below CN 85 for soil group C; the CN "
            "grows from A to D.",
            "Land-use code 311: CN 55 for soil group C is below CN 60 for soil group A; the CN "
            "grows from A to D.",
            "Land-use code 311: CN 50 for soil group D is below CN 60 for soil group A; the CN "
            "grows from A to D.",
            "Land-use code 311: CN 50 for soil group D is below CN 55 for soil group C; the CN "
            "grows from A to D."])
        self.assertEqual(storm.table_warnings(matrix_table(SAMPLE_MATRIX)), [])

    def test_basin_report_with_the_runoff_columns(self):
        data = (run_folder.RUNOFF_HEADER.encode() + b"\r\n"
                b"1,8,7,1,0,5000.000000,72.14,72.14,98.08,19.62,7.52,8.30,73.23,36.3\r\n"
                b"2,0,0,0,0,0.000000,,,,,,,,\r\n"
                b"3,6,4,1,1,3750.000000,30.00,30.00,592.67,118.53,0.00,0.00,,0.0\r\n")
        rows = run_folder.read_basin_report(data)
        self.assertEqual(rows, [
            (1, 8, 7, 1, 0, 5000.0, 72.14, 72.14, 98.08, 19.62, 7.52, 8.30, 73.23, 36.3),
            (2, 0, 0, 0, 0, 0.0) + (None,) * 8,
            (3, 6, 4, 1, 1, 3750.0, 30.0, 30.0, 592.67, 118.53, 0.0, 0.0, None, 0.0)])
        with self.assertRaises(run_folder.ReportError):  # a runoff row under the plain header
            run_folder.read_basin_report(data.replace(run_folder.RUNOFF_HEADER.encode(),
                                                      run_folder.BASIN_REPORT_HEADER.encode()))


@unittest.skipIf(os.name == "nt", "the stand-in programs are POSIX shell scripts")
class ProgramRunTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vornel-plugin-test-")

    def tearDown(self):
        for name in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, name))
        os.rmdir(self.folder)

    def stand_in(self, body):
        path = os.path.join(self.folder, "stand-in")
        with open(path, "w") as script:
            script.write("#!/bin/sh\n" + body)
        os.chmod(path, stat.S_IRWXU)
        return path

    def test_console_status_and_pauses(self):
        program = self.stand_in(
            'read a; read b; printf "elaborazione\\r\\nERRORE 8 - l\'\\340 \\r\\n\\r\\n"; '
            'pwd > where; exit 1\n')
        run = program_run.run_program(program, self.folder, lambda: False)
        self.assertEqual(run.status, 1)
        self.assertEqual(run.console, "elaborazione\r\nERRORE 8 - l'\xe0 \r\n\r\n")
        self.assertEqual(run.last_line(), "ERRORE 8 - l'\xe0")
        with open(os.path.join(self.folder, "where")) as where:
            self.assertEqual(os.path.realpath(where.read().strip()), os.path.realpath(self.folder))

    def test_cancel_ends_the_process(self):
        program = self.stand_in("echo $$ > pid; exec sleep 60\n")
        started = time.monotonic()
        with self.assertRaises(program_run.Cancelled):
            program_run.run_program(program, self.folder,
                                    lambda: os.path.exists(os.path.join(self.folder, "pid")))
        self.assertLess(time.monotonic() - started, 30)
        with open(os.path.join(self.folder, "pid")) as pid:
            with self.assertRaises(ProcessLookupError):
                os.kill(int(pid.read()), 0)  # ended and waited for: not even a zombie


class ProgramVersionTest(unittest.TestCase):
    """A program is asked for its version in an empty folder of its own, with no input: one older
    than the plugin, or one that ignores --version and runs a batch there, is refused."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vornel-version-test-")
        self.addCleanup(shutil.rmtree, self.folder)

    def stand_in(self, name, body):
        path = os.path.join(self.folder, name)
        with open(path, "w") as script:
            script.write("#!/bin/sh\n" + body)
        os.chmod(path, stat.S_IRWXU)
        return path

    def test_the_plugins_version_or_a_later_one_is_taken(self):
        wanted = program_version.plugin_version()
        for stated in (wanted, "2099.1", wanted + ".1"):
            program = self.stand_in("vornel-" + stated, 'echo "vornel {}"\n'.format(stated))
            program_version.check_program(program)
            self.assertEqual(program_version.program_version(program), stated)

    def test_an_older_or_silent_program_is_refused_saying_what_it_found(self):
        wanted = program_version.plugin_version()
        older = self.stand_in("older", 'echo "vornel 2025.9"\n')
        # As a program from before --version: the banner, its pauses at the end of the input,
        # its log in the folder it runs in; nothing reaches the caller's folder.
        silent = self.stand_in("silent", "echo Programma; read a; read b; pwd > vornel.log\n")
        cases = [(older, "{} is version 2025.9, older than this plugin ({})".format(older, wanted)),
                 (silent, "{} is too old for this plugin: it does not answer --version, as "
                          "programs before {} do not".format(silent, wanted))]
        for program, refusal in cases:
            with self.assertRaises(program_run.ProgramError) as raised:
                program_version.check_program(program)
            self.assertIn(refusal, str(raised.exception))
        self.assertEqual(sorted(os.listdir(self.folder)), ["older", "silent"])


class ProgramSearchTest(unittest.TestCase):
    """The four places in their order, each with a stand-in file; a bundled program whose folder
    cannot run it (chmod refused: read-only; access refused: noexec) is copied to the profile."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vornel-search-test-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.plugin = os.path.join(self.folder, "plugin")
        self.profile = os.path.join(self.folder, "profile")
        self.path_folder = os.path.join(self.folder, "on-path")
        os.makedirs(self.path_folder)
        path = os.environ["PATH"]
        os.environ["PATH"] = self.path_folder
        self.addCleanup(os.environ.__setitem__, "PATH", path)

    def file(self, *names, mode=0o755):
        path = os.path.join(self.folder, *names)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as stand_in:
            stand_in.write("#!/bin/sh\nexit 0\n")
        os.chmod(path, mode)
        return path

    def find(self, variable="", setting="", system="linux", machine="x86_64"):
        return program_search.find_program(program_search.Places(
            variable, setting, self.plugin, self.profile, system, machine))

    def test_order_of_the_places(self):
        variable, setting = self.file("variable"), self.file("setting")
        on_path = self.file("on-path", "vornel")
        bundled = self.file("plugin", "bin", "linux-x86_64", "vornel", mode=0o644)
        windows = self.file("plugin", "bin", "windows-x86_64", "vornel.exe")
        for (given, system, machine), (path, source) in [
                ((dict(variable=os.path.relpath(variable), setting=setting), "linux", "x86_64"),
                 (variable, "the environment variable VORNEL_PROGRAM")),
                ((dict(setting=setting), "linux", "x86_64"),
                 (setting, "Processing options, Providers, VORNEL")),
                (({}, "linux", "x86_64"), (bundled, "the plugin's bin/linux-x86_64")),
                (({}, "win32", "AMD64"), (windows, "the plugin's bin/windows-x86_64")),
                (({}, "darwin", "arm64"), (on_path, "PATH"))]:
            with self.subTest(given=given, system=system):
                self.assertEqual(self.find(system=system, machine=machine, **given),
                                 program_search.Program(path, source))
        # The unzip's dropped executable bits are restored in place.
        self.assertEqual(stat.S_IMODE(os.stat(bundled).st_mode), 0o755)
        os.remove(bundled)
        self.assertEqual(self.find().path, on_path)

    def test_a_value_set_that_is_not_a_file_is_an_error(self):
        setting = self.file("setting")
        self.file("plugin", "bin", "linux-x86_64", "vornel")
        for given, message in [
                (dict(variable="/no/such/vornel", setting=setting),
                 "set in the environment variable VORNEL_PROGRAM is not a file: /no/such/vornel"),
                (dict(setting=self.folder),
                 "set in Processing options, Providers, VORNEL is not a file: " + self.folder)]:
            with self.subTest(given=given):
                with self.assertRaisesRegex(program_search.ProgramError, re.escape(message)):
                    self.find(**given)

    def test_none_found_says_why_and_names_the_four_places(self):
        for platform, why in [
                (("linux", "x86_64"), "holds no program (bin/linux-x86_64/vornel is missing: a "
                                      "zip built without programs"),
                (("win32", "AMD64"), "(bin/windows-x86_64/vornel.exe is missing"),
                (("darwin", "arm64"), "programs for Linux and Windows on x86-64 only, not for "
                                      "macos-arm64. Build vornel from its sources"),
                (("linux", "aarch64"), "not for linux-aarch64")]:
            with self.subTest(platform=platform):
                with self.assertRaises(program_search.ProgramError) as raised:
                    self.find(system=platform[0], machine=platform[1])
                message = str(raised.exception)
                self.assertIn(why, message)
                for place in ("VORNEL_PROGRAM", "Processing options, Providers, VORNEL",
                              "on PATH"):
                    self.assertIn(place, message)

    def test_bundled_program_copied_where_its_folder_cannot_run_it(self):
        bundled = self.file("plugin", "bin", "linux-x86_64", "vornel", mode=0o644)
        copy = os.path.join(self.profile, "vornel", "linux-x86_64", "vornel")
        real_access, real_chmod = os.access, os.chmod

        def refused(path, mode, **kwargs):  # as chmod() answers on a read-only folder
            if path.startswith(self.plugin):
                raise OSError(errno.EROFS, "Read-only file system", path)
            real_chmod(path, mode, **kwargs)

        def noexec(path, mode, **kwargs):  # as access() answers on a folder mounted noexec
            return not path.startswith(self.plugin) and real_access(path, mode, **kwargs)

        for name, patch in (("read-only", mock.patch("os.chmod", refused)),
                            ("noexec", mock.patch("os.access", noexec))):
            with self.subTest(name), patch:
                found = self.find()
                self.assertEqual(found, program_search.Program(
                    copy, "the plugin's bin/linux-x86_64, copied into the QGIS profile's folder"))
            with open(copy) as copied, open(bundled) as source:
                self.assertEqual(copied.read(), source.read())
            self.assertTrue(os.access(copy, os.X_OK))
            self.assertEqual(os.listdir(os.path.dirname(copy)), ["vornel"])
        # A copy of other bytes (the plugin was updated) is replaced; the same bytes are kept.
        with open(bundled, "a") as updated:
            updated.write("# 2\n")
        with mock.patch("os.access", noexec):
            self.assertEqual(self.find().path, copy)
            with open(copy) as copied:
                self.assertTrue(copied.read().endswith("# 2\n"))
            kept = os.stat(copy).st_ino
            self.find()
            self.assertEqual(os.stat(copy).st_ino, kept)

    def test_bundled_program_that_can_run_nowhere(self):
        bundled = self.file("plugin", "bin", "linux-x86_64", "vornel", mode=0o644)
        with mock.patch("os.access", lambda *args, **kwargs: False):
            with self.assertRaisesRegex(program_search.ProgramError,
                                        "cannot run in the plugin's folder .*, nor in the QGIS "
                                        "profile's folder, as .*: set a program"):
                self.find()
        shutil.rmtree(self.profile)
        os.chmod(bundled, 0o644)
        os.makedirs(os.path.join(self.profile, "vornel"))
        with open(os.path.join(self.profile, "vornel", "linux-x86_64"), "w"):
            pass  # a file where the copy's folder would be
        with mock.patch("os.chmod", lambda *args, **kwargs: None):
            with self.assertRaisesRegex(program_search.ProgramError,
                                        "cannot run in the plugin's folder .*, and it cannot be "
                                        "copied to "):
                self.find()


@unittest.skipIf(numpy is None, "numpy is not installed")
class FixedTextTest(unittest.TestCase):
    def test_fields_read_back_as_their_classes(self):
        classes = [[0, 1, 7], [3, 0, 2]]
        for count, width in ((9, 4), (999, 4), (1000, 8), (123456, 8)):
            with self.subTest(count=count):
                fields = fixed_text.class_fields(count)
                self.assertEqual(fields.itemsize, width)
                block = numpy.array(classes) * (count // 7)
                text = bytes(fixed_text.block_text(fields, block))
                lines = text.split(b"\n")
                self.assertEqual(lines[-1], b"")
                self.assertEqual([[int(word) for word in line.split()] for line in lines[:-1]],
                                 block.tolist())
                self.assertEqual(len(text), 2 * 4 * width)
        empty = numpy.array([[False, True, False], [False, False, True]])
        text = fixed_text.block_text(fixed_text.class_fields(9), numpy.array(classes), empty,
                                     fixed_text.class_fields(9)[0])
        self.assertEqual(bytes(text), b"   0   0   7   \n   3   0   0   \n")

    def test_land_use_nodata_for_one_field_width(self):
        cases = [
            ((70, 80.5, 0, 100), 255, 255),
            ((70, 80.5, 0, 100), -9999, fixed_text.FIXED_WIDTH_NODATA),
            ((70, 9999), -9999, fixed_text.FIXED_WIDTH_NODATA),
            ((70, 10000), -9999, -9999),  # a CN of five digits: fields of two widths
            ((70, -0.0), -9999, -9999),  # "-0" is a field of its own
        ]
        for values, nodata, exported in cases:
            with self.subTest(values=values, nodata=nodata):
                self.assertEqual(fixed_text.exported_nodata(values, nodata), exported)

    def program_rows(self, rows):
        """Rows as the program writes them: " %4.0f" fields, halves to even, CR LF."""
        return b"".join(b"".join(("%5.0f" % value).encode() for value in row) + b"\r\n"
                        for row in rows)

    def test_cn_grid_read_back(self):
        values = (70, 72.5, 73.5, 0, 100, 254)
        rows = [[70, 72.5, 255, 0], [73.5, 254, 100, 255]]
        for grid_nodata, nodata, dtype in ((255, 255, "u1"), (-999, -9999, "i2")):
            with self.subTest(nodata=nodata):
                decoder = fixed_text.CnDecoder(4, values, grid_nodata, nodata, dtype)
                text = self.program_rows(rows).replace(b"  255", b"%5d" % grid_nodata)
                cells = decoder.rows(text)
                self.assertEqual(cells.dtype, numpy.dtype(dtype))
                self.assertEqual(cells.tolist(), [[70, 72, nodata, 0], [74, 254, 100, nodata]])

    def test_cn_grid_faults_named(self):
        decoder = fixed_text.CnDecoder(2, (70, 100), 255, 255, "u1")
        self.assertEqual(decoder.rows(b"   70  255\r\n  100   70\r\n").tolist(),
                         [[70, 255], [100, 70]])
        for broken in (b"   71  255\r\n", b"   70  25 \r\n", b"  70  255 \r\n",
                       b"   70 1  0\r\n", b"   70  255\n\r", b"0  70  255\r\n",
                       b"   70   -0\r\n", b"   70 +100\r\n"):
            with self.subTest(broken=broken):
                with self.assertRaises(fixed_text.FieldError):
                    decoder.rows(broken)


def translated_sources():
    """The text of every tr() call in the plugin's code."""
    sources = set()
    for name in os.listdir(PLUGIN):
        if name.endswith(".py"):
            with open(os.path.join(PLUGIN, name), encoding="utf-8") as code:
                for node in ast.walk(ast.parse(code.read())):
                    if isinstance(node, ast.Call) and getattr(node.func, "id", None) == "tr":
                        sources.add(node.args[0].value)
    return sources


class TranslationTest(unittest.TestCase):
    TS = os.path.join(SOURCE, "qgis", "i18n", "vornel_processing_it.ts")
    QM = os.path.join(PLUGIN, "i18n", "vornel_processing_it.qm")

    def test_every_string_translated_with_its_placeholders(self):
        messages = {message.findtext("source"): message.findtext("translation")
                    for message in ElementTree.parse(self.TS).iter("message")}
        self.assertEqual(set(messages), translated_sources())
        for source, translation in messages.items():
            with self.subTest(source=source[:40]):
                self.assertEqual(re.findall(r"\{[^}]*\}", translation),
                                 re.findall(r"\{[^}]*\}", source))

    @unittest.skipIf(shutil.which("lrelease") is None, "lrelease (qttools5-dev-tools) is missing")
    def test_compiled_translation_is_up_to_date(self):
        with tempfile.TemporaryDirectory() as folder:
            built = os.path.join(folder, "it.qm")
            subprocess.run(["lrelease", "-silent", self.TS, "-qm", built], check=True)
            with open(built, "rb") as fresh, open(self.QM, "rb") as kept:
                self.assertEqual(fresh.read(), kept.read(),
                                 "run: lrelease qgis/i18n/vornel_processing_it.ts -qm " +
                                 os.path.relpath(self.QM, SOURCE))


class PackagingTest(unittest.TestCase):
    def test_version_is_the_projects(self):
        with open(os.path.join(SOURCE, "CMakeLists.txt")) as cmake:
            project = re.search(r"project\(vornel VERSION ([0-9.]+)", cmake.read()).group(1)
        self.assertEqual(make_plugin_zip.plugin_version(), project)

    PLUGIN_FILES = ["__init__.py", "cancelling.py", "cn_algorithm.py", "cn_conversion.py",
                    "cn_table.py", "errors.py", "fixed_text.py", "gdal_polygons.py",
                    "grid_export.py", "grid_stream.py", "grid_texts.py", "i18n.py",
                    "i18n/vornel_processing_it.qm", "icon.png", "leftovers.py", "metadata.txt",
                    "output_formats.py", "outputs.py", "plugin.py", "polygon_layers.py",
                    "program_run.py", "program_search.py", "program_version.py", "provider.py",
                    "run_checks.py", "run_folder.py", "run_grid.py", "run_in_folder.py",
                    "run_request.py", "run_setup.py", "run_stages.py", "stage_times.py",
                    "storm.py", "value_survey.py"]

    def zip_entries(self, extras=None):
        """{name in the plugin's folder: (mode, bytes)} of a zip made with those extras."""
        with tempfile.TemporaryDirectory() as folder:
            path = make_plugin_zip.make_zip(os.path.join(folder, "plugin.zip"), extras)
            with zipfile.ZipFile(path) as archive:
                prefix = "vornel_processing/"
                self.assertTrue(all(name.startswith(prefix) for name in archive.namelist()))
                return {info.filename[len(prefix):]: (info.external_attr >> 16,
                                                      archive.read(info))
                        for info in archive.infolist()}

    def test_quick_zip_holds_exactly_the_plugin(self):
        entries = self.zip_entries()
        self.assertEqual(sorted(entries), self.PLUGIN_FILES)
        metadata = entries["metadata.txt"][1].decode("utf-8")
        for entry in ("qgisMinimumVersion=3.22", "author=VORNEL developers",
                      "email=vornel@example.invalid", "hasProcessingProvider=yes",
                      "icon=icon.png"):
            self.assertIn(entry + "\n", metadata)
        self.assertTrue(entries["icon.png"][1].startswith(b"\x89PNG\r\n"))
        self.assertEqual({mode for mode, _ in entries.values()}, {stat.S_IFREG | 0o644})

    def test_quick_zip_says_it_holds_no_program(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "made", "quick.zip")
            printed = subprocess.run(
                [sys.executable, os.path.join(SOURCE, "qgis", "make_plugin_zip.py"),
                 "--no-programs", path], check=True, capture_output=True, text=True).stdout
            with zipfile.ZipFile(path) as archive:
                self.assertFalse(any("/bin/" in name for name in archive.namelist()))
        self.assertRegex(printed, r"^{}: \d+ bytes \(0\.\d\d MB\), holding no program: the "
                                  r"provider needs VORNEL_PROGRAM".format(re.escape(path)))

    def test_full_zip_adds_the_programs_and_the_sample(self):
        with tempfile.TemporaryDirectory() as folder:
            programs = {}
            for name, _, _ in make_plugin_zip.PROGRAMS:
                programs[name] = os.path.join(folder, os.path.basename(name))
                with open(programs[name], "wb") as stand_in:
                    stand_in.write(name.encode())
            entries = self.zip_entries(dict(programs, **make_plugin_zip.documents()))
        self.assertEqual(sorted(entries), sorted(self.PLUGIN_FILES + [
            "README.md", "bin/linux-x86_64/vornel", "bin/windows-x86_64/vornel.exe",
            "docs/architecture.md", "docs/development.md", "docs/performance.md",
            "examples/bacini.asc", "examples/perm.asc", "examples/uso.asc",
            "examples/vornel.dat"]))
        for name in programs:
            self.assertEqual(entries[name], (stat.S_IFREG | 0o755, name.encode()))
        with open(os.path.join(SOURCE, "examples", "vornel.dat"), "rb") as sample:
            self.assertEqual(entries["examples/vornel.dat"][1], sample.read())


if __name__ == "__main__":
    unittest.main()
