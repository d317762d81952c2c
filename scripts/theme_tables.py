#!/usr/bin/env python3
"""Writes controls/theme_tables.inc: the colour tables of the theme.

The tables are copied from the design document (the Markdown file given as
the first argument), never typed by hand: the palette table (one row a named
colour, its dark and its light value), the accent table (one row an accent,
five tones on the dark palette and five on the light one), the alphas of the
soft accent fills and the fixed colours that do not follow the accent. Every
count the document states is checked against the rows read: the colours of a
palette, the tones of an accent and the accents of the enumeration, in the
enumeration's order.

usage: theme_tables.py DESIGN.md [OUT.inc]
"""
import re
import sys

WORDS = {"two": 2, "three": 3, "four": 4, "five": 5, "six": 6, "seven": 7, "eight": 8}
HEX = r"0x[0-9A-Fa-f]{8}"


# The drawn art's fixed colours: name, ARGB (the same on both palettes).
ART_COLOURS = [
    # The onion loader's default golds: the structure and the layers.
    ("onionGold", 0xFFFFD27A),
    ("onionLayerGold", 0xFFFBBF4D),
    # The own launcher face: its ground, the ring's blurred glow and its gradient.
    ("faceOwnGround", 0xFF0D0B09),
    ("faceOwnGlow", 0x59F59E0B),
    ("faceOwnRingLight", 0xFFFBC56B),
    ("faceOwnRing", 0xFFF59E0B),
    ("faceOwnRingDeep", 0xFFC96A06),
    # The disguise faces (white serves every one of them).
    ("faceWhite", 0xFFFFFFFF),
    ("notesGround", 0xFFD9C9A3),
    ("notesPaper", 0xFFFFF8EA),
    ("notesLine", 0xFFA8956E),
    ("weatherGround", 0xFF4A6A8A),
    ("weatherSun", 0xFFF4C25B),
    ("weatherCloud", 0xFFF2F5F8),
    ("tasksGround", 0xFF5F8268),
    ("tasksLine", 0xFFE3ECE5),
    ("newsGround", 0xFF3A3F45),
    ("newsPaper", 0xFFF1EEE8),
    ("newsPicture", 0xFFA9B1B9),
    ("newsLine", 0xFF8D949C),
    # The white heart of a burning bubble's embers.
    ("emberWhite", 0xFFFFFFFF),
    # The Tor warm-up graph: the line at rest, its lit amber and green, the
    # still tint of a graph in standby per palette, and the hop labels' inks.
    ("warmupRest", 0xFF3D3629),
    ("warmupAmber", 0xFFF59E0B),
    ("warmupGreen", 0xFF34D399),
    ("warmupStillLight", 0xFF554E44),
    ("warmupStillDark", 0xFFE5E5E5),
    ("warmupInkDoneLight", 0xFF096545),
    ("warmupInkLitLight", 0xFF824900),
    ("warmupInkIdleDark", 0xFF948A7E),
    # The people search's seal: a warm gradient and its letter.
    ("sealFrom", 0xFFF8BC5C),
    ("sealTo", 0xFF6E2F07),
    ("sealLetter", 0xFF2A1400),
    # Every QR code: dark square modules on a light card, whatever the theme.
    ("qrInk", 0xFF161310),
    ("qrGround", 0xFFF5F1EA),
]


def number(text):
    return int(text) if text.isdigit() else WORDS[text]


def section(src):
    head = re.search(r"^# [^\n]*Palette, accents and theme$", src, re.M)
    if not head:
        sys.exit("no section on the palette, accents and theme")
    nxt = src.find("\n# ", head.end())
    return src[head.start():nxt if nxt >= 0 else len(src)]


def table_rows(text, header):
    """The body rows of the Markdown table whose header row starts with `header`."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith(header):
            rows = []
            for row in lines[i + 2:]:
                if not row.startswith("|"):
                    break
                rows.append([c.strip() for c in row.strip().strip("|").split("|")])
            return rows
    sys.exit("no table headed " + header)


def name_of(cell):
    m = re.fullmatch(r"`(\w+)`", cell)
    if not m:
        sys.exit("not a name: " + cell)
    return m.group(1)


def colours(cell, want):
    found = re.findall(HEX, cell)
    if len(found) != want or re.sub(HEX, "", cell).strip(" ,"):
        sys.exit("%d colours expected in: %s" % (want, cell))
    return [int(v, 16) for v in found]


def moods(src):
    """The mood tables: the dark entries with tone and drift, the light ones with the same tone and drift."""
    m = re.search(r"^- `moodOf`: [^\n]*?Entries \(colour; wash, bubble tint, darken; drift\), dark palette: "
                  r"(.*?) Light palette, same colours and drifts: (.*?)$", src, re.M)
    if not m:
        sys.exit("no mood tables")
    num = r"(\d+(?:\.\d+)?)"
    dark = re.findall(r"`(\w+)` (%s); %s, %s, %s; (\w+)\." % (HEX, num, num, num), m.group(1))
    light = re.findall(r"`(\w+)` %s, %s, %s[.;]" % (num, num, num), m.group(2))
    if not dark or [d[0] for d in dark] != [l[0] for l in light]:
        sys.exit("mood tables: dark %s, light %s" % ([d[0] for d in dark], [l[0] for l in light]))
    tone = {d[0]: (int(d[1], 16), d[5]) for d in dark}
    for d in dark:
        if d[5] not in ("none", "rain", "snow", "glow"):
            sys.exit("mood %s: unknown drift %s" % (d[0], d[5]))
    dark_rows = [(d[0], int(d[1], 16), d[5], d[2], d[3], d[4]) for d in dark]
    light_rows = [(l[0], tone[l[0]][0], tone[l[0]][1], l[1], l[2], l[3]) for l in light]
    return dark_rows, light_rows


def main():
    whole = open(sys.argv[1], encoding="utf-8").read()
    text = section(whole)
    mood_dark, mood_light = moods(whole)

    # The palettes: "an immutable record of 16 colours".
    m = re.search(r"record of (\w+) colours, each a 32-bit ARGB value", text)
    if not m:
        sys.exit("no palette size")
    palette_size = number(m.group(1))
    palette = []
    for row in table_rows(text, "| field | getter |"):
        if len(row) != 5:
            sys.exit("palette row of %d cells: %s" % (len(row), row))
        field = int(row[0])
        if field != len(palette) + 1:
            sys.exit("palette field %d out of order" % field)
        palette.append((name_of(row[1]), colours(row[3], 1)[0], colours(row[4], 1)[0]))
    if len(palette) != palette_size:
        sys.exit("palette: %d colours read, %d stated" % (len(palette), palette_size))

    # The accent tones: "a record of five colours", "in this order: `yellow`, ...".
    m = re.search(r"`AccentTones`: an immutable record of (\w+) colours", text)
    if not m:
        sys.exit("no tone count")
    tone_count = number(m.group(1))
    m = re.search(r"enumeration of the accents, in this order: ([^.]*)\.", text)
    if not m:
        sys.exit("no accent enumeration")
    order = re.findall(r"`(\w+)`", m.group(1))
    m = re.search(r"exposes the current tones as ([^;.]*?); whatever", text)
    if not m:
        sys.exit("no tone names")
    tone_names = re.findall(r"`(\w+)`", m.group(1))
    if len(tone_names) != tone_count:
        sys.exit("tones: %d names read, %d stated" % (len(tone_names), tone_count))
    accents = []
    for row in table_rows(text, "| accent | dark palette |"):
        if len(row) != 3:
            sys.exit("accent row of %d cells: %s" % (len(row), row))
        accents.append((name_of(row[0]), colours(row[1], tone_count), colours(row[2], tone_count)))
    if [a[0] for a in accents] != order:
        sys.exit("accents %s, enumeration %s" % ([a[0] for a in accents], order))

    # The soft fills' alphas.
    m = re.search(r"soft fill has alpha (0x[0-9A-Fa-f]{2}) on the dark palette and (0x[0-9A-Fa-f]{2}) on the "
                  r"light one, except `(\w+)` whose dark soft fill has alpha (0x[0-9A-Fa-f]{2})", text)
    if not m:
        sys.exit("no soft fill alphas")
    soft_dark, soft_light, soft_odd, soft_odd_dark = (int(m.group(1), 16), int(m.group(2), 16), m.group(3),
                                                      int(m.group(4), 16))
    if soft_odd not in order:
        sys.exit("soft fill exception of an unknown accent: " + soft_odd)

    # The fixed colours: "- `roseText`: 0xFF9F2962 on the light palette, else 0xFFF472B6."
    dark_of = {name: dark for name, dark, _ in palette}
    fixed = []
    for name, light, dark in re.findall(r"^- `(\w+)`: (%s|opaque white) on the light palette, else (%s|`\w+`)\.$"
                                        % (HEX, HEX), text, re.M):
        light = 0xFFFFFFFF if light == "opaque white" else int(light, 16)
        if dark.startswith("`"):
            ref = dark.strip("`")
            if ref not in dark_of:
                sys.exit("fixed colour %s names no palette colour: %s" % (name, ref))
            dark = dark_of[ref]
        else:
            dark = int(dark, 16)
        fixed.append((name, light, dark))
    m = re.search(r"Fixed colours that do not follow the accent:\n(.*?)\n\n", text, re.S)
    listed = re.findall(r"^- `(\w+)`: [^\n]* on the light palette", m.group(1) if m else "", re.M)
    if not fixed or [f[0] for f in fixed] != listed:
        sys.exit("fixed colours: %s read, %s listed" % ([f[0] for f in fixed], listed))

    # Colours the controls name by value rather than by palette name: the
    # black of the menus' shadow.
    fixed.append(("black", 0xFF000000, 0xFF000000))

    def hx(v):
        return "0x%08X" % v

    lines = ["// The theme's colour tables, in the order written. Generated by",
             "// scripts/theme_tables.py from the design document; do not edit by hand.", "",
             "// The palettes (%d named colours): name, dark, light." % palette_size,
             "inline constexpr std::size_t kPaletteSize = %d;" % palette_size,
             "inline constexpr PaletteRow kPaletteRows[kPaletteSize] = {"]
    for name, dark, light in palette:
        lines.append('    {"%s", %s, %s},' % (name, hx(dark), hx(light)))
    lines += ["};", "",
              "// The tones of an accent, in order: %s." % ", ".join(tone_names),
              "inline constexpr std::size_t kToneCount = %d;" % tone_count,
              "inline constexpr std::string_view kToneNames[kToneCount] = {%s};"
              % ", ".join('"%s"' % t for t in tone_names), "",
              "// The accents (%d), in the enumeration's order: name, dark tones, light tones." % len(accents),
              "inline constexpr std::size_t kAccentCount = %d;" % len(accents),
              "inline constexpr AccentRow kAccentRows[kAccentCount] = {"]
    for name, dark, light in accents:
        lines.append('    {"%s", {%s}, {%s}},' % (name, ", ".join(map(hx, dark)), ", ".join(map(hx, light))))
    lines += ["};", "",
              "// The soft accent fills' alphas, and the one accent whose dark fill differs.",
              "inline constexpr std::uint8_t kSoftAlphaDark = 0x%02X;" % soft_dark,
              "inline constexpr std::uint8_t kSoftAlphaLight = 0x%02X;" % soft_light,
              'inline constexpr std::string_view kSoftOddAccent = "%s";' % soft_odd,
              "inline constexpr std::uint8_t kSoftOddAlphaDark = 0x%02X;" % soft_odd_dark, "",
              "// The fixed colours (%d): name, light, dark." % len(fixed),
              "inline constexpr FixedRow kFixedRows[] = {"]
    for name, light, dark in fixed:
        lines.append('    {"%s", %s, %s},' % (name, hx(light), hx(dark)))
    lines += ["};", ""]
    for palette_name, rows in (("dark", mood_dark), ("light", mood_light)):
        lines += ["// The chat moods on the %s palette (%d): name, tone, drift, wash, bubble mix, veil."
                  % (palette_name, len(rows)),
                  "inline constexpr MoodRow kMoodRows%s[] = {" % palette_name.capitalize()]
        for name, tone, drift, wash, mix, veil in rows:
            lines.append('    {"%s", %s, "%s", %s, %s, %s},' % (name, hx(tone), drift, wash, mix, veil))
        lines += ["};", ""]

    if len({n for n, _ in ART_COLOURS}) != len(ART_COLOURS):
        sys.exit("an art colour is named twice")
    lines += ["// The drawn art's colours (%d): name, the one value on both palettes." % len(ART_COLOURS),
              "inline constexpr ArtRow kArtRows[] = {"]
    for name, argb in ART_COLOURS:
        lines.append('    {"%s", %s},' % (name, hx(argb)))
    lines += ["};", ""]

    out = sys.argv[2] if len(sys.argv) > 2 else "controls/theme_tables.inc"
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    print("wrote %d palette colours, %d accents, %d fixed colours, %d moods to %s"
          % (len(palette), len(accents), len(fixed), len(mood_dark), out))


if __name__ == "__main__":
    main()
