#!/usr/bin/env python3
# Tests of the library check itself: scene assembly, and that broken
# libraries, snippets that warn and snippets that show nothing are caught.
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import render_test as rt  # noqa: E402

HEADER = (b"#version 3.7;\r\nglobal_settings { assumed_gamma 1.0 }\r\n"
          b"camera { location <0, 1, -4> look_at <0, 0.5, 0> }\r\n"
          b"light_source { <-5, 5, -5> color rgb 1 }\r\n"
          b"background { color rgb <0.2, 0.3, 0.6> }\r\n")
FOOTER = b"// end\r\n"
BALL = b"sphere { <0, 0.5, 0>, 0.5 pigment { color rgb <1, 0, 0> } }\r\n"


def make_library(root: Path, objects: int = 40) -> Path:
    """A small valid library: `objects` labels that all insert BALL.DEF."""
    (root / "DEF").mkdir(parents=True)
    (root / "NEWPOV.POV").write_bytes(HEADER)
    (root / "ENDPOV.POV").write_bytes(FOOTER)
    (root / "DEF" / "BALL.DEF").write_bytes(BALL)
    lines = [str(objects)]
    for number in range(1, objects + 1):
        lines += [f"Ball {number}", "BALL.DEF"]
    (root / "INSERT.TXT").write_bytes("".join(line + "\r\n" for line in lines).encode())
    return root


def problems_of(library: Path) -> list[str]:
    cat = rt.read_catalogue(library)
    return rt.check_catalogue(library, cat) + rt.check_files(library, cat)


class SceneAssembly(unittest.TestCase):
    def test_lines_are_split_as_the_builder_reads_them(self):
        cases = [
            (b"a\r\nb\r\n", [b"a", b"b"]),
            (b"a\r\nb", [b"a", b"b"]),            # last line without an end
            (b"a\rb\r\n", [b"a", b"b"]),          # a lone CR ends a line
            (b"a\nb\r\n", [b"a\nb"]),              # a lone LF stays inside
            (b"a\x00b\r\n", [b"ab"]),              # NUL bytes are dropped
            (b"a\r\n\x1ab\r\n", [b"a"]),           # 0x1A ends the text
            (b"\r\n\r\n", [b"", b""]),
            (b"", []),
        ]
        for data, lines in cases:
            with self.subTest(data=data):
                self.assertEqual(rt.read_lines(data), lines)

    def test_scene_is_header_snippet_lines_with_crlf_then_footer(self):
        with tempfile.TemporaryDirectory() as tmp:
            lib = make_library(Path(tmp))
            (lib / "NEWPOV.POV").write_bytes(b"head\x1a")
            (lib / "DEF" / "A.DEF").write_bytes(b"one\ntwo")
            (lib / "DEF" / "B.DEF").write_bytes(b"three\r\n")
            scene = rt.build_scene(lib, ["A.DEF", "B.DEF", "A.DEF"])
            self.assertEqual(scene, b"head" b"one\ntwo\r\n" b"three\r\n" b"one\ntwo\r\n" + FOOTER)


class FormatCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.fresh_library()

    def fresh_library(self) -> None:
        self.lib = make_library(Path(tempfile.mkdtemp(dir=self.tmp)) / "lib")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def set_catalogue(self, lines: list[str]) -> None:
        (self.lib / "INSERT.TXT").write_bytes("".join(l + "\r\n" for l in lines).encode())

    def catalogue_with(self, labels_and_names: list[tuple[str, str]], count: int | None = None):
        lines = [str(len(labels_and_names) if count is None else count)]
        for label, name in labels_and_names:
            lines += [label, name]
        self.set_catalogue(lines)

    def balls(self, n: int) -> list[tuple[str, str]]:
        return [(f"Ball {i}", "BALL.DEF") for i in range(1, n + 1)]

    def test_the_small_valid_library_passes(self):
        self.assertEqual(problems_of(self.lib), [])

    def test_catalogue_faults_are_reported(self):
        cases = [
            ("count larger than the pairs", lambda: self.catalogue_with(self.balls(40), 41), "count 41"),
            ("too few objects", lambda: self.catalogue_with(self.balls(39)), "39 objects"),
            ("too many objects", lambda: self.catalogue_with(self.balls(61)), "61 objects"),
            ("label too long", lambda: self.catalogue_with(self.balls(39) + [("x" * 26, "BALL.DEF")]),
             "26 characters"),
            ("label twice", lambda: self.catalogue_with(self.balls(39) + [("Ball 1", "BALL.DEF")]),
             "used twice"),
            ("missing snippet", lambda: self.catalogue_with(self.balls(39) + [("Gone", "GONE.DEF")]),
             "DEF/GONE.DEF does not exist"),
            ("lower-case name", lambda: self.catalogue_with(self.balls(39) + [("Low", "ball.def")]),
             "not an upper-case 8.3 name"),
            ("long name", lambda: self.catalogue_with(self.balls(39) + [("Long", "BALLBALL1.DEF")]),
             "not an upper-case 8.3 name"),
            ("count not a number", lambda: self.set_catalogue(["forty"]), "not a plain count"),
        ]
        for what, breakit, expected in cases:
            with self.subTest(what=what):
                self.fresh_library()
                breakit()
                problems = problems_of(self.lib)
                self.assertTrue(any(expected in p for p in problems), problems)

    def test_files_not_crlf_throughout_are_reported(self):
        cases = [
            ("DEF/BALL.DEF", b"sphere {\n}\r\n", "line 1 has a bare LF"),
            ("DEF/BALL.DEF", b"sphere {\r\n}", "last line does not end"),
            ("DEF/BALL.DEF", b"a\rb\r\n", "bare LF or CR"),
            ("NEWPOV.POV", b"#version 3.7;\n", "bare LF"),
            ("ENDPOV.POV", b"", "is empty"),
            ("INSERT.TXT", b"1\r\nBall\r\nBALL.DEF\n", "INSERT.TXT"),
        ]
        for name, data, expected in cases:
            with self.subTest(file=name, data=data):
                self.fresh_library()
                (self.lib / name).write_bytes(data)
                problems = problems_of(self.lib)
                self.assertTrue(any(expected in p for p in problems), problems)

    def test_pictures_are_compared_without_their_render_date(self):
        def ppm(date: bytes, pixels: bytes) -> bytes:
            return b"P6\n# Software: POV-Ray\n# Render Date: " + date + b"\n2 1\n255\n" + pixels
        a = rt.ppm_pixels(ppm(b"2026-12-22 12:48:34Z", b"\x01\x02\x03\x0a\x20\x23"))
        b = rt.ppm_pixels(ppm(b"2026-12-22 12:48:35Z", b"\x01\x02\x03\x0a\x20\x23"))
        self.assertEqual(a, b"\x01\x02\x03\x0a\x20\x23")
        self.assertEqual(a, b)

    def test_unlisted_snippet_file_is_reported(self):
        (self.lib / "DEF" / "SPARE.DEF").write_bytes(BALL)
        self.assertIn("DEF/SPARE.DEF is not listed in INSERT.TXT", problems_of(self.lib))


@unittest.skipIf(shutil.which("povray") is None, "povray is not installed")
class RenderCheck(unittest.TestCase):
    """Each case renders header and footer alone, one snippet, and both together."""

    def render_with(self, snippet: bytes) -> list[str]:
        with tempfile.TemporaryDirectory() as tmp:
            lib = make_library(Path(tmp) / "lib")
            (lib / "DEF" / "TRY.DEF").write_bytes(snippet)
            work = Path(tmp) / "work"
            work.mkdir()
            cat = rt.Catalogue(items=[("Try", "TRY.DEF")])
            return rt.render_all(lib, work, cat, jobs=3)

    def test_a_visible_object_passes(self):
        self.assertEqual(self.render_with(BALL), [])

    def test_faulty_snippets_are_caught_and_named(self):
        cases = [
            ("second camera warns", b"camera { location <0, 2, -4> look_at 0 }\r\n" + BALL,
             "More than one camera"),
            ("parse error", b"sphere { <0, 0.5, 0> 0.5\r\n", "Parse Error"),
            ("unknown identifier", b"object { No_Such_Thing }\r\n", "exited with"),
            ("nothing visible", b"// just a comment\r\n", "the same as without it"),
            ("hidden behind the camera", b"sphere { <0, 0, -10>, 0.5 }\r\n", "the same as without it"),
        ]
        for what, snippet, expected in cases:
            with self.subTest(what=what):
                problems = self.render_with(snippet)
                self.assertTrue(any(p.startswith("TRY.DEF: ") and expected in p for p in problems),
                                problems)


if __name__ == "__main__":
    unittest.main()
