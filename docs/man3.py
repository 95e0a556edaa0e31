#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes one section-3 manual page per function of fpm/fpm.h.

Each page holds the function's prototype, the header's comment on it (or, for a function the
header documents together with the one before it, that comment), the comment of its section, and
the functions of the same section under SEE ALSO. Usage: man3.py HEADER OUTDIR VERSION
"""
import os
import re
import sys


def roff(text):
    """Plain text as roff: backslashes escaped, no line starting with a control character."""
    text = text.replace("\\", "\\e")
    lines = []
    for line in text.split("\n"):
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return "\n".join(lines)


def comment_text(raw):
    """The text of a /** ... */ or /* ... */ comment, without its markers and leading stars."""
    raw = re.sub(r"^/\*\*?", "", raw.strip())
    raw = re.sub(r"\*/$", "", raw)
    out = []
    for line in raw.split("\n"):
        line = re.sub(r"^\s*\* ?", "", line)
        out.append(line.rstrip())
    while out and not out[0]:
        out.pop(0)
    while out and not out[-1]:
        out.pop()
    return "\n".join(out)


def paragraphs(text):
    """Roff paragraphs: blank lines start new ones, indented or list lines keep their layout."""
    blocks = [b for b in re.split(r"\n\s*\n", text) if b.strip()]
    out = []
    for b in blocks:
        if any(l.startswith(("  ", "- ")) for l in b.split("\n")[1:]) or b.startswith("- "):
            out.append(".nf\n" + roff(b) + "\n.fi")
        else:
            out.append(roff(" ".join(l.strip() for l in b.split("\n"))))
    return "\n.PP\n".join(out)


def parse(header):
    src = open(header, encoding="utf-8").read()
    tokens = re.finditer(
        r"(?P<banner>/\* =+ \*/\n/\* (?P<section>[^\n]*?)\s*\*/\n/\* =+ \*/\n(?P<intro>(?:/\*(?!\*)(?:[^*]|\*(?!/))*\*/\n)?))"
        r"|(?P<doc>/\*\*(?:[^*]|\*(?!/))*\*/)\s*\n(?=FPM_API)"
        r"|(?P<proto>^FPM_API\s[^;]*;)",
        src, re.M)
    functions = []
    section, intro, doc, last_doc = "", "", None, ""
    for m in tokens:
        if m.group("banner"):
            section = m.group("section").strip()
            intro = comment_text(m.group("intro")) if m.group("intro") else ""
            doc, last_doc = None, ""
        elif m.group("doc"):
            doc = comment_text(m.group("doc"))
        elif m.group("proto"):
            proto = re.sub(r"\s+", " ", m.group("proto").replace("FPM_API", "", 1)).strip()
            proto = re.sub(r"\s*/\*.*?\*/", "", proto)
            name = re.search(r"(FPM_\w+)\s*\(", proto).group(1)
            shared = doc is None
            text = doc if doc is not None else last_doc
            if doc is not None:
                last_doc = doc
            functions.append({"name": name, "proto": proto, "doc": text, "shared": shared,
                              "section": section, "intro": intro})
            doc = None
    return functions


def page(f, same_section, version):
    lines = [
        '.TH %s 3 "" "libfpm %s" "libfpm Manual"' % (f["name"], version),
        ".SH NAME",
        "%s \\- %s" % (f["name"], f["section"].lower() or "libfpm"),
        ".SH SYNOPSIS",
        ".nf",
        ".B #include <fpm/fpm.h>",
        ".PP",
        ".B " + roff(f["proto"]).replace('"', '\\(dq'),
        ".fi",
        ".PP",
        "Link with \\fI\\-lfpm\\fR (\\fBpkg-config \\-\\-libs fpm\\fR).",
        ".SH DESCRIPTION",
    ]
    if f["doc"]:
        if f["shared"]:
            lines.append("The header describes this function together with the one before it:")
            lines.append(".PP")
        lines.append(paragraphs(f["doc"]))
    else:
        lines.append("See the functions under SEE ALSO and the general rules in \\fBlibfpm\\fR(3).")
    if f["intro"]:
        lines += [".PP", paragraphs(f["intro"])]
    lines += [
        ".SH RETURN VALUE",
        "Functions that talk to the module return \\fBFPM_OK\\fR (0) or a negative \\fBFPM_ERR_\\fR code; "
        "\\fBFPM_ErrorText\\fR(3) gives its text. What a failed call leaves behind is stated above "
        "and in \\fBlibfpm\\fR(3).",
        ".SH SEE ALSO",
        ",\n".join(".BR %s (3)" % n for n in ["libfpm"] + [g for g in same_section if g != f["name"]]),
    ]
    return "\n".join(lines) + "\n"


def overview(header, functions, version):
    src = open(header, encoding="utf-8").read()
    first = comment_text(re.match(r"\s*(/\*(?:[^*]|\*(?!/))*\*/)", src).group(1))
    sections = []
    for f in functions:
        if not sections or sections[-1][0] != f["section"]:
            sections.append((f["section"], []))
        sections[-1][1].append(f["name"])
    lines = [
        '.TH libfpm 3 "" "libfpm %s" "libfpm Manual"' % version,
        ".SH NAME",
        "libfpm \\- host library for the stand-alone fingerprint module (RS-232 and TCP)",
        ".SH SYNOPSIS",
        ".nf",
        ".B #include <fpm/fpm.h>",
        ".fi",
        ".PP",
        "\\fBcc\\fR \\fIprogram.c\\fR \\fB$(pkg-config \\-\\-cflags \\-\\-libs fpm)\\fR, or in CMake "
        "\\fBfind_package(fpm)\\fR and \\fBtarget_link_libraries(\\fIapp\\fB PRIVATE fpm::fpm)\\fR.",
        ".SH DESCRIPTION",
        paragraphs(first),
        ".SH FUNCTIONS",
    ]
    for name, members in sections:
        lines += [".SS " + roff(name), ", ".join("\\fB%s\\fR(3)" % m for m in members)]
    lines += [".SH SEE ALSO", ".BR fpmctl (1),", ".BR fpm-sim (1)"]
    return "\n".join(lines) + "\n"


def main():
    header, outdir, version = sys.argv[1:4]
    functions = parse(header)
    if not functions:
        sys.exit("no functions found in " + header)
    os.makedirs(outdir, exist_ok=True)
    by_section = {}
    for f in functions:
        by_section.setdefault(f["section"], []).append(f["name"])
    for f in functions:
        with open(os.path.join(outdir, f["name"] + ".3"), "w", encoding="utf-8") as out:
            out.write(page(f, by_section[f["section"]], version))
    with open(os.path.join(outdir, "libfpm.3"), "w", encoding="utf-8") as out:
        out.write(overview(header, functions, version))


if __name__ == "__main__":
    main()
