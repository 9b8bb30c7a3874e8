#!/usr/bin/python3
"""Keeps the English catalogue complete.

Runs lupdate over the sources on a temporary copy of the catalogue and fails
when a user text has no finished, non-empty translation, or when lupdate
reports a text it cannot place in a context. Then compiles the copy with
lrelease and fails on its diagnostics and on translations whose placeholders
differ from their source text. The committed catalogue is never written.

Exit codes: 0 complete, 1 incomplete or broken, 77 tools missing (skip).
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIP = 77

# %1..%99, optionally localised (%L1), and %n of plural forms.
PLACEHOLDER = re.compile(r"%L?([1-9][0-9]?)|%n")

# lupdate reports texts it cannot place as "file:line: message" on stderr.
LUPDATE_DIAGNOSTIC = re.compile(r"^.+:\d+: ")


def placeholders(text):
    return collections.Counter(m.group(0).replace("%L", "%") for m in PLACEHOLDER.finditer(text or ""))


def translation_texts(message):
    """The translated texts of a message: one, or one per plural form."""
    translation = message.find("translation")
    if translation is None:
        return translation, []
    forms = translation.findall("numerusform")
    if forms:
        return translation, [f.text or "" for f in forms]
    return translation, [translation.text or ""]


def messages(path):
    """(context, source, comment, message element) for every message of a TS file."""
    root = ET.parse(path).getroot()
    for context in root.findall("context"):
        name = context.findtext("name") or ""
        for message in context.findall("message"):
            yield (name, message.findtext("source") or "", message.findtext("comment") or "", message)


def describe(key):
    context, source, comment = key
    text = "%s: \"%s\"" % (context, source)
    if comment:
        text += " (comment \"%s\")" % comment
    return text


def check(args):
    problems = []

    for tool, path in (("lupdate", args.lupdate), ("lrelease", args.lrelease)):
        if not path or not os.access(path, os.X_OK):
            print("SKIP: %s not found (%s)" % (tool, path or "not configured"))
            return SKIP

    if not os.path.isfile(args.ts):
        print("FAIL: catalogue %s does not exist" % args.ts)
        return 1

    try:
        committed = {key[:3] for key in messages(args.ts)}
    except ET.ParseError as error:
        print("FAIL: catalogue %s is not well-formed XML: %s" % (args.ts, error))
        return 1

    with tempfile.TemporaryDirectory(prefix="brivet-i18n-") as work:
        ts = os.path.join(work, os.path.basename(args.ts))
        shutil.copyfile(args.ts, ts)

        # Same options as the update command, but obsolete entries are kept so that
        # they can be named instead of silently dropped.
        scan = [os.path.join(args.source_dir, d) for d in args.scan]
        update = subprocess.run([args.lupdate, *scan, "-ts", ts, "-locations", "none"],
                                capture_output=True, encoding="utf-8", errors="replace")
        if update.returncode != 0:
            problems.append("lupdate failed (exit %d):\n%s%s" % (update.returncode, update.stdout, update.stderr))
        for line in update.stderr.splitlines():
            if LUPDATE_DIAGNOSTIC.match(line):
                problems.append("lupdate: " + line)
        # lupdate leaves a file it refuses (no target language, say) as it was and still exits 0.
        if "Updating '" not in update.stdout:
            problems.append("lupdate did not update the catalogue:\n%s%s" % (update.stdout, update.stderr))

        try:
            updated = list(messages(ts))
        except ET.ParseError as error:
            print("FAIL: lupdate left a malformed catalogue: %s" % error)
            return 1

        current = 0
        for *key, message in updated:
            key = tuple(key)
            translation, texts = translation_texts(message)
            kind = translation.get("type", "") if translation is not None else ""
            if kind in ("vanished", "obsolete"):
                # Not an error: the catalogue may hold texts of sources outside the scan.
                print("note: no longer found in the scanned sources: " + describe(key))
                continue
            current += 1
            if key not in committed:
                problems.append("new text, not in the catalogue: " + describe(key))
                continue
            if kind == "unfinished":
                problems.append("unfinished translation: " + describe(key))
                continue
            if not texts or any(not t.strip() for t in texts):
                problems.append("empty translation: " + describe(key))
                continue
            expected = placeholders(key[1])
            plural = message.get("numerus") == "yes"
            if plural:
                # A plural form may leave %n out (English "one frame"), nothing else.
                del expected["%n"]
            for text in texts:
                found = placeholders(text)
                if plural:
                    del found["%n"]
                if found != expected:
                    problems.append("placeholders %s in the translation \"%s\" differ from %s in %s"
                                    % (sorted(found.elements()), text, sorted(expected.elements()), describe(key)))

        qm = os.path.join(work, "catalogue.qm")
        release = subprocess.run([args.lrelease, ts, "-qm", qm],
                                 capture_output=True, encoding="utf-8", errors="replace")
        output = release.stdout + release.stderr
        if release.returncode != 0:
            problems.append("lrelease failed (exit %d):\n%s" % (release.returncode, output))
        for line in output.splitlines():
            if re.search(r"error|warning", line, re.IGNORECASE):
                problems.append("lrelease: " + line)
        if release.returncode == 0 and (not os.path.isfile(qm) or os.path.getsize(qm) == 0):
            problems.append("lrelease wrote no catalogue")

    for problem in problems:
        print("FAIL: " + problem)
    if problems:
        print("%d problem(s). Update the catalogue with lupdate (-locations none -no-obsolete) "
              "and translate every entry." % len(problems))
        return 1
    print("catalogue complete: %d texts" % current)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lupdate", default="")
    parser.add_argument("--lrelease", default="")
    parser.add_argument("--source-dir", required=True, help="project root")
    parser.add_argument("--ts", required=True, help="catalogue to check")
    parser.add_argument("--scan", action="append", required=True,
                        help="source folder relative to the project root; repeatable")
    return check(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
