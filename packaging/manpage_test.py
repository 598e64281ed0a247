#!/usr/bin/env python3
"""The manual pages as man-db reads them: no warning from groff (checked the
way lintian checks), a NAME line that lexgrog (whatis, apropos) can read,
every paragraph of every help topic in the rendered page, an entry of
OPTIONS for every option of the help's option table, and an entry of INI
SECTIONS for every topic of a section.

Usage: manpage_test.py PAGE HELP [PAGE HELP ...]"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # nothing is written into the source tree
import manpage  # noqa: E402  (the generator's own reading of the help)

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def words(text):
    return " ".join(text.split())


def check(page, help_path):
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
    lint = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page],
                          env=env, capture_output=True, text=True)
    if lint.returncode != 0 or lint.stderr.strip():
        fail(f"{page}: man --warnings reports:\n{lint.stderr}")

    names = subprocess.run(["lexgrog", page], env=env, capture_output=True, text=True)
    if names.returncode != 0 or '"halvex - ' not in names.stdout:
        fail(f"{page}: lexgrog finds no NAME line: {names.stdout}{names.stderr}")

    rendered = subprocess.run(["man", "-E", "UTF-8", "-l", page], env=env, capture_output=True, text=True)
    if rendered.returncode != 0:
        fail(f"{page}: man -l fails: {rendered.stderr}")
    text = words(rendered.stdout)

    topics = manpage.read_topics(help_path)
    overview = manpage.Overview(topics["0"])
    for name, lines in topics.items():
        for block in manpage.paragraphs(lines):
            if block == overview.usage:
                block = block[1:]  # its label is the heading SYNOPSIS
            if words("\n".join(block)) not in text:
                fail(f"{page}: the paragraph of topic {name} beginning {block[0]!r} is missing")

    with open(page, encoding="utf-8") as source:
        headings = [line[4:].strip('"').replace("\\-", "-")
                    for line in source.read().split("\n") if line.startswith(".SS ")]
    covered = set()
    for heading in headings:
        if not heading.startswith("["):
            covered |= manpage.option_names(heading)
    for name, lines in topics.items():
        if name != "0" and manpage.is_section_topic(name, lines):
            label, _ = manpage.split_title(name, lines)
            if label not in headings:
                fail(f"{page}: INI SECTIONS has no entry for {label}")
    for cell, _, _ in overview.rows:
        for option in manpage.option_names(cell):
            if option not in covered:
                fail(f"{page}: OPTIONS has no entry for {option}")


args = sys.argv[1:]
if not args or len(args) % 2:
    sys.exit(__doc__)
for page, help_path in zip(args[::2], args[1::2]):
    check(page, help_path)
sys.exit(1 if failures else 0)
