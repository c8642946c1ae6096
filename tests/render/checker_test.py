#!/usr/bin/env python3
# Tests of the library check itself: scene assembly, and that broken
# libraries, snippets that warn and snippets that show nothing are caught.
import concurrent.futures
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import render_test as rt  # noqa: E402
import variety_test as vt  # noqa: E402
import surface_test as st  # noqa: E402
import claims_test as ct  # noqa: E402

SHIPPED = Path(__file__).resolve().parent.parent.parent / "library"

HEADER = (b"#version 3.7;\r\nglobal_settings { assumed_gamma 1.0 }\r\n"
          b"camera { location <0, 1, -4> look_at <0, 0.5, 0> }\r\n"
          b"light_source { <-5, 5, -5> color rgb 1 }\r\n"
          b"background { color rgb <0.2, 0.3, 0.6> }\r\n")
FOOTER = b"// end\r\n"
BALL = b"// A ball.\r\n// Change its colour.\r\nsphere { <0, 0.5, 0>, 0.5 pigment { color rgb <1, 0, 0> } }\r\n"


def ball(number: int) -> str:
    return f"B{number:02}.DEF"


def make_library(root: Path, objects: int = 40) -> Path:
    """A small valid library: `objects` labels, each inserting a ball of its
    own (B01.DEF, B02.DEF, ...)."""
    (root / "DEF").mkdir(parents=True)
    (root / "NEWPOV.POV").write_bytes(HEADER)
    (root / "ENDPOV.POV").write_bytes(FOOTER)
    lines = [str(objects)]
    for number in range(1, objects + 1):
        (root / "DEF" / ball(number)).write_bytes(f"// Ball {number}.\r\n".encode() + BALL)
        lines += [f"Ball {number}", ball(number)]
    (root / "INSERT.TXT").write_bytes("".join(line + "\r\n" for line in lines).encode())
    return root


def problems_of(library: Path) -> list[str]:
    cats, problems = rt.read_pages(library)
    for cat in cats:
        problems += rt.check_catalogue(library, cat)
    return problems + rt.check_files(library, cats) + rt.check_isosurfaces(library, cats)


def side_by_side(check, cases) -> list:
    """check(case[1]) of every case, run at once: each renders a few scenes."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(cases)) as pool:
        return list(pool.map(lambda case: check(case[1]), cases))


def crlf(*lines: str) -> bytes:
    return "".join(line + "\r\n" for line in lines).encode()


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


# The wavy ball the library once shipped: the gradient of its function
# reaches about 1.95 inside its box, and renders showed holes only by chance.
WAVY_BALL = (b"isosurface {\r\n"
             b"  function { f_sphere(x, y, z, 0.6) - 0.08*sin(12*x)*sin(12*y)*sin(12*z) }\r\n"
             b"  contained_by { box { -0.8, 0.8 } }\r\n"
             b"  max_gradient 1.8\r\n"
             b"  pigment { color rgb <0.9, 0.4, 0.2> }\r\n"
             b"  translate <0, 0.8, 0>\r\n"
             b"}\r\n")


def gentle_ball(max_gradient: str = "0.51", container: str = "box { -0.8, 0.8 }") -> bytes:
    """A ball of radius 0.5 whose function has the gradient 0.4 everywhere
    (but at its centre), so that max_gradient needs 1.25 * 0.4 = 0.5."""
    return (f"isosurface {{ function {{ 0.4*(sqrt(x*x + y*y + z*z) - 0.5) }}"
            f" contained_by {{ {container} }} max_gradient {max_gradient}"
            f" pigment {{ color rgb <1, 0.5, 0> }} translate <0, 0.5, 0> }}\r\n").encode()


class IsosurfaceReading(unittest.TestCase):
    def test_the_parts_are_read_as_pov_ray_reads_them(self):
        iso = rt.Isosurface
        box = rt.DEFAULT_CONTAINER
        cases = [
            ("all parts",
             "isosurface { function { x*x + y - 1 } contained_by { box { -2, <2, 3, 2> } }\n"
             "  threshold -0.5 max_gradient 4 open }",
             [iso("x*x + y - 1", "box { -2, <2, 3, 2> }", 4.0, -0.5)]),
            ("POV-Ray's defaults", "isosurface { function { y } }",
             [iso("y", box, rt.DEFAULT_MAX_GRADIENT, 0.0)]),
            ("a function over lines, a sphere container",
             "isosurface {\n  function {\n    x\n    + y\n  }\n"
             "  contained_by { sphere { <0, 1, 0>, 2 } } max_gradient 1.5e0 }",
             [iso("x + y", "sphere { <0, 1, 0>, 2 }", 1.5, 0.0)]),
            ("comments hide braces and keywords",
             "// isosurface { function { z } max_gradient 9 }\n"
             "isosurface { /* max_gradient 7 { /* nested */ } */ function { x } // threshold 3 }\n"
             "  max_gradient 2 }",
             [iso("x", box, 2.0, 0.0)]),
            ("a function deeper inside is the pigment's",
             "isosurface { function { x } pigment { function { y } } max_gradient .5 }",
             [iso("x", box, 0.5, 0.0)]),
            ("two, inside a union",
             "union { isosurface { function { x } max_gradient 1 }\n"
             "        isosurface { function { y } max_gradient 2 } }",
             [iso("x", box, 1.0, 0.0), iso("y", box, 2.0, 0.0)]),
            ("a string is not an isosurface",
             'text { ttf "timrom.ttf" "isosurface { function { x } }" 0.1, 0 }', []),
            ("a longer name is not the keyword",
             "#declare Isosurface_Size = 2; #declare My_isosurface = 1;", []),
        ]
        for what, text, expected in cases:
            with self.subTest(what=what):
                self.assertEqual(rt.read_isosurfaces(text), (expected, []))

    def test_what_the_check_cannot_measure_is_reported(self):
        cases = [
            ("max_gradient 2*3", "max_gradient is not followed by a plain number"),
            ("max_gradient Iso_Max", "max_gradient is not followed by a plain number"),
            ("threshold 0.1 + 0.2", "threshold is not followed by a plain number"),
            ("evaluate 1, 10, 0.99", "evaluate lets POV-Ray guess max_gradient while it renders"),
            ("contained_by { Iso_Box }", "contained_by holds neither a box nor a sphere: 'Iso_Box'"),
            ("contained_by box { -1, 1 }", "contained_by is not followed by { }"),
        ]
        for parts, expected in cases:
            with self.subTest(parts=parts):
                found, problems = rt.read_isosurfaces(
                    "isosurface { function { x } " + parts + " }")
                self.assertEqual(found, [])
                self.assertEqual(len(problems), 1, problems)
                self.assertIn("isosurface 1: " + expected, problems[0])
        found, problems = rt.read_isosurfaces("isosurface { max_gradient 2 }")
        self.assertEqual((found, problems), ([], ["isosurface 1: has no function { }"]))


class VarietyCheck(unittest.TestCase):
    def test_near_copies_are_snippets_that_differ_only_in_numbers(self):
        ball = "// A ball.\n// Its colour.\n#declare {n}_Size = {r};\nsphere {{ <0, {r}, 0>, {n}_Size pigment {{ color {c} }} texture {{ {t} }} }}\n"
        def shape(n="A", r="0.5", c="rgb <1, 0, 0>", t="T_Gold_1A"):
            return vt.shape(ball.format(n=n, r=r, c=c, t=t))
        same = [("its own names", dict(n="B")), ("numbers", dict(r="0.75")),
                ("a named colour for numbers", dict(c="Red")), ("a stock texture's variant", dict(t="T_Gold_3C"))]
        for what, change in same:
            with self.subTest(what=what):
                self.assertEqual(shape(**change), shape())
        other = [("another stock texture", dict(t="T_Silver_1A")), ("a pattern for a colour", dict(c="checker"))]
        for what, change in other:
            with self.subTest(what=what):
                self.assertNotEqual(shape(**change), shape())
        self.assertEqual(vt.shape("// one\nbox { 0, 1 }"), vt.shape("// other\nbox { 0, 2 } // two"))

    def test_padding_labels_and_missing_kinds_are_reported(self):
        with tempfile.TemporaryDirectory() as tmp:
            lib = make_library(Path(tmp))
            cats, _ = rt.read_pages(lib)
            problems = vt.check_variety(lib, cats, min_snippets=41, min_distinct=2)
        self.assertIn("40 snippets, want at least 41", problems)
        self.assertIn("1 distinct snippets of 40 (near-copies counted once), want at least 2", problems)
        self.assertTrue(any(p.startswith("INSERT.TXT: 1 distinct of 40 snippets, fewer than two thirds")
                            for p in problems), problems)
        self.assertIn("INSERT.TXT: labels 'Ball 1' and 'Ball 2' differ only in a number: name what each"
                      " looks like", problems)
        self.assertIn("no snippet shows a light group", problems)
        self.assertTrue(any(p.startswith("no page shows the whole language") for p in problems))

    def test_materials_are_counted_and_labelled_by_their_look(self):
        dressing = "// A look.\r\n// Of gold.\r\n#declare Scene_Texture = texture { T_Gold_1A }\r\nScene_Dress()\r\n"
        with tempfile.TemporaryDirectory() as tmp:
            lib = make_library(Path(tmp))
            (lib / "DEF" / "GOLD1A.DEF").write_bytes(dressing.encode())
            (lib / "DEF" / "BRCOPPER.DEF").write_bytes(dressing.replace("Gold_1A", "Copper_3C").encode())
            (lib / "PAGES.TXT").write_bytes(crlf("2", "Starter", "INSERT.TXT", "Metals", "METALS.TXT"))
            (lib / "METALS.TXT").write_bytes(crlf("2", "Gold 1A", "GOLD1A.DEF", "Brushed copper", "BRCOPPER.DEF"))
            cats, _ = rt.read_pages(lib)
            problems = vt.check_materials(lib, cats, 3)
        self.assertEqual(problems, [
            "METALS.TXT: the material 'Gold 1A' (GOLD1A.DEF) is labelled by a code: name what it looks"
            " like (\"Brushed copper\")",
            "2 materials on the pages after the first, want at least 3"])

    def test_the_kinds_are_found_in_the_code_not_in_comments(self):
        kinds = dict(vt.KINDS)
        cases = [
            ("a layered texture", "sphere { 0, 1 texture { pigment { Red } } texture { pigment { rgbt 1 } } }", True),
            ("a layered texture", "sphere { 0, 1 texture { pigment { Red } } finish { phong 1 } }", False),
            ("a spline", "sphere_sweep { cubic_spline 4, <0,0,0>, 1 }", True),
            ("#while", "// #while is a loop", False),
            ("a light group", "light_group { light_source { 0, 1 } sphere { 0, 1 } }", True),
        ]
        for kind, code, found in cases:
            with self.subTest(kind=kind, code=code):
                self.assertEqual(kinds[kind](rt.strip_comments(code)), found)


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
        return [(f"Ball {i}", ball(i)) for i in range(1, n + 1)]

    def test_the_small_valid_library_passes(self):
        self.assertEqual(problems_of(self.lib), [])

    def test_catalogue_faults_are_reported(self):
        cases = [
            ("count larger than the pairs", lambda: self.catalogue_with(self.balls(40), 41), "count 41"),
            ("too few objects", lambda: self.catalogue_with(self.balls(39)), "39 objects"),
            ("too many objects", lambda: self.catalogue_with(self.balls(61)), "61 objects"),
            ("label too long", lambda: self.catalogue_with(self.balls(39) + [("x" * 26, ball(40))]),
             "26 characters"),
            ("label twice", lambda: self.catalogue_with(self.balls(39) + [("Ball 1", ball(40))]),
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
            ("DEF/B01.DEF", b"sphere {\n}\r\n", "line 1 has a bare LF"),
            ("DEF/B01.DEF", b"sphere {\r\n}", "last line does not end"),
            ("DEF/B01.DEF", b"a\rb\r\n", "bare LF or CR"),
            ("NEWPOV.POV", b"#version 3.7;\n", "bare LF"),
            ("ENDPOV.POV", b"", "is empty"),
            ("INSERT.TXT", b"1\r\nBall\r\nB01.DEF\n", "INSERT.TXT"),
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

    def test_an_isosurface_the_check_cannot_measure_is_reported(self):
        (self.lib / "DEF" / "B01.DEF").write_bytes(gentle_ball("2 * 0.3"))
        self.assertIn("DEF/B01.DEF: isosurface 1: max_gradient is not followed by a plain"
                      " number, which the check needs to measure it against", problems_of(self.lib))

    def test_unlisted_snippet_file_is_reported(self):
        (self.lib / "DEF" / "SPARE.DEF").write_bytes(BALL)
        self.assertIn("DEF/SPARE.DEF is not listed in INSERT.TXT", problems_of(self.lib))

    def test_snippet_faults_are_reported(self):
        cases = [
            ("the same bytes as another", "B02.DEF", (self.lib / "DEF" / "B01.DEF").read_bytes(),
             "DEF/B02.DEF is the same bytes as DEF/B01.DEF"),
            ("no comment", "B02.DEF", b"sphere { 0, 1 }\r\n",
             "DEF/B02.DEF: does not open with a comment of at least two lines"),
            ("a comment of one line", "B02.DEF", b"// A ball.\r\nsphere { 0, 1 }\r\n",
             "DEF/B02.DEF: does not open with a comment of at least two lines"),
            ("a name another declares", "B03.DEF",
             b"// Balls.\r\n// Count.\r\n#for (Ball_I, 1, 2) sphere { Ball_I*x, 0.1 } #end\r\n",
             "DEF/B03.DEF declares Ball_I, as DEF/B02.DEF does"),
        ]
        for what, name, data, expected in cases:
            with self.subTest(what=what):
                self.fresh_library()
                if "declares" in expected:
                    (self.lib / "DEF" / "B02.DEF").write_bytes(
                        b"// Ball.\r\n// Size.\r\n#declare Ball_I = 1;\r\n" + BALL)
                (self.lib / "DEF" / name).write_bytes(data)
                problems = problems_of(self.lib)
                self.assertTrue(any(p.startswith(expected) for p in problems), problems)
        # The camera and the sky are declared by many snippets on purpose.
        self.fresh_library()
        for name in ("B01.DEF", "B02.DEF"):
            (self.lib / "DEF" / name).write_bytes(
                f"// {name}\r\n// sky\r\n#declare Scene_Sky = sky_sphere {{ pigment {{ rgb 1 }} }}\r\n"
                f"#declare Scene_Camera = camera {{ location -{name[1:3]}*z }}\r\n".encode())
        self.assertEqual(problems_of(self.lib), [])

    def test_pages_are_read_and_their_faults_reported(self):
        def page(name: str, labels: int) -> None:
            lines = [str(labels)]
            for i in range(1, labels + 1):
                file = f"{name[:2]}{i:02}.DEF"
                (self.lib / "DEF" / file).write_bytes(f"// {file}\r\n".encode() + BALL)
                lines += [f"{name} {i}", file]
            (self.lib / f"{name}.TXT").write_bytes(crlf(*lines))

        page("LIGHTS", 3)
        page("SKIES", 2)
        (self.lib / "PAGES.TXT").write_bytes(
            crlf("3", "Starter objects", "INSERT.TXT", "Lights", "LIGHTS.TXT", "Skies", "SKIES.TXT"))
        cats, problems = rt.read_pages(self.lib)
        self.assertEqual(problems, [])
        self.assertEqual([(c.title, c.file, len(c.items)) for c in cats],
                         [("Starter objects", "INSERT.TXT", 40), ("Lights", "LIGHTS.TXT", 3),
                          ("Skies", "SKIES.TXT", 2)])
        self.assertEqual(problems_of(self.lib), [])
        cases = [
            ("a missing catalogue", crlf("2", "Starter", "INSERT.TXT", "Gone", "GONE.TXT"),
             "GONE.TXT is missing"),
            ("a count too large", crlf("3", "Starter", "INSERT.TXT", "Lights", "LIGHTS.TXT"),
             "PAGES.TXT: count 3 wants 6 lines after it, found 4"),
            ("a page twice", crlf("2", "Lights", "LIGHTS.TXT", "Again", "LIGHTS.TXT"),
             "PAGES.TXT: page 2 'Again': LIGHTS.TXT is already a page"),
            ("a title twice", crlf("2", "Lights", "LIGHTS.TXT", "Lights", "SKIES.TXT"),
             "PAGES.TXT: page 2 'Lights': title used twice"),
            ("a title too long", crlf("1", "x" * 41, "LIGHTS.TXT"), "title has 41 characters"),
            ("an empty title", crlf("1", "", "LIGHTS.TXT"), "PAGES.TXT: page 1 '': empty title"),
            ("a name not 8.3", crlf("1", "Lights", "lights.txt"), "not an upper-case 8.3 name"),
            ("lines not CR LF", b"1\nLights\nLIGHTS.TXT\n", "PAGES.TXT: line 1 has a bare LF"),
            ("a snippet on two pages", None, "DEF/LI01.DEF is listed in LIGHTS.TXT and again in SKIES.TXT"),
            ("a page of 61", None, "SKIES.TXT: 61 objects, want 1 to 60"),
        ]
        for what, pages, expected in cases:
            with self.subTest(what=what):
                saved = {n: (self.lib / n).read_bytes() for n in ("PAGES.TXT", "SKIES.TXT")}
                if pages is not None:
                    (self.lib / "PAGES.TXT").write_bytes(pages)
                elif "two pages" in what:
                    (self.lib / "SKIES.TXT").write_bytes(
                        crlf("3", "a", "SK01.DEF", "b", "SK02.DEF", "c", "LI01.DEF"))
                else:
                    page("SKIES", 61)
                problems = problems_of(self.lib)
                self.assertTrue(any(expected in p for p in problems), problems)
                for n, data in saved.items():
                    (self.lib / n).write_bytes(data)
                for extra in self.lib.glob("DEF/SK[0-9][0-9].DEF"):
                    if int(extra.name[2:4]) > 2:
                        extra.unlink()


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
            return rt.render_all(lib, work, [cat], jobs=3)

    def render_page(self, snippets: list[bytes], shipped_header: bool = False) -> list[str]:
        """Renders snippets T1.DEF, T2.DEF, ... as one page, with the test
        header or the shipped library's header and footer."""
        with tempfile.TemporaryDirectory() as tmp:
            lib = make_library(Path(tmp) / "lib")
            if shipped_header:
                for name in ("NEWPOV.POV", "ENDPOV.POV"):
                    shutil.copy(SHIPPED / name, lib / name)
            items = []
            for number, snippet in enumerate(snippets, start=1):
                (lib / "DEF" / f"T{number}.DEF").write_bytes(snippet)
                items.append((f"Try {number}", f"T{number}.DEF"))
            work = Path(tmp) / "work"
            work.mkdir()
            return rt.render_all(lib, work, [rt.Catalogue(items=items)], jobs=4)

    def test_a_visible_object_passes(self):
        self.assertEqual(self.render_with(BALL), [])

    def test_a_light_or_a_setting_passes_when_it_changes_the_reference_scene(self):
        cases = [
            ("a light", b"light_source { <3, 4, -3> color rgb <1, 0.5, 0.2> }\r\n", None),
            ("radiosity", b"global_settings { radiosity { count 20 } }\r\n", None),
            ("a light behind everything", b"light_source { <0, -50, 0> color rgb 1 }\r\n",
             "TRY.DEF: the picture is the same as without it, alone and with the reference scene"),
        ]
        for (what, _, expected), problems in zip(cases, side_by_side(self.render_with, cases)):
            with self.subTest(what=what):
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertIn(expected, problems)

    def test_objects_are_placed_on_the_ground_in_view_and_apart(self):
        ball = "sphere {{ <{x}, {y}, {z}>, 0.5 pigment {{ color rgb <0.2, 0.6, 1> }} }}\r\n"
        def at(x, y, z):
            return b"// A ball.\r\n// Move it.\r\n" + ball.format(x=x, y=y, z=z).encode()
        cases = [
            ("a ball sunk into the ground", [at(0, 0.3, 0)],
             "T1.DEF: reaches below the ground (y = 0), its box to y = -0.2"),
            ("a ball out of the picture", [at(40, 0.5, 0)],
             "T1.DEF: the middle of its objects is not in the header camera's picture"),
            ("a ball right behind another", [at(0, 1.5, 0), at(0, 1.2, 1.5)],
             "T2.DEF is 77% hidden behind the objects in front of it"),
        ]
        pages = side_by_side(lambda snippets: self.render_page(snippets, shipped_header=True), cases)
        for (what, _, expected), problems in zip(cases, pages):
            with self.subTest(what=what):
                self.assertTrue(any(expected in p for p in problems), problems)
        # A blob's box reaches below its surface; only what shows counts.
        blob = (b"// A blob.\r\n// Its box reaches lower than it does.\r\n"
                b"blob { threshold 0.6 sphere { <0, 0.5, 0>, 0.6, 1 } pigment { color rgb 1 } }\r\n")
        self.assertEqual(self.render_page([blob, at(2, 0.5, 0)], shipped_header=True), [])

    def test_snippets_that_clash_only_together_are_caught_across_pages(self):
        # Each parses alone; together the second takes the first's vector
        # for its radius. On two pages, only the set of one of each page
        # holds both.
        first = crlf("// A vector size.", "// Its name.", "#declare Clash_Size = <1, 2, 3>;",
                     "sphere { <0, 0.5, 0>, 0.5 pigment { color rgb 1 } }")
        second = crlf("// A ball with a default size.", "// Its size.",
                      "#ifndef (Clash_Size) #declare Clash_Size = 0.4; #end",
                      "sphere { <1.5, 0.5, 0>, Clash_Size pigment { color rgb <1, 0, 0> } }")
        with tempfile.TemporaryDirectory() as tmp:
            lib = make_library(Path(tmp) / "lib")
            (lib / "DEF" / "A.DEF").write_bytes(first)
            (lib / "DEF" / "B.DEF").write_bytes(second)
            work = Path(tmp) / "work"
            work.mkdir()
            pages = [rt.Catalogue(items=[("A", "A.DEF")], file="ONE.TXT"),
                     rt.Catalogue(items=[("B", "B.DEF")], file="TWO.TXT")]
            problems = rt.render_all(lib, work, pages, jobs=4)
        self.assertTrue(any(p.startswith("(one of each page together, set 1): POV-Ray:")
                            for p in problems), problems)
        self.assertFalse(any(p.startswith(("A.DEF", "B.DEF", "(all of")) for p in problems), problems)

    def test_a_sky_must_be_seen_through_the_header_camera_at_16_9(self):
        # A sunset all below the horizon: above it, where the header's
        # camera sees the sky, it has the header's own sky's colours.
        below_only = crlf(
            "// Sunset below the horizon.", "// The header's sky above it.",
            "#declare Scene_Sky = sky_sphere { pigment { gradient y color_map {",
            "  [0.00 color rgb <0.10, 0.05, 0.05>] [0.47 color rgb <1.00, 0.45, 0.10>]",
            "  [0.50 color rgb <0.85, 0.88, 0.92>] [0.65 color rgb <0.45, 0.62, 0.88>]",
            "  [1.00 color rgb <0.15, 0.32, 0.72>] }",
            "  scale 2 translate -y } }")
        problems = self.render_page([below_only], shipped_header=True)
        self.assertTrue(any(p.startswith("T1.DEF: at 16:9 the header's camera sees little of this sky")
                            for p in problems), problems)
        self.assertEqual(self.render_page([(SHIPPED / "DEF" / "SKYSUNST.DEF").read_bytes()],
                                          shipped_header=True), [])

    def test_faulty_snippets_are_caught_and_named(self):
        cases = [
            ("second camera warns", b"camera { location <0, 2, -4> look_at 0 }\r\n" + BALL,
             "More than one camera"),
            ("parse error", b"sphere { <0, 0.5, 0> 0.5\r\n", "Parse Error"),
            ("unknown identifier", b"object { No_Such_Thing }\r\n", "exited with"),
            ("nothing visible", b"// just a comment\r\n", "the same as without it"),
            ("hidden behind the camera", b"sphere { <0, 0, -10>, 0.5 }\r\n", "the same as without it"),
        ]
        for (what, _, expected), problems in zip(cases, side_by_side(self.render_with, cases)):
            with self.subTest(what=what):
                self.assertTrue(any(p.startswith("TRY.DEF: ") and expected in p for p in problems),
                                problems)

    def test_isosurface_bounds_are_measured_over_the_whole_container(self):
        cases = [
            ("max_gradient just enough", gentle_ball("0.51"), None),
            ("max_gradient below the margin", gentle_ball("0.49"),
             "isosurface 1: max_gradient 0.49 is too small: the gradient of its function"
             " reaches 0.400 inside contained_by"),
            ("the shipped wavy ball of old", WAVY_BALL,
             "isosurface 1: max_gradient 1.8 is too small: the gradient of its function"
             " reaches 1.94"),
            ("a box that cuts the ball", gentle_ball(container="box { -0.45, 0.45 }"),
             "isosurface 1: the surface reaches its contained_by container"),
            ("a sphere that cuts the ball", gentle_ball(container="sphere { 0, 0.48 }"),
             "isosurface 1: the surface reaches its contained_by container"),
            ("a sphere that holds the ball", gentle_ball(container="sphere { 0, 0.6 }"), None),
        ]
        # Each measurement takes seconds of POV-Ray parsing.
        results = side_by_side(lambda snippet: self.render_with(b'#include "functions.inc"\r\n' + snippet),
                               cases)
        for (what, _, expected), problems in zip(cases, results):
            with self.subTest(what=what):
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertTrue(any(p.startswith("TRY.DEF: " + expected) for p in problems),
                                    problems)


@unittest.skipIf(shutil.which("povray") is None, "povray is not installed")
class SurfaceCheck(unittest.TestCase):
    """Each case measures one snippet's surface with POV-Ray's trace()."""

    def surface_of(self, code: str) -> list[str]:
        with tempfile.TemporaryDirectory() as tmp:
            lib = make_library(Path(tmp) / "lib")
            shutil.copy(SHIPPED / "NEWPOV.POV", lib / "NEWPOV.POV")
            (lib / "DEF" / "TRY.DEF").write_bytes(crlf("// A try.", "// Of a surface.", code))
            work = Path(tmp) / "work"
            work.mkdir()
            return st.check_surface(lib, work, "TRY.DEF") + st.check_height_fields(lib, "TRY.DEF")

    def test_surfaces_are_on_the_ground_in_pieces_that_rest(self):
        candle = ("union { cylinder { 0, y * 0.6, 0.1 } sphere { <0, 1.4, 0>, 0.08 } }")
        cases = [
            ("a ball on the ground", "sphere { <0, 0.5, 0>, 0.5 }", None),
            ("a ball sunk into it", "sphere { <0, 0.3, 0>, 0.5 }", "below the ground"),
            ("a ball above it", "sphere { <0, 0.8, 0>, 0.5 }", "floats above the ground"),
            ("a flame above its candle", candle, "floats: it touches neither the ground nor the rest"),
            ("a hat on a head", "union { sphere { <0, 0.5, 0>, 0.5 } cylinder { <0, 0.95, 0>, <0, 1.3, 0>, 0.2 } }", None),
            ("balls in a row, each on the ground",
             "union { sphere { <0, 0.2, 0>, 0.2 } sphere { <1, 0.2, 0>, 0.2 } }", None),
            # A blob's box reaches the ground; its surface does not.
            ("a blob whose box touches", "blob { threshold 0.9 sphere { <0, 0.5, 0>, 0.5, 1 } }",
             "floats above the ground"),
            ("a lamp's bulb checked without its light",
             "union { cylinder { 0, y, 0.05 } sphere { <0, 1.5, 0>, 0.1 }"
             " light_source { <0, 1.5, 0> color rgb 1 } }", "floats: it touches neither"),
            ("a placed object's body", "#declare Scene_Object = union { cylinder { 0, y, 0.05 }"
             " sphere { <0, 1.5, 0>, 0.1 } }\r\nScene_Place()", "floats: it touches neither"),
            ("a palette picture for heights", 'height_field { png "plasma2.png" }', "is a palette picture"),
            ("a grey picture for heights", 'height_field { png "Mount1.png" scale <1, 0.3, 1> }', None),
        ]
        results = side_by_side(self.surface_of, cases)
        for (what, _, expected), problems in zip(cases, results):
            with self.subTest(what=what):
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertTrue(any(expected in p for p in problems), problems)


class ClaimsCheck(unittest.TestCase):
    def test_parts_colours_and_counts_of_the_comment_are_in_the_code(self):
        def promise(comment: str, *code: str) -> list[str]:
            return ct.check_text("TRY.DEF", "\n".join([f"// {comment}", "// Change it.", *code]))[0]
        cases = [
            ("coal eyes that are not there", promise(
                "Snowman: two balls of snow and coal eyes.", "union { sphere { 0, 1 } sphere { y, 0.5 } }"),
             "promises 'black eye', but no object of the code is marked as eye"),
            ("pips that are holes", promise(
                "Dice: a white cube with black pips.",
                "difference { box { 0, 1 pigment { color rgb 1 } }",
                "  sphere { <0.5, 1, 0.5>, 0.1 }  // pip", "}"),
             "promises black pips, but the pip objects have no black pigment of their own"),
            ("a double rainbow of one arc", promise(
                "Double rainbow: two arcs.", "rainbow { angle 42 width 2 }"),
             "promises 2 rainbows ('2 rainbow'), the code makes 1"),
        ]
        for what, problems, expected in cases:
            with self.subTest(what=what):
                self.assertTrue(any(expected in p for p in problems), problems)
        kept = [
            promise("Snowman: coal eyes and a black hat.",
                    "union { sphere { <0.1, 1, 0>, 0.02 pigment { color rgb 0 } }  // eyes",
                    "  cylinder { <0, 1.1, 0>, <0, 1.3, 0>, 0.1 pigment { color Black } }  // hat", "}"),
            promise("Double rainbow: a second arc outside the first.", "rainbow { angle 42 }", "rainbow { angle 51 }"),
            promise("Gear: twelve teeth made by a loop.", "#for (I, 1, 12) box { 0, 1 } #end"),
            promise("Hills from a grey picture.", 'height_field { png "Mount1.png" }'),
        ]
        self.assertEqual([p for problems in kept for p in problems], [])

    def test_colour_words_fit_the_colours_they_name(self):
        cases = [((0.9, 0.1, 0.1), "red"), ((0.05, 0.05, 0.05), "black"), ((0.95, 0.95, 0.9), "white"),
                 ((0.5, 0.5, 0.5), "grey"), ((0.2, 0.3, 0.9), "blue"), ((0.1, 0.6, 0.1), "green"),
                 ((0.45, 0.28, 0.12), "brown"), ((0.95, 0.6, 0.7), "pink")]
        for rgb, name in cases:
            with self.subTest(name=name):
                self.assertIn(name, ct.colour_names(*rgb))
        self.assertNotIn("black", ct.colour_names(0.95, 0.95, 0.95))


if __name__ == "__main__":
    unittest.main()
