#!/usr/bin/env python3
"""Usage: claims_test.py [--library DIR] [--jobs N] [--keep DIR]

Checks that what a snippet's opening comment promises, the code and the
picture hold. The promise is the comment's first sentence, its label
with it ("Snowman: three balls of snow, coal eyes and a black hat."):

- A part it names (one of PARTS: eyes, a hat, a flame, pips ...) must be
  marked in the code: a line holding that object ends with a comment that
  names the part ("// eyes"), or a #declare names it (Snowman_Hat).
- A colour it gives a part ("black pips", "coal eyes") must be the colour
  of that part's own pigment in the code: a hole has none.
- A count it gives ("two arms", "double rainbow", "three balls") must be
  met: at least that many of the keyword the thing is made of (a rainbow
  {}, a sphere {}) or of the marked parts, unless a loop makes them.
- A colour it gives the whole of an object or a material ("a white
  candle", "green hills") must show in the picture: among the pixels the
  snippet changes against the header and footer alone (a material: on
  the ball it dresses), at least PICTURE_SHARE must be of that colour. A
  colour it gives a light, a sky or a fog, seen only on other things,
  must be among the colours its code writes.
"""

import colorsys
import concurrent.futures
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import render_test as rt  # noqa: E402
import variety_test as vt  # noqa: E402

PICTURE_SHARE = 0.005

# Parts of a thing that a comment may promise and the code must mark.
PARTS = {"eye", "nose", "mouth", "hat", "scarf", "button", "pip", "flame", "wick", "handle",
         "shade", "bulb", "roof", "door", "chimney", "petal", "stem", "leaf", "trunk", "branch",
         "arm", "leg", "wheel", "spout", "lid", "wing", "tail", "sail", "mast", "rung", "strand"}
JOINING = {"on", "with", "and", "of", "in", "to", "from", "round", "around", "under", "over",
           "a", "an", "the", "its", "that", "by", "for", "like", "as"}
# A colour given to these is a light's, seen on what it lights.
LIGHT_NOUNS = {"light", "glow", "beam", "lights"}
# What a snippet is made from, not what the scene shows.
NOT_IN_SCENE = {"picture", "image", "file", "photo"}
COUNTS = {"one": 1, "single": 1, "two": 2, "double": 2, "pair": 2, "twin": 2, "both": 2,
          "three": 3, "triple": 3, "four": 4, "five": 5, "six": 6, "seven": 7, "eight": 8,
          "nine": 9, "ten": 10, "eleven": 11, "twelve": 12, "dozen": 12}
# What a counted thing is made of, when it is not a marked part.
MADE_OF = {"ball": ("sphere",), "rainbow": ("rainbow",), "ring": ("torus",),
           "box": ("box",), "block": ("box",), "cube": ("box",), "light": ("light_source",),
           "cone": ("cone",), "cylinder": ("cylinder",), "lamp": ("light_source",),
           "spot": ("light_source",), "torus": ("torus",), "disc": ("disc",)}
COLOUR_WORDS = {"red": "red", "orange": "orange", "yellow": "yellow", "green": "green",
                "blue": "blue", "purple": "purple", "violet": "purple", "pink": "pink",
                "brown": "brown", "black": "black", "coal": "black", "white": "white",
                "snow": "white", "grey": "grey", "gray": "grey"}
HUES = {"red": (-20, 20), "orange": (15, 50), "yellow": (40, 75), "green": (70, 170),
        "blue": (165, 265), "purple": (255, 330), "pink": (290, 360)}


def stem_of(word: str) -> str:
    word = word.lower()
    if word in PARTS or word in MADE_OF:
        return word
    for cut in ("es", "s"):
        if word.endswith(cut) and word[:-len(cut)] in PARTS | set(MADE_OF):
            return word[:-len(cut)]
    return "leaf" if word == "leaves" else word


def colour_names(r: float, g: float, b: float) -> set[str]:
    """The colour words that fit an rgb colour (0 to 1 each)."""
    h, s, v = colorsys.rgb_to_hsv(max(0.0, min(r, 1.0)), max(0.0, min(g, 1.0)), max(0.0, min(b, 1.0)))
    names = set()
    if v < 0.35:
        names.add("black")
    if s < 0.25 and v > 0.55:
        names.add("white")
    if s < 0.3 and 0.15 < v < 0.92:
        names.add("grey")
    if s >= 0.2 and v >= 0.08:
        hue = h * 360
        for name, (lo, hi) in HUES.items():
            if lo <= hue <= hi or lo <= hue - 360 <= hi:
                names.add(name)
        if 10 <= hue <= 50 and v < 0.75:
            names.add("brown")
    if (h * 360 >= 290 or h * 360 <= 25) and 0.08 <= s < 0.6 and v > 0.55:
        names.add("pink")
    return names


def stock_colour_values() -> dict[str, tuple[float, float, float]]:
    values = {}
    try:
        text = vt.STOCK_COLOURS.read_text(errors="replace")
    except OSError:
        return values
    for name, body in re.findall(r"#declare\s+(\w+)\s*=\s*(?:color\s+)?rgb[ft]{0,2}\s*(<[^>]*>|[\d.]+)", text):
        parts = [float(p) for p in re.findall(r"[-+]?\d*\.?\d+", body)][:3]
        if len(parts) == 1:
            parts = parts * 3
        if len(parts) == 3:
            values[name] = tuple(parts)
    return values


STOCK_VALUES = stock_colour_values()
RGB = re.compile(r"\brgb[ft]{0,2}\s*(<[^>]*>|[-+]?\d*\.?\d+)")


def code_colours(code: str) -> list[set[str]] | None:
    """The colour words of every colour written in the code; None when a
    colour comes from elsewhere (a stock texture), which cannot be told."""
    found = []
    for m in RGB.finditer(code):
        nums = [float(p) for p in re.findall(r"[-+]?\d*\.?\d+(?:[eE][-+]?\d+)?", m.group(1))]
        if len(nums) == 1:
            nums = nums * 3
        if len(nums) >= 3:
            found.append(colour_names(*nums[:3]))
    for word in re.findall(r"\b[A-Z]\w*\b", code):
        if word in STOCK_VALUES:
            found.append(colour_names(*STOCK_VALUES[word]))
    return found


def description(text: str) -> str:
    """The first sentence of the opening comment, its label with it."""
    lines = []
    for line in text.splitlines():
        if not line.startswith("//"):
            break
        lines.append(line[2:].strip())
    # Names in the code (Col_Glass_Green, T_Stone12) are no promise.
    joined = re.sub(r"\S*(?:_|\d)\S*", "", " ".join(lines))
    return re.split(r"(?<=[a-z)])\.(?:\s|$)", joined, maxsplit=1)[0]


def marked_parts(text: str) -> dict[str, list[str]]:
    """Each part word and the code of the objects marked with it: a line
    ending in a comment that names it (with the braces that line opens),
    or the value of a #declare whose name holds it."""
    marked: dict[str, list[str]] = {}
    lines = text.splitlines()
    body_start = next((i for i, l in enumerate(lines) if not l.startswith("//")), len(lines))
    rest = "\n".join(lines[body_start:])
    for number, line in enumerate(lines[body_start:]):
        if "//" not in line:
            continue
        code, note = line.split("//", 1)
        if not code.strip():
            continue
        # The object the line starts, up to its closing brace.
        offset = sum(len(l) + 1 for l in lines[body_start:body_start + number])
        whole = code
        brace = rest.find("{", offset)
        if 0 <= brace < offset + len(code):
            inside = rt.braced(rest, brace)
            if inside is not None:
                whole = rest[offset:brace + len(inside) + 2]
        for word in re.findall(r"[A-Za-z]+", note):
            marked.setdefault(stem_of(word), []).append(rt.strip_comments(whole))
    code = rt.strip_comments(rest)
    for m in re.finditer(r"#\s*declare\s+(\w+)\s*=", code):
        for word in re.findall(r"[A-Z][a-z]+|[a-z]+", m.group(1)):
            inside = rt.braced(code, code.find("{", m.end()))
            if inside is not None:
                marked.setdefault(stem_of(word), []).append(inside)
    return marked


def claims(sentence: str) -> list[tuple[str | None, int | None, str]]:
    """(colour, count, noun) of every noun the sentence gives a colour or
    a count, and of every part it names."""
    words = re.findall(r"[A-Za-z]+", sentence)
    found = []
    for i, word in enumerate(words):
        noun = stem_of(word)
        colour = count = None
        # The colour or count of a noun stands right before it ("black
        # pips", "two light green arms"), never beyond a joining word.
        for before in reversed(words[max(0, i - 3):i]):
            lower = before.lower()
            if lower in JOINING:
                break
            if lower in COLOUR_WORDS and colour is None:
                colour = COLOUR_WORDS[lower]
            if lower in COUNTS and count is None:
                count = COUNTS[lower]
        if word.lower() in COLOUR_WORDS or word.lower() in COUNTS or noun in NOT_IN_SCENE:
            continue
        if noun in PARTS or (colour or count) and (noun in MADE_OF or i + 1 == len(words)
                                                   or words[i + 1].lower() in ("with", "and", "of", "that", "on", "in")):
            if noun in PARTS or noun in MADE_OF or colour:
                found.append((colour, count, noun))
    return found


def check_text(name: str, text: str) -> tuple[list[str], list[str]]:
    """What the code fails of the comment's promise, and the colours the
    picture must show for the whole."""
    problems, whole = [], []
    sentence = description(text)
    code = rt.strip_comments(text)
    marked = marked_parts(text)
    looped = re.search(r"#\s*(for|while)\b", code) is not None
    # Only an object has parts; what its label names is the object itself
    # ("Gear wheel: a cog ...").
    words = rt.top_level_words(text)
    placed = "Scene_Place" in words
    dressing = "Scene_Dress" in words and not placed
    has_parts = placed or (rt.is_objects(text) and not dressing and "light_source" not in words)
    # An object or a material shows its own colours in the picture.
    shows_itself = has_parts or dressing
    itself = {stem_of(w) for w in re.findall(r"[A-Za-z]+", sentence.split(":", 1)[0])} \
        if ":" in sentence else set()
    for colour, count, noun in claims(sentence):
        said = " ".join(w for w in (str(count) if count else "", colour or "", noun) if w)
        if noun in PARTS and (not has_parts or noun in itself):
            if colour:
                whole.append(colour)
            continue
        if noun in PARTS:
            objects = marked.get(noun, [])
            if not objects:
                problems.append(f"{name}: its comment promises {said!r}, but no object"
                                f" of the code is marked as {noun} (end its line with // {noun})")
                continue
            if colour:
                told = [c for o in objects for c in code_colours(o)]
                if not told and not any(re.search(r"\b(pigment|texture)\b", o) for o in objects):
                    # A part without a look of its own wears the object's.
                    rest = code
                    for o in objects:
                        rest = rest.replace(o, " ")
                    told = code_colours(rest)
                if not told or not any(colour in c for c in told):
                    problems.append(f"{name}: its comment promises {colour} {noun}s, but the"
                                    f" {noun} objects have no {colour} pigment of their own")
            if count and not looped:
                made = sum(max(1, sum(len(re.findall(r"\b" + k + r"\s*\{", o))
                                      for k in ("sphere", "box", "cylinder", "cone", "torus",
                                                "object", "union", "superellipsoid", "disc")))
                           for o in objects)
                if made < count:
                    problems.append(f"{name}: its comment promises {count} {noun}s, the code"
                                    f" marks {made}")
            continue
        if count and noun in MADE_OF and not looped:
            made = sum(len(re.findall(r"\b" + k + r"\s*\{", code)) for k in MADE_OF[noun])
            if made < count:
                problems.append(f"{name}: its comment promises {count} {noun}s ({said!r}), the"
                                f" code makes {made}")
        if colour and shows_itself and noun not in LIGHT_NOUNS:
            whole.append(colour)
        elif colour:
            # A light's, a sky's or a fog's colour is seen on other things:
            # it must be among the colours the code writes.
            told = code_colours(code)
            if told and not any(colour in c for c in told):
                problems.append(f"{name}: its comment promises {colour}, but no colour its"
                                f" code writes is {colour}")
    return problems, whole


def picture_colours(picture: bytes, baseline: bytes) -> dict[str, float]:
    """The share of the changed pixels that fits each colour word."""
    changed = [i for i in range(0, len(picture), 3) if picture[i:i + 3] != baseline[i:i + 3]]
    if not changed:
        return {}
    counts: dict[str, int] = {}
    for i in changed:
        for colour in colour_names(picture[i] / 255, picture[i + 1] / 255, picture[i + 2] / 255):
            counts[colour] = counts.get(colour, 0) + 1
    return {colour: n / len(changed) for colour, n in counts.items()}


def check_library(library: Path, work: Path, cats: list, jobs: int) -> list[str]:
    problems = []
    wanted = {}
    for name in rt.all_names(cats):
        found, whole = check_text(name, rt.snippet_text(library, name))
        problems += found
        if whole:
            wanted[name] = whole
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        baseline = rt.render(library, work, "(header and footer only)", [])
        # A sky is seen as the header's camera sees it at 16:9.
        wide = rt.render(library, work, "(header and footer only at 16:9)", [], b"", rt.WIDE_OPTIONS)
        skies = {n for n in wanted if rt.is_sky(rt.snippet_text(library, n))}
        # A material is seen on the ball it dresses.
        dressings = {n for n in wanted if rt.is_dressing(rt.snippet_text(library, n))}
        ball = rt.render(library, work, "(a plain ball)", [], rt.PLAIN_BALL) if dressings else None
        renders = dict(zip(wanted, pool.map(
            lambda n: rt.render(library, work, n, [n], rt.PLAIN_BALL if n in dressings else b"",
                                rt.WIDE_OPTIONS if n in skies else rt.RENDER_OPTIONS), wanted)))
    if baseline.picture is None:
        return problems + ["header and footer alone give no picture"]
    for name, colours in wanted.items():
        picture = renders[name].picture
        against = (wide if name in skies else ball if name in dressings else baseline).picture
        if picture is None or against is None or len(picture) != len(against):
            problems.append(f"{name}: no picture to look for its colours in")
            continue
        shares = picture_colours(picture, against)
        for colour in dict.fromkeys(colours):
            if shares.get(colour, 0) < PICTURE_SHARE:
                problems.append(f"{name}: its comment promises {colour}, but only"
                                f" {100 * shares.get(colour, 0):.1f}% of what it changes in the"
                                f" picture is {colour} (want {100 * PICTURE_SHARE:.0f}%)")
    return problems


def main() -> int:
    return rt.run_library_check(__doc__, "halvorin-claims-", check_library,
                                "every comment's parts, colours and counts are in the code and the picture",
                                "leave the scenes and pictures in this folder")


if __name__ == "__main__":
    sys.exit(main())
