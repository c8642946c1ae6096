#!/usr/bin/env python3
# The shipped header's placement and dressing, proved by the real POV-Ray:
# scenes built as Halvorin builds them, from the shipped library's files.
"""Usage: placement_test.py [unittest arguments, e.g. Placement.test_...]

A check scene is the scene Halvorin builds (NEWPOV.POV, the snippets'
lines, ENDPOV.POV) with probe lines after each object's snippet: they keep
the placed object as the footer will put it in (the pending object moved
by its place) and #debug its box. After the footer, trace() rays from the
default camera's eye say how much of each object the camera sees past the
others, and rays from below where its surface is lowest.
"""

import concurrent.futures
import math
import random
import re
import subprocess
import sys
import tempfile
import unittest
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import render_test as rt  # noqa: E402

LIBRARY = Path(__file__).resolve().parent.parent.parent / "library"
PAGES = ["INSERT.TXT", "MATERIAL.TXT", "PATTERNS.TXT", "LIGHTS.TXT", "SKIES.TXT", "CAMERAS.TXT",
         "NATURE.TXT", "BUILD.TXT"]
# Parse only: the probes and the rays run while POV-Ray parses.
PARSE_ONLY = ["+W1", "+H1", "-D", "-F", "-P", "+WT1"]
PICTURE = ["+W192", "+H108", "-D", "-A", "+FP", "-P", "+WT1"]
# Of the rays from the eye that meet an object, the share that meet it
# before any other object must be at least this.
MIN_SEEN = 0.5
RAYS = 12  # rays a side of the grid over an object's box
# A picture is mostly white when more than half its pixels are near white.
NEAR_WHITE = 235
MOSTLY = 0.5


def catalogue(name: str) -> list[tuple[str, str]]:
    return rt.read_catalogue(LIBRARY, name).items


def snippet(part: str) -> str:
    """A shipped snippet by its file name, or a snippet of the test's own."""
    if part.endswith(".DEF"):
        return (LIBRARY / "DEF" / part).read_bytes().decode("latin-1")
    return part


def places(name: str) -> bool:
    return "Scene_Place" in rt.top_level_words(snippet(name))


def dresses(name: str) -> bool:
    return rt.is_dressing(snippet(name))


def objects_of(page: str) -> list[str]:
    return [n for _, n in catalogue(page) if places(n)]


def camera() -> tuple[tuple, tuple, float]:
    """The default camera's location, look_at and angle, read from NEWPOV.POV."""
    header = (LIBRARY / "NEWPOV.POV").read_text(errors="replace")
    vector = r"<\s*([-\d.]+)\s*,\s*([-\d.]+)\s*,\s*([-\d.]+)\s*>"
    eye = tuple(float(v) for v in re.search(r"#declare Scene_Eye\s*=\s*" + vector, header).groups())
    block = header[header.index("#declare Scene_Camera"):]
    look = tuple(float(v) for v in re.search(r"look_at\s*" + vector, block).groups())
    angle = float(re.search(r"angle\s+([\d.]+)", block).group(1))
    return eye, look, angle


def corners_seen(box: tuple) -> list[tuple]:
    """Each corner of a box as the default camera sees it: its depth along
    the view and its place across and up, both divided by the depth and by
    the tangent of half the angle (so -1 to 1 across the picture's width)."""
    eye, look, angle = camera()
    forward = [look[i] - eye[i] for i in range(3)]
    n = math.sqrt(sum(v * v for v in forward))
    forward = [v / n for v in forward]
    right = [forward[2], 0.0, -forward[0]]
    n = math.sqrt(sum(v * v for v in right))
    right = [v / n for v in right]
    up = [forward[1] * right[2] - forward[2] * right[1], forward[2] * right[0] - forward[0] * right[2],
          forward[0] * right[1] - forward[1] * right[0]]
    half = math.tan(math.radians(angle / 2))
    seen = []
    lo, hi = box
    for corner in ((a, b, c) for a in (lo[0], hi[0]) for b in (lo[1], hi[1]) for c in (lo[2], hi[2])):
        p = [corner[i] - eye[i] for i in range(3)]
        depth = sum(p[i] * forward[i] for i in range(3))
        if depth == 0:
            seen.append((depth, 0.0, 0.0))
        else:
            seen.append((depth, sum(p[i] * right[i] for i in range(3)) / depth / half,
                         sum(p[i] * up[i] for i in range(3)) / depth / half))
    return seen


def in_view(box: tuple, aspect: float) -> bool:
    """Whether every corner of a box is inside the default camera's picture."""
    return all(depth > 0 and abs(x) <= 1 and abs(y * aspect) <= 1 for depth, x, y in corners_seen(box))


def apart(a: tuple, b: tuple) -> bool:
    """Whether two boxes are apart on the ground (their x-z footprints do
    not meet)."""
    (alo, ahi), (blo, bhi) = a, b
    return ahi[0] <= blo[0] or bhi[0] <= alo[0] or ahi[2] <= blo[2] or bhi[2] <= alo[2]


def scene_of(names: list[str], probes: bool = False, eye: str | None = None) -> bytes:
    """The scene Halvorin builds from the inserts `names` (shipped snippets
    by file name, or the test's own snippets' text); with `probes`, the
    check scene's lines after each object and after the footer. `eye`
    replaces the header's Scene_Eye, as a user may."""
    header = rt.header_bytes((LIBRARY / "NEWPOV.POV").read_bytes())
    if eye is not None:
        header = re.sub(rb"#declare Scene_Eye = <[^>]*>;", f"#declare Scene_Eye = {eye};".encode(), header)
    scene = bytearray(header)
    if probes:
        scene += b"#declare Check_Object = array[200];\r\n#declare Check_Own = array[200];\r\n"
    placed = 0
    for name in names:
        for line in rt.read_lines(snippet(name).encode("latin-1")):
            scene += line + b"\r\n"
        if probes and places(name):
            scene += PROBE.replace("@K@", str(placed)).encode()
            placed += 1
    scene += (LIBRARY / "ENDPOV.POV").read_bytes()
    if probes:
        scene += RAYS_CODE.replace("COUNT", str(placed)).replace("STEPS", str(RAYS)).encode()
    return bytes(scene)


# After an object's snippet: the object as the footer will put it in, and
# as the snippet made it.
# (POV-Ray's console breaks lines longer than 80 characters: one vector a line.)
PROBE = """#declare Check_Object[@K@] = object { Scene_Pending translate Scene_Move };
#declare Check_Own[@K@] = object { Scene_Pending };
#debug concat("\\nCHECK-LOW @K@ ", vstr(3, min_extent(Check_Object[@K@]), ",", 0, 5), "\\n")
#debug concat("CHECK-HIGH @K@ ", vstr(3, max_extent(Check_Object[@K@]), ",", 0, 5), "\\n")
#debug concat("CHECK-MOVE @K@ ", vstr(3, Scene_Move, ",", 0, 5), "\\n")
"""

# After the footer: for each object, a grid of rays from the eye through
# its box: how many meet it, and how many meet it before any other; and
# rays from below through its footprint: where its surface is lowest, moved
# and as the snippet made it.
RAYS_CODE = """
#declare Check_Count = COUNT;
#declare Check_Steps = STEPS;
#macro Check_Lowest(Check_Thing, Check_Lo, Check_Hi)
  #local Lowest = 1e9;
  #for (I, 0, Check_Steps)
    #for (J, 0, Check_Steps)
      #local From = <Check_Lo.x + (Check_Hi.x - Check_Lo.x) * I / Check_Steps, Check_Lo.y - 1,
                     Check_Lo.z + (Check_Hi.z - Check_Lo.z) * J / Check_Steps>;
      #local Normal = <0, 0, 0>;
      #local Hit = trace(Check_Thing, From, y, Normal);
      #if (vlength(Normal) > 0)
        #local Lowest = min(Lowest, Hit.y);
      #end
    #end
  #end
  Lowest
#end
#for (K, 0, Check_Count - 1)
  #local Lo = min_extent(Check_Object[K]);
  #local Hi = max_extent(Check_Object[K]);
  #local Met = 0;
  #local First = 0;
  #for (I, 0, Check_Steps)
    #for (J, 0, Check_Steps)
      #for (L, 0, 2)
        #local Target = <Lo.x + (Hi.x - Lo.x) * I / Check_Steps, Lo.y + (Hi.y - Lo.y) * J / Check_Steps,
                         Lo.z + (Hi.z - Lo.z) * L / 2>;
        #local Direction = Target - Scene_Eye;
        #local Normal = <0, 0, 0>;
        #local Hit = trace(Check_Object[K], Scene_Eye, Direction, Normal);
        #if (vlength(Normal) > 0)
          #local Met = Met + 1;
          #local Near = vlength(Hit - Scene_Eye);
          #local Before = false;
          #for (M, 0, Check_Count - 1)
            #if (M != K & !Before)
              #local Other = <0, 0, 0>;
              #local Its = trace(Check_Object[M], Scene_Eye, Direction, Other);
              #if (vlength(Other) > 0 & vlength(Its - Scene_Eye) < Near - 1e-4)
                #local Before = true;
              #end
            #end
          #end
          #if (!Before) #local First = First + 1; #end
        #end
      #end
    #end
  #end
  #local Own_Lo = min_extent(Check_Own[K]);
  #local Own_Hi = max_extent(Check_Own[K]);
  #debug concat("CHECK-SEEN ", str(K, 0, 0), " ", str(Met, 0, 0), " ", str(First, 0, 0), " ",
    str(Check_Lowest(Check_Object[K], Lo, Hi), 0, 5), " ", str(Check_Lowest(Check_Own[K], Own_Lo, Own_Hi), 0, 5), "\\n")
#end
"""

PLACED_LINE = re.compile(r"^CHECK-(LOW|HIGH|MOVE) (\d+) (\S+)$", re.M)
SEEN_LINE = re.compile(r"^CHECK-SEEN (\d+) (\d+) (\d+) (\S+) (\S+)$", re.M)


def vector(text: str) -> tuple:
    return tuple(float(v) for v in text.split(","))


@dataclass
class Placed:
    box: tuple      # (low corner, high corner) where it stands
    move: tuple     # what the header moved it by
    met: int        # rays from the eye that meet it
    first: int      # of them, the rays that meet it before any other object
    lowest: float   # the lowest point of its surface where it stands
    own_lowest: float  # and as the snippet made it


def run_povray(scene: bytes, options: list[str], name: str = "check") -> tuple[str, bytes | None]:
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / f"{name}.pov"
        path.write_bytes(scene)
        run = subprocess.run(["povray", f"+I{path.name}", f"+O{name}.ppm", *options], cwd=tmp,
                             capture_output=True, text=True, errors="replace")
        output = run.stdout + run.stderr
        problems = rt.povray_messages(output)
        if run.returncode != 0 or problems:
            raise AssertionError(f"POV-Ray ({run.returncode}): " + "\n".join(problems or output.splitlines()[-15:]))
        picture = Path(tmp) / f"{name}.ppm"
        return output, rt.ppm_pixels(picture.read_bytes()) if picture.is_file() else None


def placed(names: list[str], eye: str | None = None) -> list[Placed]:
    """Every object of the inserts `names`, in the order of its insert."""
    output, _ = run_povray(scene_of(names, probes=True, eye=eye), PARSE_ONLY)
    found = {(m.group(1), int(m.group(2))): vector(m.group(3)) for m in PLACED_LINE.finditer(output)}
    boxes = {k: (found[("LOW", k)], found[("HIGH", k)], found[("MOVE", k)])
             for _, k in found if ("LOW", k) in found and ("HIGH", k) in found and ("MOVE", k) in found}
    seen = {int(m.group(1)): m.groups()[1:] for m in SEEN_LINE.finditer(output)}
    count = sum(1 for n in names if places(n))
    assert sorted(boxes) == list(range(count)) and sorted(seen) == list(range(count)), output[-2000:]
    return [Placed((boxes[k][0], boxes[k][1]), boxes[k][2], int(seen[k][0]), int(seen[k][1]),
                   float(seen[k][2]), float(seen[k][3])) for k in range(count)]


def picture(names: list[str]) -> bytes:
    return run_povray(scene_of(names), PICTURE, "picture")[1]


def changed(a: bytes, b: bytes) -> set[int]:
    """The pixels (as indexes) where two pictures differ."""
    return {i // 3 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]}


def screen_pixels(box: tuple, margin: int = 1) -> set[int]:
    """The pixels of the PICTURE size that the box covers on the default
    camera's picture, with a margin."""
    width, height = 192, 108
    seen = corners_seen(box)
    xs = [(x + 1) / 2 * width for _, x, _ in seen]
    ys = [(1 - y * width / height) / 2 * height for _, _, y in seen]
    x0, x1 = max(0, int(min(xs)) - margin), min(width - 1, int(max(xs)) + margin)
    y0, y1 = max(0, int(min(ys)) - margin), min(height - 1, int(max(ys)) + margin)
    return {y * width + x for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)}


def mixes() -> dict[str, list[str]]:
    """Orders of 24 objects from every page with objects: round the pages
    in turn, the same backwards, and shuffled (a fixed seed)."""
    pages = [objects_of(page) for page in PAGES if objects_of(page)]
    turns = []
    k = 0
    while len(turns) < 24:
        page = pages[k % len(pages)]
        turns.append(page[(k // len(pages) * 5 + k) % len(page)])
        k += 1
    everything = sorted({n for page in pages for n in page})
    shuffled = random.Random(23).sample(everything, 24)
    return {"round the pages": turns, "backwards": turns[::-1], "shuffled": shuffled,
            "shuffled again": random.Random(2027).sample(everything, 24)}


def side_by_side(check, cases: list) -> list:
    """check(case) of every case, a few POV-Rays at once."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(len(cases), 6)) as pool:
        return list(pool.map(check, cases))


class Placement(unittest.TestCase):
    def assert_placed_well(self, what: str, names: list[str], objects: list[Placed]) -> None:
        shown = [n for n in names if places(n)]
        for k, (name, one) in enumerate(zip(shown, objects)):
            where = f"{what}: object {k + 1}, {name}, box {one.box}"
            self.assertEqual(one.move[1], 0.0, f"{where}: moved up or down")
            self.assertAlmostEqual(one.lowest, one.own_lowest, 4,
                                   f"{where}: its surface stands at another height than the snippet's")
            for aspect in (16 / 9, 4 / 3):
                self.assertTrue(in_view(one.box, aspect), f"{where}: not all in view at {aspect:.2f}")
            self.assertGreater(one.met, 0, f"{where}: no ray from the eye meets it")
            self.assertGreaterEqual(one.first / one.met, MIN_SEEN,
                                    f"{where}: {one.first} of {one.met} rays meet it first")
            for j in range(k):
                self.assertTrue(apart(objects[j].box, one.box),
                                f"{where} meets object {j + 1}, {shown[j]}, box {objects[j].box}")

    def test_24_objects_from_every_page_stand_apart_on_the_ground_in_view(self):
        cases = list(mixes().items())
        results = side_by_side(lambda case: placed(case[1]), cases)
        for (what, names), objects in zip(cases, results):
            with self.subTest(order=what):
                self.assertEqual(len(objects), 24)
                self.assert_placed_well(what, names, objects)
                seen = min(o.first / o.met for o in objects)
                print(f"{what}: 24 objects apart and in view; the least seen shows"
                      f" {100 * seen:.0f}% of its rays")

    def test_materials_and_lights_between_the_objects_change_no_place(self):
        names = mixes()["shuffled"]
        mats = [n for _, n in catalogue("MATERIAL.TXT") + catalogue("PATTERNS.TXT") if dresses(n)]
        mixed = []
        for k, name in enumerate(names):
            mixed.append(name)
            if k % 3 == 0:
                mixed.append(mats[(7 * k) % len(mats)])
            if k == 5:
                mixed += ["LSPOT1.DEF", "LDUSK.DEF", "FOG.DEF"]
        plain, dressed = side_by_side(placed, [names, mixed])
        self.assertEqual([o.box for o in plain], [o.box for o in dressed])
        self.assert_placed_well("with materials", mixed, dressed)

    def test_a_later_insert_never_moves_an_earlier_one(self):
        names = mixes()["round the pages"]
        cuts = [1, 2, 7, 13, 24]
        results = side_by_side(lambda n: placed(names[:n]), cuts)
        full = results[-1]
        for n, objects in zip(cuts, results):
            with self.subTest(inserts=n):
                self.assertEqual([o.box for o in objects], [o.box for o in full[:n]])
        # The first object stands in the middle of the front row.
        first = full[0].box
        self.assertAlmostEqual((first[0][0] + first[1][0]) / 2, 0.0, 4)

    def test_an_eye_moved_anywhere_still_places_every_object_apart(self):
        names = mixes()["shuffled"]
        eyes = ["<0, 0, -10>", "<0, -4, -10>", "<0, 3.5, 20>", "<6, 40, -3>"]
        for eye, objects in zip(eyes, side_by_side(lambda e: placed(names, eye=e), eyes)):
            with self.subTest(eye=eye):
                self.assertEqual(len(objects), 24)
                for k, one in enumerate(objects):
                    for j in range(k):
                        self.assertTrue(apart(objects[j].box, one.box), f"object {k + 1} meets object {j + 1}")

    def test_a_place_asked_for_no_object_says_so(self):
        with self.assertRaises(AssertionError) as raised:
            run_povray(scene_of(["SPHERE.DEF", "// Nothing to place.\r\nScene_Place()\r\n"]), PARSE_ONLY)
        self.assertIn("Scene_Place() places the object declared as Scene_Object: declare one before it",
                      str(raised.exception))

    def test_the_same_object_twice_stands_twice(self):
        for name in ["SPHERE.DEF", "TPINE.DEF", "LPOST.DEF"]:
            with self.subTest(object=name):
                objects = placed([name, name])
                self.assertEqual(len(objects), 2)
                self.assert_placed_well("twice", [name, name], objects)
                for i in range(3):
                    self.assertAlmostEqual(objects[0].box[1][i] - objects[0].box[0][i],
                                           objects[1].box[1][i] - objects[1].box[0][i], 4)

    def test_a_hand_written_object_stands_where_it_says(self):
        hand = ("// A green ball of my own.\r\n"
                "sphere { <0, 0.5, 0>, 0.5 pigment { color rgb <0, 0.8, 0> } translate <2.5, 0, 8> }\r\n")
        names = ["SPHERE.DEF", "BOX.DEF", "CONE.DEF"]
        mixed = names[:1] + [hand] + names[1:]
        plain_picture, mixed_picture = side_by_side(picture, [names, mixed])
        # Where the picture changes is where the ball says it stands (and
        # its shadow, on the ground beside it).
        ball = screen_pixels(((2.0, 0.0, 7.5), (3.0, 1.0, 8.5)), margin=0)
        differ = changed(plain_picture, mixed_picture)
        self.assertGreater(len(differ & ball) / len(ball), 0.4, "the ball is not where it says")
        width = 192
        centre = sum(p % width for p in differ) / len(differ)
        self.assertLess(abs(centre - sum(p % width for p in ball) / len(ball)), 6)
        # The shipped objects around it keep the places they have without it.
        self.assertEqual([o.box for o in placed(names)], [o.box for o in placed(mixed)])


class Dressing(unittest.TestCase):
    # A matt red and a matt blue, so that a dressing changes only the
    # object it dresses, not what the others reflect.
    RED = "#declare Scene_Pigment = pigment { color rgb <1, 0, 0> }\r\nScene_Dress()\r\n"
    BLUE = "#declare Scene_Texture = texture { pigment { color rgb <0, 0, 1> } }\r\nScene_Dress()\r\n"

    def render(self, parts: list[str]) -> bytes:
        return picture(parts)

    def bluish(self, pixels: bytes, where: set[int]) -> int:
        return sum(1 for p in where if pixels[3 * p + 2] > 2 * pixels[3 * p] + 20 and
                   pixels[3 * p + 2] > 2 * pixels[3 * p + 1] + 20)

    def reddish(self, pixels: bytes, where: set[int]) -> int:
        return sum(1 for p in where if pixels[3 * p] > 2 * pixels[3 * p + 1] + 20 and
                   pixels[3 * p] > 2 * pixels[3 * p + 2] + 20)

    def test_a_material_dresses_the_object_before_it_and_waits_when_it_is_dressed(self):
        a, b = "BOX.DEF", "CYLINDER.DEF"
        boxes = [o.box for o in placed([a, b])]
        areas = [screen_pixels(box) for box in boxes]
        cases = {
            "after the first": [a, self.RED, b],
            "after the second": [a, b, self.RED],
            "first of all": [self.RED, a, b],
            "two after the first": [a, self.BLUE, self.RED, b],
        }
        plain = self.render([a, b])
        results = dict(zip(cases, side_by_side(lambda parts: self.render(parts), list(cases.values()))))
        # Red lands on the object named; the other one is not touched.
        expected = {"after the first": 0, "after the second": 1, "first of all": 0}
        for what, dressed in expected.items():
            with self.subTest(case=what):
                differ = changed(plain, results[what])
                self.assertTrue(differ)
                self.assertFalse(differ & areas[1 - dressed] - areas[dressed], f"{what}: the other object changed")
                self.assertGreater(self.reddish(results[what], areas[dressed]), 20, f"{what}: no red on it")
        # Of two materials after one object, the first dresses it (blue)
        # and the second waits for the next object (red).
        two = results["two after the first"]
        self.assertEqual(self.reddish(two, areas[0] - areas[1]), 0, "the first object is red")
        self.assertGreater(self.bluish(two, areas[0] - areas[1]), 20, "the first object is not blue")
        self.assertGreater(self.reddish(two, areas[1] - areas[0]), 20, "the second object is not red")

    def test_a_finish_keeps_the_colour_and_a_texture_replaces_it(self):
        ball = "SPHERE.DEF"  # a red ball
        area = screen_pixels(placed([ball])[0].box)
        plain = self.render([ball])
        shiny = self.render([ball, "FSHINY.DEF"])
        gold = self.render([ball, "GOLD.DEF"])
        self.assertTrue(changed(plain, shiny) & area)
        self.assertGreater(self.reddish(shiny, area), 10, "a finish keeps the red")
        self.assertEqual(self.reddish(gold, area), 0, "a texture replaces the red")

    def test_every_shipped_object_takes_a_dressing(self):
        names = sorted({n for page in PAGES for n in objects_of(page)})
        green = "#declare Scene_Texture = texture { pigment { color rgb <0, 1, 0> } finish { emission 0.6 } }\r\n" \
                "Scene_Dress()\r\n"

        def check(name: str) -> str | None:
            if self.render([name]) == self.render([name, green]):
                return name
            return None

        undressed = [n for n in side_by_side(check, names) if n]
        self.assertEqual(undressed, [], "objects whose every part keeps its own texture")


class Defaults(unittest.TestCase):
    OBJECTS = ["SPHERE.DEF", "BOX.DEF", "TPINE.DEF"]

    def render(self, names: list[str]) -> bytes:
        return picture(names)

    def test_the_last_floor_light_camera_and_sky_win(self):
        o = self.OBJECTS
        cases = [
            ("floor", o + ["GRASS.DEF"], o + ["WATER.DEF", "GRASS.DEF"], o + ["GRASS.DEF", "WATER.DEF"]),
            ("light", o + ["LSTUDIO.DEF"], o + ["LNIGHT.DEF", "LSTUDIO.DEF"], o + ["LSTUDIO.DEF", "LNIGHT.DEF"]),
            ("camera", o + ["CAMTOP.DEF"], o + ["CAMWIDE.DEF", "CAMTOP.DEF"], o + ["CAMTOP.DEF", "CAMWIDE.DEF"]),
            ("sky", o + ["SKYSUNST.DEF"], o + ["SKYNIGHT.DEF", "SKYSUNST.DEF"], o + ["SKYSUNST.DEF", "SKYNIGHT.DEF"]),
        ]
        jobs = [o] + [names for case in cases for names in case[1:]]
        pictures = side_by_side(self.render, jobs)
        default = pictures[0]
        for k, (what, *_) in enumerate(cases):
            alone, last, other_last = pictures[1 + 3 * k: 4 + 3 * k]
            with self.subTest(replaced=what):
                self.assertNotEqual(alone, default, f"{what}: replacing changes nothing")
                self.assertEqual(last, alone, f"{what}: the last inserted does not win")
                self.assertNotEqual(other_last, alone)

    def test_the_default_scene_has_a_ground_with_shadows_a_light_and_a_sky(self):
        width, height = 192, 108
        empty = self.render([])
        ball = self.render(["SPHERE.DEF"])
        box = screen_pixels(placed(["SPHERE.DEF"])[0].box, margin=0)
        # The ground fills the lower part; the sky the top rows, blue.
        for row in range(int(height * 0.35), height):
            for x in (0, width // 2, width - 1):
                r, g, b = empty[3 * (row * width + x): 3 * (row * width + x) + 3]
                self.assertLess(abs(r - b), 40, f"row {row}: not the grey ground")
        for row in range(0, int(height * 0.08)):
            r, g, b = empty[3 * row * width: 3 * row * width + 3]
            self.assertGreater(b, r + 20, f"row {row}: not a blue sky")
        # The ball's shadow darkens the ground outside the ball.
        darker = [p for p in changed(empty, ball) - box
                  if sum(ball[3 * p: 3 * p + 3]) < sum(empty[3 * p: 3 * p + 3]) - 30]
        self.assertGreater(len(darker), 20, "no shadow on the ground")

    def test_the_lights_page_says_whether_each_light_adds_or_replaces(self):
        replacing = []
        for label, name in catalogue("LIGHTS.TXT"):
            with self.subTest(light=name):
                replaces = "Scene_Light" in rt.declared_names(rt.strip_comments(snippet(name)))
                self.assertTrue(label.endswith(" (replaces)" if replaces else " (adds)"),
                                f"{label!r}: {name} {'replaces' if replaces else 'adds to'} the light")
                if replaces:
                    replacing.append(label.lower())
        for kind in ("night", "dusk", "studio"):
            self.assertTrue(any(kind in label for label in replacing), f"no {kind} that replaces the light")

    def test_no_shipped_light_turns_the_default_scene_mostly_white(self):
        lights = [n for _, n in catalogue("LIGHTS.TXT")] + [
            n for _, n in catalogue("INSERT.TXT") if n.startswith("L")]

        def white(name: str) -> float:
            pixels = self.render(self.OBJECTS + [name])
            count = len(pixels) // 3
            return sum(1 for i in range(count)
                       if min(pixels[3 * i: 3 * i + 3]) >= NEAR_WHITE) / count

        shares = dict(zip(lights, side_by_side(white, lights)))
        worst = max(shares, key=shares.get)
        print(f"near-white pixels: {100 * white('// nothing'):.1f}% with the default light alone;"
              f" the most with a shipped light: {worst}, {100 * shares[worst]:.1f}%")
        for name, share in shares.items():
            self.assertLess(share, MOSTLY, f"{name}: {100 * share:.0f}% of the picture near white")


if __name__ == "__main__":
    unittest.main()
