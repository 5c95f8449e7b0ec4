#!/usr/bin/env python3
"""Corrects the Turtle files that JUCE 7.0.5 writes into an LV2 bundle, so that they validate.

JUCE's generator gets a few things wrong for this format version:
- parameters (lv2:Parameter) carry lv2:portProperty, which belongs to ports only;
- the scale points of choice and switch parameters hold normalised 0..1 values while the
  parameter's own default, minimum and maximum are plain values: hosts would put the labels at the
  wrong values, so they are rewritten in plain units;
- "-0" is written for a default of zero;
- the plug-in is not typed as a doap:Project although it carries doap:maintainer and doap:release;
- the UI lists ui:noUserResize as extension data (it is a feature, and the editor is resizable) and
  opts:interface as an optional feature (it is extension data, listed there already);
- the factory preset's state property (the program number) is never declared.

Usage: lv2-turtle.py BUNDLE_FOLDER [URI]. Running it twice changes nothing more.
"""

import pathlib
import re
import sys


def plain_number(value):
    text = ("%.6f" % value).rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def fix_parameter_block(block):
    if "a lv2:Parameter" not in block:
        return block
    block = re.sub(r"\n\tlv2:portProperty [^;\n]*;", "", block)
    block = re.sub(r"(lv2:default) -0( ;|$)", r"\1 0\2", block)
    low = re.search(r"lv2:minimum (\S+) ;", block)
    high = re.search(r"lv2:maximum ([^\s;]+)", block)
    if low is None or high is None or "lv2:scalePoint" not in block:
        return block
    start, end = float(low.group(1)), float(high.group(1))
    head, points = block.split("lv2:scalePoint", 1)
    values = [float(v) for v in re.findall(r"rdf:value (\S+) ;", points)]
    if not values or (values[0] == start and values[-1] == end):
        return block  # already in plain units

    # Scale points are written for every step of a discrete parameter, in order, so point i of n
    # sits at the plain value start + i (end - start) / (n - 1); the printed 0..1 value is rounded.
    steps = max(len(values) - 1, 1)
    index = iter(range(len(values)))

    def to_plain(match):
        return "rdf:value %s ;" % plain_number(start + next(index) * (end - start) / steps)

    return head + "lv2:scalePoint" + re.sub(r"rdf:value (\S+) ;", to_plain, points)


def fix_dsp(text, uri):
    blocks = text.split("\n\n")
    blocks = [fix_parameter_block(b) for b in blocks]
    text = "\n\n".join(blocks)
    text = text.replace("\ta lv2:InstrumentPlugin ;", "\ta lv2:InstrumentPlugin , doap:Project ;", 1)
    return text


def fix_ui(text):
    text = re.sub(r"\n\t\tui:noUserResize ,", "", text)
    text = re.sub(r"(lv2:optionalFeature\n\t\tui:resize ,)\n\t\topts:interface ,", r"\1", text)
    return text


def fix_manifest(text, uri):
    declaration = "<%s:Program>" % uri
    if "a rdf:Property" in text or declaration not in text:
        return text
    if "@prefix rdf:" not in text:
        text = "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n" + text
    return text.rstrip("\n") + (
        "\n\n%s\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n"
        "\trdfs:comment \"The factory program a preset selects.\" .\n" % declaration)


def main(argv):
    if len(argv) < 2:
        print("usage: lv2-turtle.py BUNDLE_FOLDER [URI]", file=sys.stderr)
        return 2
    bundle = pathlib.Path(argv[1])
    manifest = bundle / "manifest.ttl"
    if not manifest.is_file():
        print("no manifest.ttl in %s" % bundle, file=sys.stderr)
        return 1
    uri = argv[2] if len(argv) > 2 else re.search(r"^<([^>:]+:[^>]*?)>\n\ta lv2:Plugin", manifest.read_text(), re.M).group(1)

    for name, fix in (("dsp.ttl", lambda t: fix_dsp(t, uri)), ("ui.ttl", fix_ui),
                      ("manifest.ttl", lambda t: fix_manifest(t, uri))):
        path = bundle / name
        if path.is_file():
            original = path.read_text()
            fixed = fix(original)
            if fixed != original:
                path.write_text(fixed)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
