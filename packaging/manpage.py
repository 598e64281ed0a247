#!/usr/bin/env python3
"""Makes the manual page halvex(1) of one language from the help texts the
program carries (res/readme_<lang>.txt) and a frame in roff.

The help's topic 0 gives the name line, the synopsis, the description, the
option table, the example and the exit codes; a topic of an ini section of
its own (its first line begins with "[NAME]") becomes one entry of INI
SECTIONS, in the help's order; every other topic becomes one entry of
OPTIONS, in the order of the option table.  The frame holds the
sections that only the manual has (the service, the files) and these
placeholder lines, each alone on its line:

    @@NAME@@ @@SYNOPSIS@@ @@DESCRIPTION@@ @@OPTIONS@@ @@SECTIONS@@ @@EXAMPLE@@
    @@EXIT@@

and @WORD@ values given with --set WORD=VALUE.  Any structure of the help
that this script does not recognise stops the build with a message, so the
manual never silently loses a part of the help.  With --gzip the page is
also written compressed as OUTPUT.gz, at the highest level and without a
time stamp or a file name, as Debian installs manual pages.

Usage: manpage.py HELP FRAME OUTPUT [--gzip] [--set WORD=VALUE ...]
"""
import gzip
import re
import sys


class HelpError(Exception):
    pass


def read_topics(path):
    """Topic name -> list of lines, in the order the topics first appear."""
    topics = {}
    current = None
    with open(path, encoding="utf-8") as source:
        for line in source.read().split("\n"):
            marker = re.fullmatch(r"###(.+)###", line)
            if marker:
                name = marker.group(1)
                if current is None:
                    if name in topics:
                        raise HelpError(f"topic {name} appears twice")
                    current = name
                    topics[name] = []
                elif name == current:
                    current = None
                else:
                    raise HelpError(f"topic {name} starts inside topic {current}")
                continue
            if current is not None:
                topics[current].append(line)
    if current is not None:
        raise HelpError(f"topic {current} is not closed")
    return topics


def paragraphs(lines):
    """Runs of non-blank lines."""
    result, block = [], []
    for line in lines:
        if line.strip():
            block.append(line)
        elif block:
            result.append(block)
            block = []
    if block:
        result.append(block)
    return result


def escape(text):
    """Text as roff input: backslashes and hyphen-minus kept as typed, no
    control character at the start of a line."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def quoted_argument(text):
    return '"' + escape(text).replace('"', '\\(dq') + '"'


list_item = re.compile(r"^(\d+\.)\s+\S")


def render_verbatim(block):
    return [".nf"] + [escape(line.rstrip()) for line in block] + [".fi"]


def render_paragraph(block):
    """One paragraph of help text as roff lines.  Lines that start in the
    first column flow; indented lines stay as written; a numbered list
    becomes indented items."""
    out = [".PP"]
    index = 0
    while index < len(block):
        line = block[index]
        item = list_item.match(line)
        if item:
            indent = len(line) - len(line[len(item.group(1)):].lstrip())
            out.append(".IP " + item.group(1) + " 4")
            out.append(escape(line[indent:]))
            index += 1
            while index < len(block) and block[index].startswith(" " * indent) \
                    and not block[index][indent:].startswith(" "):
                out.append(escape(block[index][indent:]))
                index += 1
            if index < len(block) and not list_item.match(block[index]):
                out.append(".PP")
            continue
        if line.startswith(" "):
            start = index
            while index < len(block) and block[index].startswith(" "):
                index += 1
            out += render_verbatim(block[start:index])
            continue
        out.append(escape(line.rstrip()))
        index += 1
    return out


def render_paragraphs(blocks):
    out = []
    for block in blocks:
        out += render_paragraph(block)
    return out


def option_names(label):
    """The options a label or a table cell names: "-tstart, -tend" gives
    both, "-t1 ... -t8" gives -t1 to -t8."""
    names = set()
    for part in label.split(","):
        part = part.strip()
        span = re.fullmatch(r"-t(\d) \.\.\. -t(\d)", part)
        if span:
            names.update(f"-t{n}" for n in range(int(span.group(1)), int(span.group(2)) + 1))
        elif re.fullmatch(r"-\S+", part):
            names.add(part)
        else:
            raise HelpError(f"cannot read the option name {part!r}")
    return names


def split_title(topic, lines):
    """A topic's first line: the options it covers, two blanks, what it is."""
    if not lines:
        raise HelpError(f"topic {topic} is empty")
    label, sep, what = lines[0].partition("  ")
    if not sep or not what.strip():
        raise HelpError(f"topic {topic} does not begin with 'OPTIONS  Description'")
    return label.strip(), what.strip()


def is_section_topic(topic, lines):
    """Whether a topic describes an ini section rather than options."""
    label, _ = split_title(topic, lines)
    return label.startswith("[")


def render_entry(topic, lines):
    """One entry: the heading, what it is, the aligned block of format,
    default and examples, then the text."""
    label, what = split_title(topic, lines)
    blocks = paragraphs(lines[1:])
    if not blocks:
        raise HelpError(f"topic {topic} has no text")
    out = [".SS " + quoted_argument(label), escape(what)]
    out += [".PP"] + render_verbatim(blocks[0])
    return out + render_paragraphs(blocks[1:])


def render_sections(topics):
    """INI SECTIONS: one entry per section topic, in the help's order."""
    out = []
    for name, lines in topics.items():
        if name == "0" or not is_section_topic(name, lines):
            continue
        label, _ = split_title(name, lines)
        if not re.fullmatch(r"\[[A-Z]+\]", label):
            raise HelpError(f"topic {name} names no section: {label!r}")
        out += render_entry(name, lines)
    if not out:
        raise HelpError("no topic describes an ini section")
    return out


class Overview:
    """The parts of topic 0."""

    def __init__(self, lines):
        blocks = paragraphs(lines)
        if len(blocks) < 5:
            raise HelpError("topic 0 has too few paragraphs")
        self.title = blocks[0]
        self.usage = blocks[1]
        if len(self.usage) < 2 or not all(line.startswith("  halvex") for line in self.usage[1:]):
            raise HelpError("the second paragraph of topic 0 is not the usage")
        tables = [i for i, block in enumerate(blocks)
                  if len(block) > 3 and sum(line.startswith("  -") for line in block) >= len(block) - 1]
        if len(tables) != 1:
            raise HelpError("topic 0 has no single option table")
        table = tables[0]
        self.description = blocks[2:table]
        self.table = blocks[table]
        after = blocks[table + 1:]
        if len(after) != 2 or not any(line.startswith("  halvex") for line in after[0]):
            raise HelpError("topic 0 must end with the example and the exit codes")
        self.example, self.exit = after
        # Table rows: option cell, ini section (blank for none), meaning.
        self.rows = []
        for line in self.table[1:]:
            row = re.fullmatch(r"  (-\S+(?: \.\.\. -\S+)?)\s+(?:([A-Z]+)\s+)?(\S.*)", line)
            if not row:
                raise HelpError(f"cannot read the option table row {line!r}")
            self.rows.append((row.group(1), row.group(2) or "", row.group(3)))

    def name_line(self):
        title = " ".join(line.strip() for line in self.title)
        program, sep, what = title.partition(" - ")
        if not sep:
            raise HelpError("the title of topic 0 is not 'Halvex vX - what it does'")
        first = re.split(r"(?<=\.)\s", what, maxsplit=1)[0].rstrip(".")
        return "halvex \\- " + escape(first)

    def synopsis(self):
        out = [".nf"]
        for line in self.usage[1:]:
            rest = line.strip()[len("halvex"):]
            out.append("\\fBhalvex\\fR" + escape(rest))
        out.append(".fi")
        return out


def render_options(topics, overview):
    """OPTIONS: the option table, then one entry per topic in table order."""
    covering = {}
    for name, lines in topics.items():
        if name == "0" or is_section_topic(name, lines):
            continue
        label, _ = split_title(name, lines)
        for option in option_names(label):
            if option in covering:
                raise HelpError(f"{option} is described by topics {covering[option]} and {name}")
            covering[option] = name
    order = []
    for cell, section, _ in overview.rows:
        for option in sorted(option_names(cell)):
            topic = covering.get(option)
            if topic is None:
                raise HelpError(f"the option table names {option}, which no topic describes")
            if section and f"[{section}]" not in "\n".join(topics[topic]):
                raise HelpError(f"topic {topic} does not name the ini section [{section}] of {option}")
            if topic not in order:
                order.append(topic)
    missing = [name for name, lines in topics.items()
               if name != "0" and not is_section_topic(name, lines) and name not in order]
    if missing:
        raise HelpError("topics missing from the option table: " + ", ".join(missing))

    out = render_verbatim([line[2:] for line in overview.table])
    # The first paragraph of each is the aligned block of format, default
    # and examples, the ini section and key among them.
    for topic in order:
        out += render_entry(topic, topics[topic])
    return out


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    help_path, frame_path, output_path = argv[1:4]
    values = {}
    compress = False
    rest = argv[4:]
    while rest:
        if rest[0] == "--gzip":
            compress = True
            rest = rest[1:]
            continue
        if rest[0] != "--set" or len(rest) < 2 or "=" not in rest[1]:
            sys.exit(__doc__)
        word, _, value = rest[1].partition("=")
        values[word] = value
        rest = rest[2:]

    try:
        topics = read_topics(help_path)
        if "0" not in topics:
            raise HelpError("there is no topic 0")
        overview = Overview(topics["0"])
        parts = {
            "NAME": [overview.name_line()],
            "SYNOPSIS": overview.synopsis(),
            "DESCRIPTION": render_paragraphs([overview.title] + overview.description),
            "OPTIONS": render_options(topics, overview),
            "SECTIONS": render_sections(topics),
            "EXAMPLE": render_paragraphs([overview.example]),
            "EXIT": render_paragraphs([overview.exit]),
        }
    except HelpError as error:
        sys.exit(f"{help_path}: {error}")

    out = []
    used = set()
    with open(frame_path, encoding="utf-8") as frame:
        for number, line in enumerate(frame.read().rstrip("\n").split("\n"), 1):
            placeholder = re.fullmatch(r"@@(\w+)@@", line)
            if placeholder:
                if placeholder.group(1) not in parts:
                    sys.exit(f"{frame_path}:{number}: unknown part {line}")
                used.add(placeholder.group(1))
                out += parts[placeholder.group(1)]
                continue

            def value(match):
                if match.group(1) not in values:
                    sys.exit(f"{frame_path}:{number}: no value for @{match.group(1)}@")
                return values[match.group(1)]
            out.append(re.sub(r"@(\w+)@", value, line))
    unused = set(parts) - used
    if unused:
        sys.exit(f"{frame_path}: the frame does not place " + ", ".join(sorted(unused)))
    # A paragraph macro right after a section heading is redundant.
    cleaned = []
    for line in out:
        if not (line == ".PP" and cleaned and cleaned[-1].startswith((".SH", ".PP"))):
            cleaned.append(line)
    page = ("\n".join(cleaned) + "\n").encode("utf-8")
    with open(output_path, "wb") as output:
        output.write(page)
    if compress:
        with open(output_path + ".gz", "wb") as raw:
            with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as output:
                output.write(page)


if __name__ == "__main__":
    main(sys.argv)
