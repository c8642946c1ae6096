#!/usr/bin/env python3
# Checks the shipped scene library: the catalogue's format, then renders
# every snippet alone and all together with POV-Ray, as Halvorin builds them.
"""Usage: render_test.py [--library DIR] [--format-only] [--keep DIR] [--jobs N]
                      [--min-pages N] [--min-snippets N] [--pages FILES | --mix-only]

The library is read as Halvorin reads it: PAGES.TXT names the pages, each a
title and a catalogue in INSERT.TXT's format (without PAGES.TXT, INSERT.TXT
is the one page). Every snippet file of DEF/ is listed on exactly one page,
no two are the same bytes, each opens with a comment of at least two lines,
and no two snippets #declare the same name (but the camera and the sky,
which a snippet replaces on purpose).

A scene is built exactly as Halvorin builds it: the bytes of NEWPOV.POV,
then every line of each snippet file written with CR LF, then the bytes of
ENDPOV.POV. Each scene is rendered small: header and footer alone, every
snippet alone, each page's snippets all together, and sets of one snippet
of each page together (every snippet is in one set). A parse error, a line
of POV-Ray's output that mentions a warning, or a missing picture fails the
check, and so does a snippet whose picture equals the one of header and
footer alone, unless it changes a lit reference scene (a light, a render
setting). A sky must show more than one flat colour through the header's
camera at 16:9, the widest picture the camera is made for.

The objects of a snippet are measured while POV-Ray parses (their union's
min_extent and max_extent): nothing may reach below the ground (y = 0), the
middle of each object must be in the header camera's picture at 4:3, and on
one page no object may overlap another, nor be more than half hidden on the
picture behind the boxes of the objects in front of it.

A render shows a max_gradient that is too small only when its rays happen to
meet the steepest place of the function, so every isosurface is also
measured: POV-Ray evaluates its function on a grid over the whole of its
contained_by container, and the check fails unless max_gradient is at least
GRADIENT_MARGIN times the steepest gradient found, and unless the function
is outside the surface all over the container's boundary (else the container
cuts the shape). The measurement is plain arithmetic while parsing, the same
in every run.
"""

import argparse
import math
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

# INSERT.TXT, the catalogue of the run without options, holds 40 to 60
# objects; any other page 1 to 60. The screen shows three columns of twenty
# labels of up to 25 characters.
MIN_OBJECTS = 40
MAX_OBJECTS = 60
MAX_LABEL = 25
MAX_TITLE = 40
NAME_83 = re.compile(r"^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$")
# Names every snippet may declare: what NEWPOV.POV's macros and ENDPOV.POV
# take from a snippet.
SHARED_NAMES = {"Scene_Camera", "Scene_Sky", "Scene_Floor", "Scene_Light", "Scene_Object",
                "Scene_Object_Light", "Scene_Material", "Scene_Texture", "Scene_Pigment",
                "Scene_Normal", "Scene_Finish"}

RENDER_OPTIONS = ["+W160", "+H120", "-D", "-A", "+FP", "-P"]
WIDE_OPTIONS = ["+W160", "+H90", "-D", "-A", "+FP", "-P"]

# A scene that shows what lights and render settings change: a floor, a
# shiny ball and a box, lit from the side. It follows the snippet.
REFERENCE_SCENE = b"""// Halvorin's reference objects
plane { y, 0 pigment { color rgb 0.6 } }
sphere { <-1, 1, 2>, 1 pigment { color rgb <0.8, 0.3, 0.2> } finish { phong 0.6 reflection 0.3 } }
box { <0.5, 0, 1>, <2.5, 1.5, 3> pigment { color rgb <0.2, 0.5, 0.8> } }
""".replace(b"\n", b"\r\n")

# An object that a material snippet dresses: inserted after the material,
# which waits for it.
PLAIN_BALL = (b"#declare Scene_Object = sphere { <0, 1, 0>, 1 pigment { color rgb 0.7 } }\r\n"
              b"Scene_Place()\r\n")

# A sky must change at least SKY_SEEN of the pixels in the top SKY_ROWS
# percent of the picture, which lie above the horizon, against the header's
# own sky, seen at 16:9 (the widest picture) through the header's camera.
SKY_SEEN = 0.5
SKY_ROWS = 20

# The header's camera, as NEWPOV.POV declares it, for placing objects.
CAMERA_LOCATION = (0.0, 3.5, -10.0)
CAMERA_LOOK_AT = (0.0, 1.3, 6.0)
CAMERA_ANGLE = 60.0
# Extents beyond this are POV-Ray's "unbounded" (a plane, a bare light).
UNBOUNDED = 1e5
# An object may be hidden behind the boxes of nearer objects up to this part.
MAX_HIDDEN = 0.5
# Keywords that make a snippet something other than objects.
NOT_OBJECTS = {"camera", "sky_sphere", "fog", "rainbow", "background", "global_settings",
               "media", "photons", "radiosity"} | SHARED_NAMES

# An isosurface's max_gradient must be this many times the steepest gradient
# of its function measured inside its container.
GRADIENT_MARGIN = 1.25
# What POV-Ray uses when an isosurface does not say.
DEFAULT_MAX_GRADIENT = 1.1
DEFAULT_CONTAINER = "box { -1, 1 }"
# The measuring grid has PROBE_STEPS + 1 points along each side of the
# container; around the steepest of them a finer grid of PROBE_REFINE + 1
# points a side spans one step either way.
PROBE_STEPS = 80
PROBE_REFINE = 20
PROBE_OPTIONS = ["+W1", "+H1", "-D", "-F", "-P", "+WT1"]
PROBE_LINE = re.compile(r"^HALVORIN-PROBE (\d+) (gradient|boundary) (\S+) at (<[^>]*>)$",
                        re.MULTILINE)
# POV-Ray lists its own option "Warning Stream to console" among the settings.
OPTION_LINE = re.compile(r"^\s*Warning Stream to")
CONTINUED = re.compile(r"^ \S")


def read_lines(data: bytes) -> list[bytes]:
    """Splits a text as Halvorin reads it: CR LF or a lone CR ends a line,
    a lone LF stays inside the line, NUL bytes are dropped, 0x1A ends the text."""
    data = data.split(b"\x1a", 1)[0].replace(b"\x00", b"")
    lines = []
    start = 0
    i = 0
    while i < len(data):
        if data[i] == 0x0D:
            lines.append(data[start:i])
            i += 2 if data[i + 1:i + 2] == b"\n" else 1
            start = i
            continue
        i += 1
    if start < len(data):
        lines.append(data[start:])
    return lines


def header_bytes(header: bytes) -> bytes:
    """The first insert writes over an end-of-text byte among the last 128."""
    mark = header.find(b"\x1a", max(0, len(header) - 128))
    return header if mark < 0 else header[:mark]


def build_scene(library: Path, snippets: list[str]) -> bytes:
    scene = bytearray(header_bytes((library / "NEWPOV.POV").read_bytes()))
    for name in snippets:
        for line in read_lines((library / "DEF" / name).read_bytes()):
            scene += line + b"\r\n"
    scene += (library / "ENDPOV.POV").read_bytes()
    return bytes(scene)


def crlf_problem(data: bytes) -> str | None:
    """Why a text file is not CR LF throughout, or None when it is."""
    if not data:
        return "is empty"
    for number, line in enumerate(data.split(b"\r\n"), start=1):
        if b"\n" in line or b"\r" in line:
            return f"line {number} has a bare LF or CR"
    if not data.endswith(b"\r\n"):
        return "last line does not end with CR LF"
    return None


@dataclass
class Catalogue:
    items: list[tuple[str, str]] = field(default_factory=list)
    problems: list[str] = field(default_factory=list)
    file: str = "INSERT.TXT"
    title: str = ""


def read_pairs(library: Path, name: str, cat: Catalogue) -> list[tuple[str, str]]:
    """The pairs of lines after the count of a file in INSERT.TXT's format;
    what is wrong with its form goes to cat.problems."""
    path = library / name
    if not path.is_file():
        cat.problems.append(f"{name} is missing")
        return []
    data = path.read_bytes()
    problem = crlf_problem(data)
    if problem:
        cat.problems.append(f"{name}: {problem}")
    lines = [line.decode("latin-1") for line in read_lines(data)]
    if not lines or not lines[0].isdigit():
        cat.problems.append(f"{name}: first line {lines[:1]!r} is not a plain count")
        return []
    count = int(lines[0])
    body = lines[1:]
    if len(body) != 2 * count:
        cat.problems.append(
            f"{name}: count {count} wants {2 * count} lines after it, found {len(body)}")
    return list(zip(body[0::2], body[1::2]))


def read_catalogue(library: Path, name: str = "INSERT.TXT", title: str = "") -> Catalogue:
    cat = Catalogue(file=name, title=title)
    cat.items = read_pairs(library, name, cat)
    low = MIN_OBJECTS if name == "INSERT.TXT" else 1
    if (cat.items or not cat.problems) and not low <= len(cat.items) <= MAX_OBJECTS:
        cat.problems.append(f"{name}: {len(cat.items)} objects, want {low} to {MAX_OBJECTS}")
    return cat


def read_pages(library: Path) -> tuple[list[Catalogue], list[str]]:
    """The pages of PAGES.TXT, each with its catalogue read, or INSERT.TXT
    alone when there is no PAGES.TXT; and what is wrong with PAGES.TXT."""
    if not (library / "PAGES.TXT").exists():
        return [read_catalogue(library)], []
    head = Catalogue(file="PAGES.TXT")
    pairs = read_pairs(library, "PAGES.TXT", head)
    problems = head.problems
    if not pairs and not problems:
        problems.append("PAGES.TXT: no pages")
    pages = []
    seen_titles: set[str] = set()
    seen_files: set[str] = set()
    for number, (title, name) in enumerate(pairs, start=1):
        where = f"PAGES.TXT: page {number} {title!r}"
        if not title.strip():
            problems.append(f"{where}: empty title")
        if len(title) > MAX_TITLE:
            problems.append(f"{where}: title has {len(title)} characters, at most {MAX_TITLE}")
        if title in seen_titles:
            problems.append(f"{where}: title used twice")
        seen_titles.add(title)
        if not NAME_83.match(name):
            problems.append(f"{where}: {name!r} is not an upper-case 8.3 name")
            continue
        if name in seen_files:
            problems.append(f"{where}: {name} is already a page")
            continue
        seen_files.add(name)
        pages.append(read_catalogue(library, name, title))
    if "INSERT.TXT" not in seen_files:
        pages.insert(0, read_catalogue(library))
    return pages, problems


def check_catalogue(library: Path, cat: Catalogue) -> list[str]:
    problems = list(cat.problems)
    seen: set[str] = set()
    for number, (label, name) in enumerate(cat.items, start=1):
        where = f"{cat.file} object {number} {label!r}"
        if not label.strip():
            problems.append(f"{where}: empty label")
        if len(label) > MAX_LABEL:
            problems.append(f"{where}: label has {len(label)} characters, at most {MAX_LABEL}")
        if label in seen:
            problems.append(f"{where}: label used twice")
        seen.add(label)
        if not NAME_83.match(name):
            problems.append(f"{where}: {name!r} is not an upper-case 8.3 name")
        if not (library / "DEF" / name).is_file():
            problems.append(f"{where}: DEF/{name} does not exist")
    return problems


DECLARED = re.compile(r"#\s*(?:declare|local|macro)\s+([A-Za-z_]\w*)|#\s*for\s*\(\s*([A-Za-z_]\w*)")


def declared_names(text: str) -> set[str]:
    """The names a snippet declares, defines as a macro or counts with #for."""
    return {a or b for a, b in DECLARED.findall(strip_comments(text))}


def check_files(library: Path, cats: list[Catalogue]) -> list[str]:
    """The header and footer; every snippet file listed once, different from
    every other, opening with a comment, declaring names of its own."""
    problems = []
    for name in ("NEWPOV.POV", "ENDPOV.POV"):
        path = library / name
        if not path.is_file():
            problems.append(f"{name} is missing")
            continue
        problem = crlf_problem(path.read_bytes())
        if problem:
            problems.append(f"{name}: {problem}")
    listed: dict[str, str] = {}
    for cat in cats:
        for _, name in cat.items:
            if name in listed:
                problems.append(f"DEF/{name} is listed in {listed[name]} and again in {cat.file}")
            listed.setdefault(name, cat.file)
    def_dir = library / "DEF"
    contents: dict[bytes, str] = {}
    declarers: dict[str, str] = {}
    for path in sorted(def_dir.iterdir()) if def_dir.is_dir() else []:
        data = path.read_bytes()
        problem = crlf_problem(data)
        if problem:
            problems.append(f"DEF/{path.name}: {problem}")
        if path.name not in listed:
            problems.append(f"DEF/{path.name} is not listed in "
                            + ("any catalogue" if len(cats) > 1 else "INSERT.TXT"))
        if data in contents:
            problems.append(f"DEF/{path.name} is the same bytes as DEF/{contents[data]}")
        contents.setdefault(data, path.name)
        lines = [line.decode("latin-1") for line in read_lines(data)]
        if len(lines) < 2 or not all(l.startswith("//") and l[2:].strip() for l in lines[:2]):
            problems.append(f"DEF/{path.name}: does not open with a comment of at least two"
                            " lines saying what it is and what to change")
        for declared in sorted(declared_names("\n".join(lines)) - SHARED_NAMES):
            if declared in declarers:
                problems.append(f"DEF/{path.name} declares {declared}, as DEF/{declarers[declared]}"
                                " does: inserted together, one changes the other")
            declarers.setdefault(declared, path.name)
    return problems


@dataclass
class Isosurface:
    """The parts of one isosurface { } of a snippet that its bounds depend on."""
    function: str          # what stands inside function { }
    container: str         # the box { } or sphere { } of contained_by
    max_gradient: float
    threshold: float


def skip_string(text: str, at: int) -> int:
    """The index just after the string literal that starts at `at`."""
    end = at + 1
    while end < len(text) and text[end] not in '"\n':
        end += 2 if text[end] == "\\" else 1
    return min(end + 1, len(text))


def strip_comments(text: str) -> str:
    """The text with every comment turned into one blank (block comments
    keep their line ends, and nest as POV-Ray lets them); strings stay."""
    out: list[str] = []
    at = 0
    while at < len(text):
        if text[at] == '"':
            end = skip_string(text, at)
            out.append(text[at:end])
            at = end
        elif text.startswith("//", at):
            end = text.find("\n", at)
            at = len(text) if end < 0 else end
            out.append(" ")
        elif text.startswith("/*", at):
            depth, end = 1, at + 2
            while end < len(text) and depth:
                if text.startswith("/*", end):
                    depth, end = depth + 1, end + 2
                elif text.startswith("*/", end):
                    depth, end = depth - 1, end + 2
                else:
                    end += 1
            out.append(" " + "\n" * text.count("\n", at, end))
            at = end
        else:
            out.append(text[at])
            at += 1
    return "".join(out)


WORD = re.compile(r"[A-Za-z_]\w*")
PLAIN_NUMBER = re.compile(r"\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)")


def words(text: str, top_level_only: bool):
    """(word, end) of every name in a text without comments, outside
    strings; with top_level_only, only those outside every { }."""
    depth = 0
    at = 0
    while at < len(text):
        char = text[at]
        if char == '"':
            at = skip_string(text, at)
            continue
        if char == "{":
            depth += 1
        elif char == "}":
            depth -= 1
        elif (char.isalpha() or char == "_") and not (
                at and (text[at - 1].isalnum() or text[at - 1] in "_.")):
            match = WORD.match(text, at)
            if depth == 0 or not top_level_only:
                yield match.group(), match.end()
            at = match.end()
            continue
        at += 1


def braced(text: str, at: int) -> str | None:
    """What stands inside the { } that follows `at` after blanks; None when
    no { follows or it is not closed."""
    start = len(text) - len(text[at:].lstrip())
    if start >= len(text) or text[start] != "{":
        return None
    depth = 0
    end = start
    while end < len(text):
        if text[end] == '"':
            end = skip_string(text, end)
            continue
        if text[end] == "{":
            depth += 1
        elif text[end] == "}":
            depth -= 1
            if depth == 0:
                return text[start + 1:end]
        end += 1
    return None


def plain_number(text: str, at: int) -> float | None:
    """The number written right after `at`, when it is a plain number that
    no expression goes on from."""
    match = PLAIN_NUMBER.match(text, at)
    if not match:
        return None
    rest = text[match.end():].lstrip()
    if rest and not (rest[0].isalpha() or rest[0] in "_}#"):
        return None
    return float(match.group(1))


def read_isosurface(body: str) -> tuple[Isosurface | None, list[str]]:
    """The parts of the isosurface whose { } holds `body` (without
    comments), or what keeps it from being measured."""
    function = None
    container = DEFAULT_CONTAINER
    max_gradient = DEFAULT_MAX_GRADIENT
    threshold = 0.0
    problems = []
    for word, end in words(body, top_level_only=True):
        if word in ("function", "contained_by"):
            inside = braced(body, end)
            if inside is None:
                problems.append(f"{word} is not followed by {{ }}")
                continue
            text = " ".join(inside.split())
            if word == "function":
                function = text
                continue
            kind = WORD.match(text)
            if not kind or kind.group() not in ("box", "sphere"):
                problems.append(f"contained_by holds neither a box nor a sphere: {text!r}")
            container = text
        elif word in ("max_gradient", "threshold"):
            value = plain_number(body, end)
            if value is None:
                problems.append(f"{word} is not followed by a plain number,"
                                " which the check needs to measure it against")
            elif word == "max_gradient":
                max_gradient = value
            else:
                threshold = value
        elif word == "evaluate":
            problems.append("evaluate lets POV-Ray guess max_gradient while it renders;"
                            " give a fixed max_gradient instead")
    if function is None:
        problems.append("has no function { }")
    if problems:
        return None, problems
    return Isosurface(function, container, max_gradient, threshold), []


def read_isosurfaces(text: str) -> tuple[list[Isosurface], list[str]]:
    """Every isosurface written in a snippet, in order, and what keeps any
    of them from being measured ("isosurface N: ...")."""
    text = strip_comments(text)
    found: list[Isosurface] = []
    problems: list[str] = []
    number = 0
    for word, end in words(text, top_level_only=False):
        inside = braced(text, end) if word == "isosurface" else None
        if inside is None:
            continue
        number += 1
        iso, why = read_isosurface(inside)
        problems += [f"isosurface {number}: {p}" for p in why]
        if iso:
            found.append(iso)
    return found, problems


def snippet_text(library: Path, name: str) -> str:
    return b"\n".join(read_lines((library / "DEF" / name).read_bytes())).decode("latin-1")


def all_names(cats: list[Catalogue]) -> list[str]:
    """Every snippet file the catalogues list, once, in page order."""
    return list(dict.fromkeys(name for cat in cats for _, name in cat.items))


def check_isosurfaces(library: Path, cats: list[Catalogue]) -> list[str]:
    problems = []
    for name in all_names(cats):
        if (library / "DEF" / name).is_file():
            problems += [f"DEF/{name}: {p}"
                         for p in read_isosurfaces(snippet_text(library, name))[1]]
    return problems


def probe_code(number: int, iso: Isosurface) -> str:
    """Scene language that measures one isosurface while POV-Ray parses: the
    steepest gradient of its function (central differences) on a grid over
    its container, refined around the steepest grid point, and the lowest
    value of function minus threshold on the container's boundary. It
    prints two HALVORIN-PROBE lines (short ones: POV-Ray wraps long ones)."""
    n = PROBE_STEPS
    r = PROBE_REFINE // 2
    sphere = iso.container.startswith("sphere")
    p = "Halvorin_Probe_"
    # The grid loops are written out rather than put in macros: a macro call
    # costs POV-Ray a file seek, and the grid has half a million points.
    keep_steepest = f"""
      #declare {p}V = {p}S({p}X, {p}Y, {p}Z);
      #if ({p}V > {p}Best)
        #declare {p}Best = {p}V;
        #declare {p}BestP = <{p}X, {p}Y, {p}Z>;
      #end"""

    def keep_lowest(point: str) -> str:
        return f"""
      #declare {p}P = {point};
      #declare {p}V = {p}F({p}P.x, {p}P.y, {p}P.z) - {p}T;
      #if ({p}V < {p}Low)
        #declare {p}Low = {p}V;
        #declare {p}LowP = {p}P;
      #end"""

    if sphere:
        # Points outside the sphere count as flat.
        # A function takes no vectors: the centre goes in as three numbers.
        distance = f"sqrt(pow(x - {p}MX, 2) + pow(y - {p}MY, 2) + pow(z - {p}MZ, 2))"
        steepest = f"select({p}R - {distance}, 0, {p}G(x, y, z))"
        angles = (f"<sin({p}A) * cos({p}B), cos({p}A), sin({p}A) * sin({p}B)>")
        boundary = f"""
#for ({p}I, 0, {n})
  #for ({p}J, 0, {2 * n})
    #declare {p}A = pi * {p}I / {n};
    #declare {p}B = pi * {p}J / {n};{keep_lowest(f"{p}Mid + {p}R * {angles}")}
  #end
#end"""
    else:
        steepest = f"{p}G(x, y, z)"
        faces = []
        for axis, (one, two) in (("x", "yz"), ("y", "xz"), ("z", "xy")):
            for side in ("Lo", "Hi"):
                coords = {axis: f"{p}{side}.{axis}",
                          one: f"{p}Lo.{one} + {p}I * {p}D.{one}",
                          two: f"{p}Lo.{two} + {p}J * {p}D.{two}"}
                faces.append(keep_lowest(f"<{coords['x']}, {coords['y']}, {coords['z']}>"))
        boundary = f"""
#for ({p}I, 0, {n})
  #for ({p}J, 0, {n}){"".join(faces)}
  #end
#end"""
    return f"""
#declare {p}F = function {{ {iso.function} }}
#declare {p}C = {iso.container}
#declare {p}T = {iso.threshold!r};
#declare {p}Lo = min_extent({p}C);
#declare {p}Hi = max_extent({p}C);
#declare {p}Mid = ({p}Lo + {p}Hi) / 2;
#declare {p}MX = {p}Mid.x;
#declare {p}MY = {p}Mid.y;
#declare {p}MZ = {p}Mid.z;
#declare {p}R = ({p}Hi.x - {p}Lo.x) / 2;
#declare {p}D = ({p}Hi - {p}Lo) / {n};
#declare {p}H = vlength({p}D) / 1000;
#declare {p}G = function(x, y, z) {{
  sqrt(pow({p}F(x + {p}H, y, z) - {p}F(x - {p}H, y, z), 2)
     + pow({p}F(x, y + {p}H, z) - {p}F(x, y - {p}H, z), 2)
     + pow({p}F(x, y, z + {p}H) - {p}F(x, y, z - {p}H), 2)) / (2 * {p}H)
}}
#declare {p}S = function(x, y, z) {{ {steepest} }}
#declare {p}Best = -1;
#declare {p}BestP = {p}Mid;
#for ({p}I, 0, {n})
  #declare {p}X = {p}Lo.x + {p}I * {p}D.x;
  #for ({p}J, 0, {n})
    #declare {p}Y = {p}Lo.y + {p}J * {p}D.y;
    #for ({p}K, 0, {n})
      #declare {p}Z = {p}Lo.z + {p}K * {p}D.z;{keep_steepest}
    #end
  #end
#end
#declare {p}Centre = {p}BestP;
#for ({p}I, {-r}, {r})
  #declare {p}X = min(max({p}Centre.x + {p}I * {p}D.x / {r}, {p}Lo.x), {p}Hi.x);
  #for ({p}J, {-r}, {r})
    #declare {p}Y = min(max({p}Centre.y + {p}J * {p}D.y / {r}, {p}Lo.y), {p}Hi.y);
    #for ({p}K, {-r}, {r})
      #declare {p}Z = min(max({p}Centre.z + {p}K * {p}D.z / {r}, {p}Lo.z), {p}Hi.z);{keep_steepest}
    #end
  #end
#end
#declare {p}Low = 1e30;
#declare {p}LowP = {p}Mid;{boundary}
#debug concat("\\nHALVORIN-PROBE {number} gradient ", str({p}Best, 0, 6),
              " at <", vstr(3, {p}BestP, ", ", 0, 3), ">\\n")
#debug concat("HALVORIN-PROBE {number} boundary ", str({p}Low, 0, 6),
              " at <", vstr(3, {p}LowP, ", ", 0, 3), ">\\n")
"""


@dataclass
class Render:
    name: str
    picture: bytes | None
    problems: list[str]
    seconds: float


def povray_messages(output: str) -> list[str]:
    """POV-Ray's warnings and errors, each with the lines it wrapped onto
    (POV-Ray breaks long messages and indents the rest by one blank)."""
    messages: list[str] = []
    in_message = False
    for line in output.splitlines():
        if in_message and CONTINUED.match(line):
            messages[-1] += " " + line.strip()
            continue
        in_message = bool(re.search(r"warning|error", line, re.IGNORECASE)) \
            and not OPTION_LINE.match(line)
        if in_message:
            messages.append(line.strip())
    return messages


def ppm_pixels(data: bytes) -> bytes:
    """The picture of a binary PPM without its header, whose comments hold
    the render date: two renders of one scene differ there."""
    fields, at = [], 0
    while len(fields) < 4 and at < len(data):
        if data[at:at + 1] == b"#":
            at = data.find(b"\n", at) + 1 or len(data)
        elif data[at:at + 1].isspace():
            at += 1
        else:
            end = at
            while end < len(data) and not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
    return data[at + 1:]


def render(library: Path, work: Path, name: str, snippets: list[str],
           extra: bytes = b"", options: list[str] = RENDER_OPTIONS) -> Render:
    """Renders the scene of `snippets`, with `extra` after them."""
    stem = re.sub(r"[^A-Za-z0-9]", "_", name)
    scene = work / f"{stem}.pov"
    picture = work / f"{stem}.ppm"
    built = build_scene(library, snippets)
    footer = (library / "ENDPOV.POV").read_bytes()
    scene.write_bytes(built[:len(built) - len(footer)] + extra + footer)
    started = time.monotonic()
    run = subprocess.run(
        ["povray", f"+I{scene.name}", f"+O{picture.name}", *options],
        cwd=work, capture_output=True, text=True, errors="replace")
    seconds = time.monotonic() - started
    output = run.stdout + run.stderr
    problems = [f"POV-Ray: {line}" for line in povray_messages(output)]
    if run.returncode != 0:
        problems.append(f"POV-Ray exited with {run.returncode}")
        if not problems[:-1]:
            problems += ["  " + line for line in output.strip().splitlines()[-15:]]
    if not picture.is_file() or picture.stat().st_size == 0:
        problems.append("no picture was written")
        return Render(name, None, problems, seconds)
    return Render(name, ppm_pixels(picture.read_bytes()), problems, seconds)


def measure_isosurfaces(library: Path, work: Path, name: str,
                        isosurfaces: list[Isosurface]) -> Render:
    """Measures every isosurface of a snippet with one POV-Ray run (the
    snippet's scene with the probe after it, so that whatever the snippet
    declares is there) and checks its bounds against what was measured."""
    stem = re.sub(r"[^A-Za-z0-9]", "_", name)
    scene = work / f"{stem}-probe.pov"
    code = "".join(probe_code(number, iso) for number, iso in enumerate(isosurfaces, start=1))
    scene.write_bytes(build_scene(library, [name]) + code.replace("\n", "\r\n").encode())
    started = time.monotonic()
    run = subprocess.run(["povray", f"+I{scene.name}", *PROBE_OPTIONS],
                         cwd=work, capture_output=True, text=True, errors="replace")
    seconds = time.monotonic() - started
    output = run.stdout + run.stderr
    found = {(int(m.group(1)), m.group(2)): (float(m.group(3)), m.group(4))
             for m in PROBE_LINE.finditer(output)}
    problems = []
    for number, iso in enumerate(isosurfaces, start=1):
        where = f"isosurface {number}"
        if (number, "gradient") not in found or (number, "boundary") not in found:
            problems.append(f"{where}: the measuring run of POV-Ray gave no result"
                            f" (exit status {run.returncode})")
            problems += ["  " + line for line in output.strip().splitlines()[-10:]]
            break
        gradient, steepest = found[(number, "gradient")]
        need = GRADIENT_MARGIN * gradient
        if iso.max_gradient < need:
            problems.append(
                f"{where}: max_gradient {iso.max_gradient:g} is too small: the gradient of its"
                f" function reaches {gradient:.3f} inside contained_by (at {steepest}), and"
                f" max_gradient must be at least {GRADIENT_MARGIN:g} times that, {need:.3f};"
                " with less, POV-Ray may miss parts of the surface")
        low, lowest = found[(number, "boundary")]
        if low <= 0:
            problems.append(
                f"{where}: the surface reaches its contained_by container at {lowest}"
                f" (function minus threshold is {low:.3f} there, and must be above 0 all over"
                " the container's boundary), so the container cuts the shape; make it larger")
    return Render(name, None, problems, seconds)


def top_level_words(text: str) -> set[str]:
    return {word for word, _ in words(strip_comments(text), top_level_only=True)}


def is_objects(text: str) -> bool:
    """Whether a snippet is objects only, which a union { } can hold."""
    return not top_level_words(text) & NOT_OBJECTS


def is_dressing(text: str) -> bool:
    """Whether a snippet hands a material to the header's Scene_Dress()."""
    return "Scene_Dress" in top_level_words(text) and "Scene_Place" not in top_level_words(text)


def is_sky(text: str) -> bool:
    return "Scene_Sky" in top_level_words(text)


EXTENT_LINE = re.compile(r"^HALVORIN-EXTENT (\d+) (min|max) <([^>]*)>$", re.MULTILINE)


def measure_extents(library: Path, work: Path, page: str,
                    names: list[str]) -> tuple[dict[str, tuple], list[str]]:
    """The box round the objects of each snippet, from one POV-Ray parse of
    the header and every snippet inside a union of its own."""
    stem = re.sub(r"[^A-Za-z0-9]", "_", page)
    scene = bytearray(header_bytes((library / "NEWPOV.POV").read_bytes()))
    for number, name in enumerate(names):
        scene += b"#declare Halvorin_Extent_%d = union {\r\n" % number
        for line in read_lines((library / "DEF" / name).read_bytes()):
            scene += line + b"\r\n"
        scene += (b"}\r\n#debug concat(\"\\nHALVORIN-EXTENT %d min <\", "
                  b"vstr(3, min_extent(Halvorin_Extent_%d), \", \", 0, 4), \">\\n\")\r\n"
                  b"#debug concat(\"HALVORIN-EXTENT %d max <\", "
                  b"vstr(3, max_extent(Halvorin_Extent_%d), \", \", 0, 4), \">\\n\")\r\n"
                  % (number, number, number, number))
    path = work / f"{stem}-extents.pov"
    path.write_bytes(bytes(scene))
    run = subprocess.run(["povray", f"+I{path.name}", *PROBE_OPTIONS],
                         cwd=work, capture_output=True, text=True, errors="replace")
    output = run.stdout + run.stderr
    found: dict[tuple[int, str], tuple] = {}
    for m in EXTENT_LINE.finditer(output):
        found[(int(m.group(1)), m.group(2))] = tuple(float(v) for v in m.group(3).split(","))
    boxes, problems = {}, []
    for number, name in enumerate(names):
        if (number, "min") not in found or (number, "max") not in found:
            problems.append(f"{page}: measuring the objects' extents gave no result for {name}"
                            f" (exit status {run.returncode})")
            problems += ["  " + line for line in output.strip().splitlines()[-10:]]
            break
        boxes[name] = (found[(number, "min")], found[(number, "max")])
    return boxes, problems


def camera_basis():
    c, l = CAMERA_LOCATION, CAMERA_LOOK_AT
    d = [l[i] - c[i] for i in range(3)]
    n = sum(v * v for v in d) ** 0.5
    d = [v / n for v in d]
    r = [d[2], 0.0, -d[0]]                    # sky y crossed with the direction
    n = sum(v * v for v in r) ** 0.5
    r = [v / n for v in r]
    u = [d[1] * r[2] - d[2] * r[1], d[2] * r[0] - d[0] * r[2], d[0] * r[1] - d[1] * r[0]]
    return d, r, u


def screen_box(box: tuple, aspect: float) -> tuple[float, float, float, float, float] | None:
    """Where a box lies on the header camera's picture, -1 to 1 each way:
    (left, right, bottom, top, distance of its middle), or None when part
    of it is behind the camera."""
    d, r, u = camera_basis()
    half = math.tan(math.radians(CAMERA_ANGLE / 2))
    xs, ys = [], []
    lo, hi = box
    for corner in ((a, b, c) for a in (lo[0], hi[0]) for b in (lo[1], hi[1]) for c in (lo[2], hi[2])):
        p = [corner[i] - CAMERA_LOCATION[i] for i in range(3)]
        depth = sum(p[i] * d[i] for i in range(3))
        if depth <= 0.1:
            return None
        xs.append(sum(p[i] * r[i] for i in range(3)) / depth / half)
        ys.append(sum(p[i] * u[i] for i in range(3)) / depth / (half / aspect))
    middle = [(lo[i] + hi[i]) / 2 - CAMERA_LOCATION[i] for i in range(3)]
    return min(xs), max(xs), min(ys), max(ys), sum(v * v for v in middle) ** 0.5


def bounded(box: tuple) -> bool:
    return all(abs(v) < UNBOUNDED for corner in box for v in corner)


def below_ground_code(library: Path, name: str, box: tuple) -> bytes:
    """A scene that shows only the part of a snippet's objects below the
    ground (deeper than 0.001, so that a face resting on it does not count),
    seen from underneath on a magenta background."""
    (lx, _, lz), (hx, _, hz) = box
    size = max(hx - lx, hz - lz) * 1.1 + 0.01
    scene = bytearray(header_bytes((library / "NEWPOV.POV").read_bytes()))
    scene += b"#declare Halvorin_Below = union {\r\n"
    for line in read_lines((library / "DEF" / name).read_bytes()):
        scene += line + b"\r\n"
    # Without the footer, whose floor would hide the view from underneath.
    scene += (f"}}\r\nobject {{ Halvorin_Below clipped_by {{ plane {{ y, -0.001 }} }} }}\r\n"
              f"background {{ color rgb <1, 0, 1> }}\r\n"
              f"camera {{ orthographic location <{(lx + hx) / 2}, -1000,"
              f" {(lz + hz) / 2}> up z*{size} right x*{size} look_at <{(lx + hx) / 2}, 0,"
              f" {(lz + hz) / 2}> }}\r\n").encode()
    return bytes(scene)


def reaches_below(library: Path, work: Path, name: str, box: tuple) -> bool:
    """Whether a render from underneath shows any of the snippet's objects
    below the ground (their box may reach lower than they do)."""
    stem = re.sub(r"[^A-Za-z0-9]", "_", name)
    scene = work / f"{stem}-below.pov"
    picture = work / f"{stem}-below.ppm"
    scene.write_bytes(below_ground_code(library, name, box))
    subprocess.run(["povray", f"+I{scene.name}", f"+O{picture.name}", "+W64", "+H64",
                    "-D", "-A", "+FP", "-P"], cwd=work, capture_output=True)
    if not picture.is_file():
        return True
    pixels = ppm_pixels(picture.read_bytes())
    return any(pixels[i:i + 3] != b"\xff\x00\xff" for i in range(0, len(pixels), 3))


def footprint(picture: bytes | None, baseline: bytes) -> set[int]:
    """The pixels where a snippet's picture differs from header and footer
    alone: where its objects are."""
    if picture is None or len(picture) != len(baseline):
        return set()
    return {i // 3 for i in range(0, len(picture), 3) if picture[i:i + 3] != baseline[i:i + 3]}


def check_placement(page: str, boxes: dict[str, tuple], feet: dict[str, set[int]],
                    below: dict[str, bool]) -> list[str]:
    """Nothing below the ground, every object in the picture, and no object
    of the page more than half hidden behind the others in front of it."""
    problems = []
    placed = {}
    for name, box in boxes.items():
        if not bounded(box):
            continue
        if below.get(name):
            problems.append(f"{name}: reaches below the ground (y = 0), its box to"
                            f" y = {box[0][1]:g}; lift it with translate")
        rect = screen_box(box, 4 / 3)
        if rect is None or not (-1 < (rect[0] + rect[1]) / 2 < 1 and -1 < (rect[2] + rect[3]) / 2 < 1):
            problems.append(f"{name}: the middle of its objects is not in the header camera's"
                            f" picture (box {box})")
            continue
        placed[name] = rect[4]
    for a, distance in placed.items():
        mine = feet.get(a, set())
        if not mine:
            continue
        nearer = set().union(*(feet.get(b, set()) for b, d in placed.items()
                               if b != a and d <= distance))
        hidden = len(mine & nearer) / len(mine)
        if hidden > MAX_HIDDEN:
            problems.append(f"{page}: {a} is {100 * hidden:.0f}% hidden behind the objects in"
                            " front of it on the header camera's picture")
    return problems


def render_all(library: Path, work: Path, cats: list[Catalogue], jobs: int,
               only: set[str] | None = None, mix: bool = True) -> list[str]:
    """Renders and checks the snippets of the pages whose catalogue files
    are in `only` (every page when None), each alone and each page
    together; with `mix`, also the sets of one snippet of each page."""
    mine = [cat for cat in cats if only is None or cat.file in only]
    names = all_names(mine)
    texts = {name: snippet_text(library, name) for name in names}
    jobs_list = [("(header and footer only)", [], b"", RENDER_OPTIONS),
                 ("(reference scene)", [], REFERENCE_SCENE, RENDER_OPTIONS),
                 ("(header and footer only at 16:9)", [], b"", WIDE_OPTIONS)]
    dressings = {name for name in names if is_dressing(texts[name])}
    if dressings:
        jobs_list.append(("(a plain ball)", [], PLAIN_BALL, RENDER_OPTIONS))
    jobs_list += [(name, [name], PLAIN_BALL if name in dressings else b"", RENDER_OPTIONS)
                  for name in names]
    skies = [name for name in names if is_sky(texts[name])]
    jobs_list += [(f"{name} at 16:9", [name], b"", WIDE_OPTIONS) for name in skies]
    for cat in mine:
        jobs_list.append((f"(all of {cat.file} together)", [n for _, n in cat.items], b"",
                          RENDER_OPTIONS))
    pages = [cat for cat in cats if cat.items]
    if mix and len(pages) > 1:
        for k in range(max(len(cat.items) for cat in pages)):
            jobs_list.append((f"(one of each page together, set {k + 1})",
                              [cat.items[k % len(cat.items)][1] for cat in pages], b"",
                              RENDER_OPTIONS))
    cats = mine
    problems = []
    measures = []
    for name in names:
        isosurfaces, unreadable = read_isosurfaces(texts[name])
        problems += [f"{name}: {p}" for p in unreadable]
        if isosurfaces and not unreadable:
            measures.append((name, isosurfaces))
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        # The measurements are among the longest runs: they start first.
        measured = [pool.submit(measure_isosurfaces, library, work, *job) for job in measures]
        extents = [pool.submit(measure_extents, library, work, cat.file,
                               [n for _, n in cat.items if is_objects(texts[n])]) for cat in cats]
        renders = list(pool.map(lambda job: render(library, work, *job), jobs_list))
        by_name = {r.name: r for r in renders}
        baseline = by_name["(header and footer only)"].picture
        # A snippet that changes nothing alone (a light, a render setting)
        # must change the reference scene.
        unchanged = [r.name for r in renders if r.name in texts and r.name not in dressings
                     and baseline is not None and r.picture == baseline]
        with_reference = list(pool.map(
            lambda name: render(library, work, f"{name} with the reference scene", [name],
                                REFERENCE_SCENE), unchanged))
        probes = [future.result() for future in measured]
        placements = [future.result() for future in extents]
        low = [(name, box) for boxes, _ in placements for name, box in boxes.items()
               if bounded(box) and box[0][1] < -1e-3]
        below = dict(zip([name for name, _ in low], pool.map(
            lambda job: reaches_below(library, work, *job), low)))
    print(f"rendered {len(renders) + len(with_reference)} scenes, measured the isosurfaces of"
          f" {len(probes)} snippets and the extents of {len(cats)} pages"
          f" in {time.monotonic() - started:.1f} s with {jobs} at once; slowest:")
    runs = [(r.seconds, r.name) for r in renders + with_reference] + [
        (r.seconds, f"{r.name} (measuring)") for r in probes]
    for seconds, name in sorted(runs, reverse=True)[:5]:
        print(f"  {seconds:6.2f} s  {name}")

    for r in probes + renders + with_reference:
        problems += [f"{r.name}: {p}" for p in r.problems]
    if baseline is None:
        return problems
    feet = {name: footprint(by_name[name].picture, baseline) for name in names}
    for cat, (boxes, why) in zip(cats, placements):
        problems += why + check_placement(cat.file, boxes, feet, below)
    ball = by_name["(a plain ball)"].picture if dressings else None
    for name in sorted(dressings):
        if by_name[name].picture == ball:
            problems.append(f"{name}: a ball inserted after it looks the same as without it:"
                            " it dresses nothing")
    reference = by_name["(reference scene)"].picture
    for r in with_reference:
        if r.picture == reference:
            problems.append(f"{r.name.split()[0]}: the picture is the same as without it,"
                            " alone and with the reference scene")
    wide = by_name["(header and footer only at 16:9)"].picture
    for name in skies:
        picture = by_name[f"{name} at 16:9"].picture
        if picture is None:
            continue
        rows = len(picture) * SKY_ROWS // 100 // 3 * 3
        seen = len(footprint(picture[:rows], wide[:rows])) / (rows // 3)
        if seen < SKY_SEEN:
            problems.append(
                f"{name}: at 16:9 the header's camera sees little of this sky ({100 * seen:.0f}%"
                f" of the sky above the horizon differs from the header's sky, want"
                f" {100 * SKY_SEEN:.0f}%)")
    return problems


def run_library_check(doc: str, prefix: str, check, passed: str, keep_help: str) -> int:
    """The command line of a check that renders in a work folder of its own:
    --library, --jobs and --keep; `check(library, work, cats, jobs)` gives
    the problems, each printed as a FAIL line, else `passed` is said."""
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", type=Path, default=here.parent.parent / "library")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--keep", type=Path, help=keep_help)
    args = parser.parse_args()
    library = args.library.resolve()
    cats, problems = read_pages(library)
    if not problems:
        if args.keep:
            args.keep.mkdir(parents=True, exist_ok=True)
            problems = check(library, args.keep.resolve(), cats, args.jobs)
        else:
            with tempfile.TemporaryDirectory(prefix=prefix) as work:
                problems = check(library, Path(work), cats, args.jobs)
    for problem in problems:
        print(f"FAIL {problem}")
    if problems:
        return 1
    print(f"library {library}: {passed}")
    return 0


def main() -> int:
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", type=Path, default=here.parent.parent / "library")
    parser.add_argument("--format-only", action="store_true",
                        help="check the files only, render nothing")
    parser.add_argument("--keep", type=Path, help="leave scenes and pictures in this folder")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--min-pages", type=int, default=1)
    parser.add_argument("--min-snippets", type=int, default=1)
    parser.add_argument("--pages", help="render only the pages of these catalogue files"
                        " (comma-separated, INSERT.TXT,BUILD.TXT) and no sets of one of each page")
    parser.add_argument("--mix-only", action="store_true",
                        help="render only the sets of one snippet of each page together")
    args = parser.parse_args()

    library = args.library.resolve()
    cats, problems = read_pages(library)
    for cat in cats:
        problems += check_catalogue(library, cat)
    problems += check_files(library, cats) + check_isosurfaces(library, cats)
    snippets = len(all_names(cats))
    if len(cats) < args.min_pages:
        problems.append(f"{len(cats)} pages, want at least {args.min_pages}")
    if snippets < args.min_snippets:
        problems.append(f"{snippets} snippets, want at least {args.min_snippets}")
    if not problems and not args.format_only:
        if shutil.which("povray") is None:
            print("povray is not installed (Debian: apt-get install povray povray-includes)")
            return 1
        only = set(args.pages.split(",")) if args.pages else None
        if args.mix_only:
            only = set()
        unknown = (only or set()) - {cat.file for cat in cats}
        if unknown:
            print(f"FAIL --pages names no page of the library: {', '.join(sorted(unknown))}")
            return 1
        mix = args.mix_only or only is None
        if args.keep:
            args.keep.mkdir(parents=True, exist_ok=True)
            problems = render_all(library, args.keep.resolve(), cats, args.jobs, only, mix)
        else:
            with tempfile.TemporaryDirectory(prefix="halvorin-render-") as work:
                problems = render_all(library, Path(work), cats, args.jobs, only, mix)
    for problem in problems:
        print(f"FAIL {problem}")
    if problems:
        return 1
    print(f"library {library}: {len(cats)} pages, {snippets} snippets, all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
