#!/usr/bin/python3
"""A client of the running program's automation object, as other programs use it: it talks to
"Vantrel.Document" on the session bus through dbus-python, with the types that the object's
introspection data gives. Run by automation_clients.sh, which starts the program on the
simulated camera on a private bus."""
import datetime
import os
import re
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

NAME = "Vantrel.Document"
PATH = "/Document"
IFACE = "Vantrel.Document"
ERR = "Vantrel.Document.Error.Code"

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
obj = bus.get_object(NAME, PATH)
doc = dbus.Interface(obj, IFACE)
props = dbus.Interface(obj, "org.freedesktop.DBus.Properties")


def get(name):
    return props.Get(IFACE, name)


def put(name, value):
    props.Set(IFACE, name, value)


def wait_until(predicate, seconds=30.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def fresh_frame():
    """Waits for the analysis of a frame taken after this call."""
    put("ComputationsDone", dbus.Boolean(False))
    assert wait_until(lambda: bool(get("ComputationsDone"))), "no frame was analysed"


def beam_area_and_centroid():
    """The beam area's start and size across and the centroid across."""
    return int(doc.GetStartPos(0)), int(doc.GetTotalSize(0)), float(doc.GetCenter(0))


def centroid_in_beam_area():
    start, size, cx = beam_area_and_centroid()
    return start <= cx <= start + size


def beam_area_settles(frames=3, seconds=30.0):
    """Waits until AutoTrack's beam area stays within two pixels over `frames` analysed frames:
    a test before may have left the area on a strip, from which it moves to the beam frame by
    frame (more slowly on a loaded machine)."""
    tolerance = 2.0 * float(doc.GetSampleSize())
    end = time.monotonic() + seconds
    last, steady = None, 0
    while time.monotonic() < end:
        fresh_frame()
        area = [float(v) for v in doc.GetBeamArea()[1:]]
        moved = last is None or max(abs(a - b) for a, b in zip(area, last)) > tolerance
        steady = 0 if moved else steady + 1
        if steady >= frames:
            return True
        last = area
    return False


class Automation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        put("AcquisitionMode", dbus.Int16(0))  # Analysis: Laser Positioning measures nothing
        put("ImageRotation", dbus.Int16(0))
        put("ImageFlip", dbus.Int16(0))
        put("AutoTracking", dbus.Boolean(True))
        put("GlobalDataCollection", dbus.Boolean(True))
        fresh_frame()

    def setUp(self):
        put("AutoTracking", dbus.Boolean(True))
        put("GlobalDataCollection", dbus.Boolean(True))
        self.assertTrue(beam_area_settles(), "AutoTrack's beam area did not settle")

    def refused(self, code, text, call):
        with self.assertRaises(dbus.DBusException) as ctx:
            call()
        self.assertEqual(ctx.exception.get_dbus_name(), ERR + str(code))
        self.assertEqual(ctx.exception.get_dbus_message(), text)

    def test_introspection_lists_every_member_with_its_dispatch_id(self):
        root = ET.fromstring(obj.Introspect(dbus_interface="org.freedesktop.DBus.Introspectable"))
        iface = next(i for i in root.findall("interface") if i.get("name") == IFACE)
        ids = {}
        for node in iface:
            ann = node.find("annotation[@name='Vantrel.Document.DispatchId']")
            ids[int(ann.get("value"))] = (node.tag, node.get("name"))
        self.assertEqual(sorted(ids), list(range(1, 76)))
        self.assertEqual([ids[i][0] for i in range(1, 23)], ["property"] * 22)
        self.assertEqual({ids[i][0] for i in range(23, 76)}, {"method"})
        self.assertEqual(ids[68], ("method", "GetAstigmatsim"))
        self.assertEqual(ids[46], ("method", "UseCliplevel"))
        self.assertEqual(ids[22], ("property", "RuduRovpagationAnalysis"))
        prop = iface.find("property[@name='CameraExposure']")
        self.assertEqual((prop.get("type"), prop.get("access")), ("d", "readwrite"))
        args = [(a.get("type"), a.get("direction")) for a in iface.find("method[@name='Get2DData']").findall("arg")]
        self.assertEqual(args, [("d", "in")] * 4 + [("n", "in"), ("aan", "out")])

    def test_properties_read_back_what_was_written(self):
        cases = [
            ("Averaging", dbus.Int16(7), 7),
            ("Averaging", dbus.Int16(1), 1),
            ("ISOWidthMethod", dbus.Int16(3), 3),
            ("ISOWidthMethod", dbus.Int16(1), 1),
            ("EllipticAnalysis", dbus.Boolean(True), True),
            ("FlatTopAnalysis", dbus.Boolean(True), True),
            ("FlatTopAnalysis", dbus.Boolean(False), False),
            ("GaussianFitAnalysis", dbus.Boolean(True), True),
            ("BackgroundCorrection", dbus.Int16(2), 2),
            ("BackgroundCorrection", dbus.Int16(0), 0),
            ("AngleUnits", dbus.Int16(1), 1),
            ("AngleUnits", dbus.Int16(0), 0),
            ("FlatTopThreshold", dbus.Double(25.0), 25.0),
            ("MagnificationFactor", dbus.Double(2.0), 2.0),
            ("MagnificationFactor", dbus.Double(1.0), 1.0),
            ("ProfileType", dbus.Int16(1), 1),
            ("ProfileType", dbus.Int16(0), 0),
            ("ProfileCrossHairsType", dbus.Int16(1), 1),
            ("ProfileCrossHairsType", dbus.Int16(0), 0),
            ("CameraGain", dbus.Int16(3), 3),
            ("CameraGain", dbus.Int16(0), 0),
            ("CameraExposure", dbus.Double(2.0), 2.0),
            ("AcquisitionMode", dbus.Int16(0), 0),
            ("TriggerMode", dbus.Int16(0), 0),
            ("ImageFlip", dbus.Int16(1), 1),
            ("ImageFlip", dbus.Int16(0), 0),
            ("ImageRotation", dbus.Int16(90), 90),
            ("ImageRotation", dbus.Int16(0), 0),
        ]
        for name, value, expected in cases:
            with self.subTest(name=name, value=value):
                put(name, value)
                self.assertAlmostEqual(get(name), expected, places=4)
        everything = props.GetAll(IFACE)
        self.assertEqual(len(everything), 22)
        self.assertIsInstance(everything["Averaging"], dbus.Int16)
        self.assertIsInstance(everything["CameraExposure"], dbus.Double)
        self.assertIsInstance(everything["EllipticAnalysis"], dbus.Boolean)

    def test_show_window_hides_and_shows_the_main_window(self):
        put("ShowWindow", dbus.Boolean(False))
        self.assertFalse(get("ShowWindow"))
        put("ShowWindow", dbus.Boolean(True))
        self.assertTrue(get("ShowWindow"))

    def test_refusals_name_their_code_and_the_range_checked(self):
        nan, inf = float("nan"), float("inf")
        r_int = "Value out of the acceptable range (%d...%d)."
        r_flt = "Value out of the acceptable range (%.3f...%.3f)."
        cases = [
            (1001, r_int % (0, 1), lambda: doc.GetWidth(2, 50.0)),
            (1001, r_int % (0, 1), lambda: doc.GetCenter(-1)),
            (1001, r_int % (1, 100), lambda: doc.GetWidth(0, 0.5)),
            (1001, r_int % (1, 100), lambda: doc.GetWidth(0, 100.5)),
            (1001, r_int % (1, 100), lambda: doc.GetWidth(0, nan)),
            (1001, r_int % (1, 100), lambda: doc.UseCliplevel(inf, True)),
            (1001, r_int % (1, 1000), lambda: put("Averaging", dbus.Int16(0))),
            (1001, r_int % (1, 1000), lambda: put("Averaging", dbus.Int16(1001))),
            (1001, r_flt % (0.001, 100.0), lambda: put("MagnificationFactor", dbus.Double(nan))),
            (1001, r_flt % (0.001, 100.0), lambda: put("MagnificationFactor", dbus.Double(100.5))),
            (1001, r_flt % (0.0, 100.0), lambda: put("FlatTopThreshold", dbus.Double(-inf))),
            (1001, r_int % (0, 1000000), lambda: doc.SetDivergenceMethod(1, -0.5, 50.0)),
            (1001, r_int % (0, 1000000), lambda: doc.SetDivergenceMethod(2, nan, 50.0)),
            (1001, r_int % (1, 100), lambda: doc.Get2DData(0.0, 10.0, 0.0, 10.0, 0)),
            (1002, "Error allocating the memory for array (Variant)", lambda: doc.GetProfileData(0, 0, -1)),
            (1003, "The selection value is invalid.", lambda: put("ISOWidthMethod", dbus.Int16(4))),
            (1003, "The selection value is invalid.", lambda: put("ImageRotation", dbus.Int16(45))),
            (1003, "The selection value is invalid.", lambda: put("AcquisitionMode", dbus.Int16(2))),
            (1003, "The selection value is invalid.", lambda: doc.SetDivergenceMethod(4, 1.0, 50.0)),
            (1003, "The selection value is invalid.", lambda: doc.GetRuduRovpagationRatio(0)),
            (1003, "The selection value is invalid.", lambda: doc.GetAstigmatsim()),
            (
                1004,
                "One of the parameter value or a combination of two or more parameters values is invalid.",
                lambda: doc.Get2DData(10.0, 10.0, 0.0, 50.0, 1),
            ),
            (1005, "The data analysis required for this parameter was not enabled.", lambda: doc.GetFlatTopMin()),
            (1005, "The data analysis required for this parameter was not enabled.", lambda: doc.GetTotalEnergy()),
        ]
        put("FlatTopAnalysis", dbus.Boolean(False))
        for code, text, call in cases:
            with self.subTest(code=code, text=text):
                self.refused(code, text, call)
        # A refused setter changed nothing.
        self.assertEqual(get("Averaging"), 1)
        self.assertAlmostEqual(get("MagnificationFactor"), 1.0, places=5)

    def test_positions_are_checked_against_both_frame_limits(self):
        pitch = float(doc.GetSampleSize())
        limits = set()
        for call in (
            lambda: doc.SetBeamArea(1e9, 0.0, 0.0, 10.0),  # a left edge beyond the right of the frame
            lambda: doc.SetBeamArea(float("nan"), 10.0, 0.0, 10.0),
            lambda: doc.Get2DData(0.0, -float("inf"), 0.0, 10.0, 1),
            lambda: doc.SetProfileCrossHairsPos(-50.0, 0.0),
        ):
            with self.assertRaises(dbus.DBusException) as ctx:
                call()
            self.assertEqual(ctx.exception.get_dbus_name(), ERR + "1001")
            m = re.fullmatch(r"Value out of the acceptable range \(0\.\.\.(\d+)\)\.", ctx.exception.get_dbus_message())
            self.assertIsNotNone(m, ctx.exception.get_dbus_message())
            limits.add(int(m.group(1)))
        self.assertEqual(len(limits), 1)
        # The named limit is the frame's width in whole µm, worked out from the pixel size as the
        # decimal number it is (1040 x 6.45 is 6708, not the 6707 of the single-precision size).
        limit = limits.pop()
        decimal = float("%.7g" % pitch)
        width = round(limit / pitch)
        self.assertEqual(limit, int(width * decimal))
        put("AutoTracking", dbus.Boolean(False))
        try:
            self.assertTrue(doc.SetBeamArea(0.0, width * pitch, 0.0, 10 * pitch))
            self.assertEqual(int(doc.GetNumPts(0)), width)
            self.refused(1001, "Value out of the acceptable range (0...%d)." % limit,
                         lambda: doc.SetBeamArea(0.0, (width + 1) * pitch, 0.0, 10 * pitch))
        finally:
            put("AutoTracking", dbus.Boolean(True))

    def test_wrong_argument_types_are_invalid_args(self):
        with self.assertRaises(dbus.DBusException) as ctx:
            props.Set(IFACE, "Averaging", dbus.Int32(5))
        self.assertEqual(ctx.exception.get_dbus_name(), "org.freedesktop.DBus.Error.InvalidArgs")
        with self.assertRaises(dbus.DBusException) as ctx:
            doc.GetWidth(dbus.Int32(0), dbus.Double(50.0), signature="id")
        self.assertEqual(ctx.exception.get_dbus_name(), "org.freedesktop.DBus.Error.InvalidArgs")

    def test_widths_centroid_and_clip_keys_of_the_width_method(self):
        put("ISOWidthMethod", dbus.Int16(1))
        doc.UseCliplevel(13.5, True)
        fresh_frame()
        assert wait_until(lambda: float(doc.GetWidth(0, 13.5)) > 0.0), "no 13.5 % width was measured"
        w = float(doc.GetWidth(0, 13.5))
        self.assertGreater(w, 0.0)
        # Encircled energy keys the level by its complement: 13.5 % reads the level 86.5 %.
        put("ISOWidthMethod", dbus.Int16(2))
        self.assertEqual(float(doc.GetWidth(0, 13.5)), 0.0)
        doc.UseCliplevel(13.5, True)
        fresh_frame()
        self.assertGreater(float(doc.GetWidth(0, 13.5)), 0.0)
        doc.UseCliplevel(13.5, False)
        put("ISOWidthMethod", dbus.Int16(1))
        doc.UseCliplevel(13.5, False)
        fresh_frame()
        self.assertEqual(float(doc.GetWidth(0, 13.5)), 0.0)
        pitch = float(doc.GetSampleSize())
        # Each call may read another frame's area and centroid while the area still moves.
        self.assertTrue(wait_until(centroid_in_beam_area, 10.0), beam_area_and_centroid())
        self.assertGreater(pitch, 0.0)

    def test_profiles_with_their_bounds(self):
        # The profile's length follows the beam area from frame to frame: collection stops on a
        # frame with a profile, so every call reads that one.
        n = 0
        for _ in range(20):
            fresh_frame()
            put("GlobalDataCollection", dbus.Boolean(False))
            n = int(doc.GetProfileNumPts(0))
            if n > 10:
                break
            put("GlobalDataCollection", dbus.Boolean(True))
        self.addCleanup(put, "GlobalDataCollection", dbus.Boolean(True))
        self.assertGreater(n, 10)
        present, points = doc.GetProfileData(0, 0, 10)
        self.assertTrue(present)
        self.assertEqual(len(points), 10)
        present, points = doc.GetProfileData(0, 1, 2**31 - 1)  # start + count beyond 32 bits
        self.assertTrue(present)
        self.assertEqual(len(points), n - 1)
        self.assertEqual(tuple(doc.GetProfileData(0, n, 5)), (True, []))
        self.assertEqual(tuple(doc.GetProfileData(0, n + 1, 5)), (False, []))
        self.assertEqual(tuple(doc.GetProfileData(0, -1, 5)), (False, []))
        self.assertGreater(float(doc.GetProfileSampleSize(1)), 0.0)

    def test_two_d_data_has_the_dimensions_of_the_rounded_rectangle(self):
        # Both reads of one frame: collection stops while they are made.
        put("GlobalDataCollection", dbus.Boolean(False))
        self.addCleanup(put, "GlobalDataCollection", dbus.Boolean(True))
        pitch = float(doc.GetSampleSize())
        columns = doc.Get2DData(0.0, 100.0, 0.0, 50.0, 1)
        self.assertEqual(len(columns), int(100.0 / pitch + 0.5))
        self.assertEqual({len(c) for c in columns}, {int(50.0 / pitch + 0.5)})
        coarse = doc.Get2DData(0.0, 100.0, 0.0, 50.0, 3)
        self.assertEqual(len(coarse), int(100.0 / pitch + 0.5) // 3)
        self.assertEqual(coarse[1][1], columns[3][3])

    def test_flat_top_and_beam_area(self):
        put("FlatTopAnalysis", dbus.Boolean(True))
        fresh_frame()
        lo, hi, mean = float(doc.GetFlatTopMin()), float(doc.GetFlatTopMax()), float(doc.GetFlatTopMean())
        self.assertTrue(lo <= mean <= hi, (lo, mean, hi))
        put("FlatTopAnalysis", dbus.Boolean(False))
        put("AutoTracking", dbus.Boolean(False))
        pitch = float(doc.GetSampleSize())
        self.assertTrue(doc.SetBeamArea(100 * pitch, 20 * pitch, 10 * pitch, 90 * pitch))  # normalised
        ok, left, right, top, bottom = doc.GetBeamArea()
        self.assertTrue(ok)
        self.assertEqual([round(v / pitch) for v in (left, right, top, bottom)], [20, 100, 10, 90])
        self.assertEqual(int(doc.GetNumPts(0)), 80)
        put("ProfileCrossHairsType", dbus.Int16(2))
        self.assertTrue(doc.SetProfileCrossHairsPos(50 * pitch, 40 * pitch))
        ok, x, y = doc.GetProfileCrossHairsPos()
        self.assertTrue(ok)
        self.assertEqual((round(x / pitch), round(y / pitch)), (50, 40))
        put("ProfileCrossHairsType", dbus.Int16(0))
        put("AutoTracking", dbus.Boolean(True))

    def test_divergence_method_round_trip(self):
        put("ISOWidthMethod", dbus.Int16(1))
        doc.SetDivergenceMethod(1, 250.0, 13.5)
        method, value, clip = doc.GetDivergenceMethod()
        self.assertEqual((int(method), float(value)), (1, 250.0))
        self.assertAlmostEqual(float(clip), 13.5, places=4)
        fresh_frame()
        self.assertGreater(float(doc.GetDivergence(0)), 0.0)
        # Only a value below 0 is refused: a point source 2 km away is one.
        doc.SetDivergenceMethod(2, 2e6, 13.5)
        self.assertEqual(tuple(doc.GetDivergenceMethod())[:2], (2, 2e6))
        doc.SetDivergenceMethod(0, 0.0, 0.0)
        self.assertEqual(tuple(doc.GetDivergenceMethod()), (0, 0.0, 0.0))
        self.refused(1005, "The data analysis required for this parameter was not enabled.",
                     lambda: doc.GetDivergence(0))

    def test_propagation_members_outside_the_mode(self):
        self.assertFalse(get("RuduRovpagationAnalysis"))
        self.assertTrue(doc.IsRuduRovpagation())
        self.assertFalse(doc.SetRuduRovpagationSettings(632.8, 100.0, 200.0, 300.0))
        self.assertEqual(tuple(doc.GetRuduRovpagationSettings()), (False, 0.0, 0.0, 0.0, 0.0))
        self.assertEqual(tuple(doc.IsFitWeighted())[1], 2)
        self.assertFalse(doc.SetFitWeighting(True, 3))
        self.assertTrue(doc.SetFitWeighting(False, 2))
        self.assertEqual(tuple(doc.IsFitWeighted()), (False, 2))
        self.assertTrue(doc.SetFitWeighting(True, 2))
        self.assertEqual(tuple(doc.IsFitWeighted()), (True, 2))

    def test_frame_saved_as_tiff_and_a_failed_save_answers_false(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "frame.tif")
            self.assertTrue(doc.SaveFrameAsTIFF(path))
            with open(path, "rb") as f:
                self.assertIn(f.read(4), (b"II*\x00", b"MM\x00*"))
            with open(path, "rb") as f:
                saved = f.read()
            os.mkdir(os.path.join(tmp, "folder"))
            for bad in (
                os.path.join(tmp, "no such folder", "frame.tif"),
                os.path.join(path, "frame.tif"),  # under a file
                os.path.join(tmp, "folder"),  # a folder of that name
            ):
                with self.subTest(path=bad):
                    self.assertFalse(doc.SaveFrameAsTIFF(bad))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), saved)
            os.rmdir(os.path.join(tmp, "folder"))
            self.assertEqual(os.listdir(tmp), ["frame.tif"])

    def test_camera_list_selection_and_auto_settings(self):
        cameras = list(doc.GetCameraList())
        self.assertGreaterEqual(len(cameras), 1)
        self.assertRegex(cameras[0], r"^Model .*; S/N: \d+$")
        self.assertFalse(doc.SelectCamera("Model none; S/N: 0"))
        self.assertTrue(doc.SelectCamera(cameras[0]))
        self.assertTrue(doc.CameraAutoSettings(timeout=60))
        put("GlobalDataCollection", dbus.Boolean(True))
        fresh_frame()
        self.assertIsInstance(doc.IsSaturated(), dbus.Boolean)
        self.assertGreater(int(doc.GetPeakIrradiance()), 0)

    def test_calibration_answers_later_and_other_calls_wait_their_turn(self):
        loop = GLib.MainLoop()
        answers = []

        def done(name):
            return lambda *r: (answers.append((name, r)), len(answers) == 2 and loop.quit())

        def failed(e):
            answers.append(("error", e))
            loop.quit()

        doc.DoCalibration(reply_handler=done("calibration"), error_handler=failed, timeout=25)
        doc.GetSampleSize(reply_handler=done("pitch"), error_handler=failed)
        GLib.timeout_add_seconds(30, loop.quit)
        loop.run()
        self.assertEqual([a[0] for a in answers], ["calibration", "pitch"])
        self.assertEqual(answers[0][1], (True,))
        calibrated, date, iso = doc.IsCalibrated()
        self.assertTrue(calibrated)
        # The OLE date (days since 30 December 1899) and the ISO text name the same moment.
        when = datetime.datetime.fromisoformat(str(iso))
        ole = datetime.datetime(1899, 12, 30) + datetime.timedelta(days=float(date))
        self.assertLess(abs((ole - when).total_seconds()), 1.0)
        self.assertLess(abs((datetime.datetime.now() - when).total_seconds()), 120)


class TenSpots(unittest.TestCase):
    """Beam propagation on the simulated camera's ten-spot picture of a beam of M² 2.0 with a
    250 µm waist at 1064 nm (automation_clients.sh starts the program so), measured as a user
    does: the background calibrated first (the simulated camera closes its beam shutter for
    it), then the mode turned on."""

    @classmethod
    def setUpClass(cls):
        put("AcquisitionMode", dbus.Int16(0))
        put("GlobalDataCollection", dbus.Boolean(True))

    def test_m2_of_the_simulated_beam_comes_back(self):
        put("ImageRotation", dbus.Int16(90))
        put("ImageFlip", dbus.Int16(1))
        put("AutoTracking", dbus.Boolean(False))
        self.assertTrue(doc.DoCalibration(timeout=25))
        put("RuduRovpagationAnalysis", dbus.Boolean(True))
        self.assertTrue(get("RuduRovpagationAnalysis"))
        self.assertTrue(get("AutoTracking"))  # the spots are always found
        self.assertTrue(doc.SetRuduRovpagationSettings(1064.0, 100.0, 200.0, 0.0))
        self.assertEqual(tuple(float(v) for v in doc.GetRuduRovpagationSettings()[1:]), (1064.0, 100.0, 200.0, 0.0))
        fresh_frame()
        fresh_frame()
        for axis in (0, 1):
            with self.subTest(axis=axis):
                self.assertAlmostEqual(float(doc.GetRuduRovpagationRatio(axis)), 2.0, delta=0.02)
                self.assertAlmostEqual(float(doc.GetBeamWaistWidthFromFit(axis)), 250.0, delta=5.0)
                self.assertGreater(float(doc.GetRayleighRange(axis)), 0.0)
                # The product and the ratio of one analysis: read again when a frame came in between.
                for _ in range(10):
                    ratio = float(doc.GetRuduRovpagationRatio(axis))
                    bpp = float(doc.GetBeamParameterProduct(axis))
                    if float(doc.GetRuduRovpagationRatio(axis)) == ratio:
                        break
                self.assertAlmostEqual(bpp, ratio * 1064.0 / 3141.5927, places=3)
        # A round beam: the two axes agree.
        self.assertLess(abs(float(doc.GetWaistAsymmetry()) - 1.0), 0.05)
        self.refused(1001, "Value out of the acceptable range (180.000...1400.000).",
                     lambda: doc.SetRuduRovpagationSettings(1500.0, 100.0, 200.0, 0.0))
        # Leaving the mode keeps what the mode set: the orientation, CW, AutoTrack and the beam
        # area of spot 5 (1040 x 1392 pixels after the turn). No frame is taken meanwhile, so
        # AutoTrack does not move the area before it is read.
        put("GlobalDataCollection", dbus.Boolean(False))
        self.addCleanup(put, "GlobalDataCollection", dbus.Boolean(True))
        put("RuduRovpagationAnalysis", dbus.Boolean(False))
        self.assertFalse(get("RuduRovpagationAnalysis"))
        self.assertEqual((int(get("ImageFlip")), int(get("ImageRotation"))), (2, 90))
        self.assertEqual(int(get("TriggerMode")), 0)
        self.assertTrue(get("AutoTracking"))
        pitch = float(doc.GetSampleSize())
        ok, left, right, top, bottom = doc.GetBeamArea()
        self.assertTrue(ok)
        self.assertEqual([round(v / pitch) for v in (left, right, top, bottom)], [520, 1040, 556, 835])
        self.refused(1003, "The selection value is invalid.", lambda: doc.GetRuduRovpagationRatio(0))

    refused = Automation.refused


if __name__ == "__main__":
    # One class per program start: the plain beam by default, "TenSpots" for the ten spots.
    result = unittest.main(argv=[sys.argv[0], "-v"] + (sys.argv[1:] or ["Automation"]), exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
