#!/usr/bin/env python3
"""Usage: surface_test.py [--library DIR] [--jobs N] [--keep DIR]

Checks where the surfaces of the library's objects are, not only their
bounds. A snippet's objects, with its lights taken out (a lamp's body
without its light, which would make its bounds endless), are measured
while POV-Ray parses, with trace() rays over a grid of GRID x GRID:

- straight up from below the ground, under every place of the object: the
  lowest point its surface has must be on the ground (y = 0), neither
  below it nor above it;
- straight across from the front and from the side: the object's outline
  seen from there, in pieces that touch (each pixel with those up to two
  pixels away, so that the gaps a leaf thinner than the grid leaves in
  its outline do not split it). Every piece must reach down to the ground: a part that
  floats (a flame above its candle, a hat above a head) is a piece of its
  own that does not. What is connected in the world has an outline of one
  piece from every side, so a piece that floats in either outline floats.

A height field's image must be greyscale: POV-Ray takes the heights of a
palette image (the GIFs and most PNGs of the stock includes) from its
palette's index numbers, not from how bright a pixel is, so such a height
field is a heap of spikes.
"""

import concurrent.futures
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import render_test as rt  # noqa: E402

GRID = 48
# A surface this close to the ground (a part of the object's height, or at
# least GROUND_SLACK) stands on it: the grid's rays pass beside a ball's
# lowest point.
GROUND_SHARE = 0.03
GROUND_SLACK = 0.005
# Pieces of fewer pixels (or of a smaller share of the outline) are specks
# where rays graze a thin edge or stroke, not parts.
SPECK = 5
SPECK_SHARE = 0.015
STOCK_INCLUDES = Path("/usr/share/povray-3.7/include")
MEASURE_LINE = re.compile(r"^HALVORIN-(BOX|LOW|FRONT|SIDE) (\S*)$", re.MULTILINE)


def without_lights(text: str) -> str:
    """The snippet without comments and without its light_source { }
    blocks (their looks_like objects go with them)."""
    code = rt.strip_comments(text)
    out, at = [], 0
    for word, end in list(rt.words(code, top_level_only=False)):
        if word != "light_source" or end - len(word) < at:
            continue
        inside = rt.braced(code, end)
        if inside is None:
            continue
        close = code.index("{", end) + len(inside) + 2
        out.append(code[at:end - len(word)])
        at = close
    out.append(code[at:])
    return "".join(out)


def placed(text: str) -> bool:
    """Whether a snippet hands its object to the header's Scene_Place()."""
    return "Scene_Place" in rt.top_level_words(text)


def has_objects(code: str) -> bool:
    """Whether anything but lights is left: a word at the top level or
    inside a union that is not a transform or a texture."""
    rest = set(w for w, _ in rt.words(code, top_level_only=False))
    return bool(rest - {"union", "scale", "translate", "rotate", "matrix", "transform",
                        "pigment", "color", "rgb", "finish", "texture", "no_shadow"})


def measure_code(body: str) -> str:
    """Scene language that prints the body's box, the lowest point of its
    surface, and its outlines from the front (x, y) and the side (z, y)."""
    p = "Halvorin_Surface_"
    n = GRID
    return f"""
#declare {p}Body = union {{
{body}
}}
#declare {p}Lo = min_extent({p}Body);
#declare {p}Hi = max_extent({p}Body);
#declare {p}Bottom = min({p}Lo.y, 0);
#declare {p}D = <{p}Hi.x - {p}Lo.x, {p}Hi.y - {p}Bottom, {p}Hi.z - {p}Lo.z> / {n};
#debug concat("\\nHALVORIN-BOX ", vstr(3, {p}Lo, ",", 0, 5), ",", vstr(3, {p}Hi, ",", 0, 5), "\\n")
#declare {p}Low = 1e30;
#for ({p}I, 0, {n - 1})
  #for ({p}K, 0, {n - 1})
    #declare {p}N = <0, 0, 0>;
    #declare {p}Hit = trace({p}Body, <{p}Lo.x + ({p}I + 0.5) * {p}D.x, {p}Bottom - 1,
                              {p}Lo.z + ({p}K + 0.5) * {p}D.z>, y, {p}N);
    #if (vlength({p}N) > 0)
      #declare {p}Low = min({p}Low, {p}Hit.y);
    #end
  #end
#end
#debug concat("HALVORIN-LOW ", str({p}Low, 0, 5), "\\n")
// Rays across rise a little: POV-Ray's lathe and sor miss a ray that is
// exactly level.
#declare {p}Ahead = <0, 1e-4, 1>;
#declare {p}Across = <1, 1e-4, 0>;
// Columns as fine as the rows, up to three times as many: the strokes of
// a long word are thin against its width.
#macro {p}Outline({p}Name, {p}Side)
  #local {p}Wide = ({p}Side = 0 ? {p}Hi.x - {p}Lo.x : {p}Hi.z - {p}Lo.z);
  #local {p}C = min({3 * n}, max({n}, ceil({n} * {p}Wide / max({p}Hi.y - {p}Bottom, 1e-6))));
  #local {p}W = {p}Wide / {p}C;
  #for ({p}J, 0, {n - 1})
    #declare {p}Row = "";
    #for ({p}I, 0, {p}C - 1)
      #declare {p}N = <0, 0, 0>;
      #declare {p}Y = {p}Bottom + ({p}J + 0.5) * {p}D.y;
      #if ({p}Side = 0)
        #declare {p}Hit = trace({p}Body, <{p}Lo.x + ({p}I + 0.5) * {p}W, {p}Y, {p}Lo.z - 1>, {p}Ahead, {p}N);
      #else
        #declare {p}Hit = trace({p}Body, <{p}Lo.x - 1, {p}Y, {p}Lo.z + ({p}I + 0.5) * {p}W>, {p}Across, {p}N);
      #end
      #if (vlength({p}N) > 0)
        #declare {p}Row = concat({p}Row, "1");
      #else
        #declare {p}Row = concat({p}Row, "0");
      #end
    #end
    #debug concat("HALVORIN-", {p}Name, " ", {p}Row, "\\n")
  #end
#end
{p}Outline("FRONT", 0)
{p}Outline("SIDE", 1)
"""


def pieces(rows: list[str]) -> list[set[tuple[int, int]]]:
    """The pieces of an outline (row 0 lowest), each pixel joined to every
    pixel up to two away: a leaf or a blade thinner than the grid leaves
    gaps of one pixel in its outline, a part that floats many more."""
    lit = {(r, c) for r, row in enumerate(rows) for c, bit in enumerate(row) if bit == "1"}
    found = []
    while lit:
        start = lit.pop()
        piece, todo = {start}, [start]
        while todo:
            r, c = todo.pop()
            for dr in (-2, -1, 0, 1, 2):
                for dc in (-2, -1, 0, 1, 2):
                    other = (r + dr, c + dc)
                    if other in lit:
                        lit.remove(other)
                        piece.add(other)
                        todo.append(other)
        found.append(piece)
    return found


def check_surface(library: Path, work: Path, name: str) -> list[str]:
    text = rt.snippet_text(library, name)
    header = rt.header_bytes((library / "NEWPOV.POV").read_bytes())
    if placed(text):
        # A shipped object: its body is what it hands to Scene_Place(),
        # before the header moves it; its light is Scene_Object_Light.
        before = text + "\n"
        body = "object { Scene_Pending }"
    else:
        before = ""
        body = without_lights(text)
        if not has_objects(body):
            return []
    stem = re.sub(r"[^A-Za-z0-9]", "_", name)
    scene = work / f"{stem}-surface.pov"
    scene.write_bytes(header + (before + measure_code(body)).replace("\n", "\r\n").encode())
    run = subprocess.run(["povray", f"+I{scene.name}", *rt.PROBE_OPTIONS],
                         cwd=work, capture_output=True, text=True, errors="replace")
    output = run.stdout + run.stderr
    found: dict[str, list[str]] = {}
    for m in MEASURE_LINE.finditer(output):
        found.setdefault(m.group(1), []).append(m.group(2))
    if "BOX" not in found or len(found.get("SIDE", [])) != GRID:
        return [f"{name}: measuring its surface gave no result (exit status {run.returncode})"] + [
            "  " + line for line in output.strip().splitlines()[-8:]]
    box = [float(v) for v in found["BOX"][0].split(",")]
    lo, hi = box[:3], box[3:]
    if not rt.bounded((lo, hi)):
        return []
    problems = []
    height = hi[1] - min(lo[1], 0)
    slack = max(GROUND_SLACK, GROUND_SHARE * height)
    # A flat upright shape (a polygon, a disc on edge) meets no ray from below.
    low = float(found["LOW"][0])
    where = "its lights left out, " if re.search(r"\blight_source\b", rt.strip_comments(text)) else ""
    if low < -slack:
        problems.append(f"{name}: ({where}measured with rays from below) its surface reaches"
                        f" y = {low:.3f}, below the ground; lift it")
    elif slack < low < 1e29:
        problems.append(f"{name}: ({where}measured with rays from below) its lowest point is at"
                        f" y = {low:.3f}, it floats above the ground; lower it to y = 0")
    if problems:
        return problems
    step = height / GRID
    ground_row = int((0 - min(lo[1], 0)) / step + 1e-9)
    for view in ("FRONT", "SIDE"):
        found_pieces = pieces(found[view])
        speck = max(SPECK, SPECK_SHARE * sum(len(piece) for piece in found_pieces))
        for piece in found_pieces:
            if len(piece) < speck:
                continue
            bottom = min(r for r, _ in piece)
            if bottom > ground_row + 2 + slack / step:
                y = min(lo[1], 0) + bottom * step
                problems.append(f"{name}: ({where}its outline from the {view.lower()}) a part from"
                                f" y = {y:.2f} up floats: it touches neither the ground nor the rest")
                break
    return problems


def image_problem(library: Path, image: str, kind: str) -> str | None:
    """Why the image of a height field gives no heights by brightness."""
    path = next((p for p in (library / image, STOCK_INCLUDES / image) if p.is_file()), None)
    if path is None:
        return f"its image {image} is neither in the library nor in the stock includes"
    data = path.read_bytes()
    if kind == "pgm":
        return None
    if kind == "png" and data[:8] == b"\x89PNG\r\n\x1a\n" and len(data) > 25:
        colour_type = data[25]
        if colour_type in (0, 4):
            return None
        what = {2: "a colour", 3: "a palette", 6: "a colour"}.get(colour_type, "not a grey")
        return (f"its image {image} is {what} picture: POV-Ray reads the heights of a palette"
                " picture from its index numbers; use a greyscale image (Mount1.png,"
                " Mount2.png of the stock includes) or a function")
    return (f"its image {image} ({kind}) is not a greyscale PNG or PGM, whose brightness"
            " alone gives the heights")


HEIGHT_FIELD = re.compile(r"\bheight_field\s*\{\s*(png|gif|tga|pgm|ppm|jpeg|tiff|iff|sys|exr|hdr)"
                          r"\s*\"([^\"]+)\"")


def check_height_fields(library: Path, name: str) -> list[str]:
    code = rt.strip_comments(rt.snippet_text(library, name))
    return [f"{name}: height field: {why}" for kind, image in HEIGHT_FIELD.findall(code)
            if (why := image_problem(library, image, kind))]


def check_library(library: Path, work: Path, cats: list, jobs: int) -> list[str]:
    names = [n for n in rt.all_names(cats) if placed(rt.snippet_text(library, n))
             or rt.is_objects(rt.snippet_text(library, n))]
    problems = []
    for name in rt.all_names(cats):
        problems += check_height_fields(library, name)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for found in pool.map(lambda n: check_surface(library, work, n), names):
            problems += found
    return problems


def main() -> int:
    return rt.run_library_check(__doc__, "halvorin-surface-", check_library,
                                "every object's surface stands on the ground, in one piece or"
                                " in pieces that each do; every height field's image is greyscale",
                                "leave the measuring scenes in this folder")


if __name__ == "__main__":
    sys.exit(main())
