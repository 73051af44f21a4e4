#!/usr/bin/env python3
"""Checks the relative links of Markdown files: each must lead to a file or
folder that is there, and a #part of it to a heading of the Markdown file it
names (as the heading's anchor is made: lower case, punctuation dropped,
spaces as hyphens). Links to other sites are not followed.

    scripts/check_links.py PATH...

A PATH that is a folder stands for every .md file under it. Prints each
broken link as FILE:LINE: TARGET and ends with 1 when there is one.
"""
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
CODE_SPAN = re.compile(r"`[^`]*`")


def lines_outside_code(path):
    """The lines of a Markdown file with their numbers, fenced blocks left
    out and code spans blanked."""
    fenced = False
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            if line.lstrip().startswith("```"):
                fenced = not fenced
                continue
            if not fenced:
                yield number, CODE_SPAN.sub("", line)


def anchors(path):
    found = set()
    for _, line in lines_outside_code(path):
        heading = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if heading:
            slug = re.sub(r"[^\w\- ]", "", heading.group(1).lower()).replace(" ", "-")
            found.add(slug)
    return found


def broken_links(path):
    for number, line in lines_outside_code(path):
        for match in LINK.finditer(line):
            target = match.group(1)
            if re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue
            place, _, part = target.partition("#")
            whole = os.path.normpath(os.path.join(os.path.dirname(path), place)) if place else path
            if not os.path.exists(whole):
                yield number, target
            elif part and whole.endswith(".md") and part not in anchors(whole):
                yield number, target


def markdown_files(paths):
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in sorted(os.walk(path)):
                yield from (os.path.join(folder, name) for name in sorted(names) if name.endswith(".md"))
        else:
            yield path


def main(paths):
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    broken = 0
    for path in markdown_files(paths):
        for number, target in broken_links(path):
            print(f"{path}:{number}: {target}")
            broken += 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
