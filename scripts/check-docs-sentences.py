#!/usr/bin/env python3
"""Checks that no sentence of an older README was lost when its text moved.

    python3 scripts/check-docs-sentences.py [old README]

Without an argument the old README is README.md as of commit 26c0b66 (the last one
before its rules moved to docs/), read with git. Every sentence of it must be found,
whitespace aside, in README.md or in one of docs/*.md; each one missing is printed
and the exit status is 1. Markdown marks (headings' "#", list items' "- ") are not
part of a sentence; a code block's or a table's line is taken as one sentence.
A sentence the programs have since outgrown is listed, as it stood, in
scripts/docs-sentences-revised.txt (one a line): it is told as revised, not missing.
"""
import glob
import os
import re
import subprocess
import sys

DEFAULT_COMMIT = "26c0b66"


def normalised(text):
    return " ".join(text.split())


def blocks(markdown):
    """The old text's units: each line of a code block or a table, each heading and
    list item, each paragraph (lines joined)."""
    units = []
    paragraph = []

    def flush():
        if paragraph:
            units.append(("text", " ".join(paragraph)))
            paragraph.clear()

    in_fence = False
    for line in markdown.splitlines():
        stripped = line.strip()
        if stripped.startswith("```"):
            flush()
            in_fence = not in_fence
            continue
        # An indented line after a blank one is code (a list item's own lines follow it
        # without a blank).
        if in_fence or (line.startswith("    ") and not paragraph):
            flush()
            if stripped:
                units.append(("line", stripped))
            continue
        if not stripped:
            flush()
            continue
        if stripped.startswith("|"):
            flush()
            if not re.fullmatch(r"\|[\s|:-]*\|", stripped):
                units.append(("line", stripped))
            continue
        if stripped.startswith("#"):
            flush()
            units.append(("text", stripped.lstrip("#").strip()))
            continue
        if re.match(r"[-*] ", stripped):
            flush()
            paragraph.append(stripped[2:])
            continue
        paragraph.append(stripped)
    flush()
    return units



# A sentence ends at ".", "!" or "?" (with any closing quote, bracket or backtick
# after it) followed by a blank and a capital letter, a quote, a backtick or a bracket.
SENTENCE_END = re.compile(r"(?<=[.!?])([\"')\]`]*)\s+(?=[A-Z\"`(\[])")


def sentences(markdown):
    found = []
    for kind, text in blocks(markdown):
        text = normalised(text)
        if not text:
            continue
        if kind == "line":
            found.append(text)
            continue
        start = 0
        for m in SENTENCE_END.finditer(text):
            end = m.start() + len(m.group(1))
            found.append(text[start:end].strip())
            start = m.end()
        found.append(text[start:].strip())
    return [s for s in found if s]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    if len(sys.argv) > 1:
        try:
            with open(sys.argv[1], encoding="utf-8") as f:
                old = f.read()
        except (OSError, UnicodeDecodeError) as e:
            print("The old README %s cannot be read: %s" % (sys.argv[1], e), file=sys.stderr)
            return 2
        source = sys.argv[1]
    else:
        try:
            old = subprocess.run(["git", "-C", root, "show", DEFAULT_COMMIT + ":README.md"], check=True,
                                 capture_output=True, text=True).stdout
        except (OSError, subprocess.CalledProcessError) as e:
            err = getattr(e, "stderr", "") or str(e)
            print("The old README could not be read from commit %s (a shallow clone?): %s\n"
                  "Name an old README file instead." % (DEFAULT_COMMIT, err.strip()), file=sys.stderr)
            return 2
        source = DEFAULT_COMMIT + ":README.md"
    now = []
    for path in [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md"))):
        with open(path, encoding="utf-8") as f:
            now.append(normalised(f.read()))
    corpus = "\n".join(now)
    every = sentences(old)
    revised = set()
    revised_path = os.path.join(here, "docs-sentences-revised.txt")
    if os.path.exists(revised_path):
        with open(revised_path, encoding="utf-8") as f:
            revised = {normalised(line) for line in f if line.strip() and not line.startswith("#")}
    missing = [s for s in every if s not in corpus and s not in revised]
    for s in every:
        if s not in corpus and s in revised:
            print("revised:", s)
    for s in missing:
        print("missing:", s)
    print("%d of %d sentences of %s found in README.md and docs/*.md (or listed as revised)" % (len(every) - len(missing), len(every),
                                                                       source), file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
