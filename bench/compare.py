#!/usr/bin/env python3
"""Times pagewell-cli against img2pdf, ImageMagick and two floors, side by side in one run.

Every tool converts each set of the corpus (bench/make_corpus.py) to one PDF; the tools take
turns round by round, and the table gives each tool's median over the rounds, its ratios to the
cat floor, img2pdf, ImageMagick and the zlib floor (its time divided by theirs), its peak
resident memory (GNU time) and its output size. Then come the rows that show how time and
memory scale, the window's list of 1,000 photos, the window converting the rgb set with and
without previews beside pagewell-cli, and the goals with pass or fail.

  compare.py CORPUS_FOLDER WORK_FOLDER BIN_FOLDER

BENCH_ROUNDS sets the rounds (3; 1 is a quick look), BENCH_SETS the parts to run, as a
comma-separated subset of rgb,rgba,big,mixed,bilevel,scaling,window,previews.
"""

import os
import re
import statistics
import subprocess
import sys
import time

SETS = {
    "rgb": "60 RGB8 photos, 2000 x 1500",
    "rgba": "60 RGBA8 photos, 2000 x 1500",
    "big": "6 RGB8 photos, 6000 x 4000",
    "mixed": "40 gray/palette/16-bit/alpha, 3 in 8 interlaced",
    "bilevel": "20 1-bit text pages, A4 at 300 dpi",
}

# The bilevel set's --compact file (fax-coded pages) at most this share of the default run's
# (the pages' own deflated data).
BILEVEL_COMPACT_SHARE = 0.7

# The default output's size for the rgba set before the speed work (490,867,187 bytes); the
# alpha goal keeps it.
RGBA_OUTPUT_BEFORE = 491_000_000
# The sets --pdfa is timed on, against the plain run.
ARCHIVAL_SETS = ("rgb", "rgba")

CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
MB = 1_000_000


class Run:
    def __init__(self, seconds, peak_kb, output_bytes, status):
        self.seconds = seconds
        self.peak_kb = peak_kb
        self.output_bytes = output_bytes
        self.status = status


def run_timed(command, output, stdout_to_output=False):
    """One run under GNU time: wall seconds, peak resident kilobytes, output size, exit status."""
    rss_file = output + ".time"
    if os.path.exists(output):
        os.remove(output)
    stdout = open(output, "wb") if stdout_to_output else subprocess.DEVNULL
    started = time.perf_counter()
    try:
        completed = subprocess.run(["/usr/bin/time", "-v", "-o", rss_file] + command,
                                   stdout=stdout, stderr=subprocess.PIPE)
    finally:
        if stdout_to_output:
            stdout.close()
    seconds = time.perf_counter() - started
    with open(rss_file) as file:
        peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", file.read()).group(1))
    os.remove(rss_file)
    size = os.path.getsize(output) if os.path.exists(output) else 0
    if completed.returncode != 0:
        sys.stderr.write(completed.stderr.decode(errors="replace")[-400:])
    return Run(seconds, peak, size, completed.returncode)


class Tool:
    def __init__(self, name, command, stdout_to_output=False, size_from=None):
        self.name = name
        self.command = command
        self.stdout_to_output = stdout_to_output
        # For the zlib floor, which writes nothing: where its stdout names the bytes out.
        self.size_from = size_from
        self.runs = []
        self.refused = None

    def median(self):
        return statistics.median(r.seconds for r in self.runs) if self.runs else None

    def peak_mb(self):
        return max(r.peak_kb for r in self.runs) * 1024 / MB if self.runs else None

    def output_mb(self):
        return self.runs[-1].output_bytes / MB if self.runs else None


def set_tools(cli, compact, archival, bin_folder, files, work, name):
    out = lambda tool: os.path.join(work, f"{name}-{tool}.pdf")
    tools = [
        Tool("cat floor", lambda o: ["cat"] + files, stdout_to_output=True),
        Tool("pagewell-cli", lambda o: [cli, "--quiet", "-o", o] + files),
        Tool("pagewell-cli --compact",
             (lambda o: [cli, "--quiet", "--compact", "-o", o] + files) if compact else None),
    ]
    # Archival files are timed where the goal for them is set: photos with and without alpha.
    if name in ARCHIVAL_SETS:
        tools.append(Tool("pagewell-cli --pdfa",
                          (lambda o: [cli, "--quiet", "--pdfa", "-o", o] + files)
                          if archival else None))
    tools += [
        Tool("img2pdf", lambda o: ["img2pdf", "-o", o] + files),
        Tool("ImageMagick", lambda o: [CONVERT] + files + [o]),
    ]
    if name == "rgba":
        tools.append(Tool("zlib floor", lambda o: [os.path.join(bin_folder, "ZlibFloor")] + files,
                          stdout_to_output=True, size_from=True))
    for tool in tools:
        tool.output = out(tool.name.replace(" ", "_"))
    return tools


def measure_set(tools, rounds):
    for _ in range(rounds):
        for tool in tools:
            if tool.command is None or tool.refused:
                continue
            run = run_timed(tool.command(tool.output), tool.output, tool.stdout_to_output)
            if tool.size_from:
                with open(tool.output) as file:
                    run.output_bytes = int(re.search(r"(\d+) bytes deflated out", file.read())
                                           .group(1))
            if run.status != 0:
                tool.refused = f"exit status {run.status}"
                continue
            tool.runs.append(run)
        for tool in tools:
            if os.path.exists(tool.output):
                os.remove(tool.output)


def ratio(tool, reference):
    if tool.median() is None or reference is None or reference.median() is None:
        return None
    return tool.median() / reference.median()


def cell(value, digits=2, suffix=""):
    return "n/a" if value is None else f"{value:.{digits}f}{suffix}"


def png_files(folder):
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".png"))


def folder_mb(files):
    return sum(os.path.getsize(f) for f in files) / MB


def linked_folder(work, name, sources, count):
    """A folder of `count` hard links to `sources` in turn, made once."""
    folder = os.path.join(work, "links", name)
    width = len(str(count))
    if not os.path.isdir(folder) or len(os.listdir(folder)) != count:
        os.makedirs(folder, exist_ok=True)
        for entry in os.listdir(folder):
            os.remove(os.path.join(folder, entry))
        for i in range(count):
            os.link(sources[i % len(sources)], os.path.join(folder, f"{i:0{width}d}.png"))
    return folder


def main():
    corpus, work, bin_folder = sys.argv[1:4]
    rounds = int(os.environ.get("BENCH_ROUNDS", "3"))
    parts = os.environ.get("BENCH_SETS",
                           "rgb,rgba,big,mixed,bilevel,scaling,window,previews").split(",")
    cli = os.path.join(bin_folder, "pagewell-cli")
    help_text = subprocess.run([cli, "--help"], capture_output=True, text=True).stdout
    compact = "--compact" in help_text
    archival = "--pdfa" in help_text
    results = os.path.join(work, "results")
    os.makedirs(results, exist_ok=True)
    goals = []
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    print(f"Rounds per measurement: {rounds}; pagewell-cli --compact: "
          f"{'yes' if compact else 'not supported by this build (n/a)'}", flush=True)

    header = ("| set | tool | median s | x cat floor | x img2pdf | x ImageMagick | x zlib floor "
              "| peak MB | output MB |")
    table = []
    for name in [p for p in SETS if p in parts]:
        files = png_files(os.path.join(corpus, name))
        print(f"== {name}: {SETS[name]}, {folder_mb(files):.0f} MB of PNG", flush=True)
        tools = set_tools(cli, compact, archival, bin_folder, files, results, name)
        measure_set(tools, rounds)
        by_name = {t.name: t for t in tools}
        for tool in tools:
            if tool.command is None or tool.refused or not tool.runs:
                why = "not supported" if tool.command is None else (tool.refused or "no run")
                table.append(f"| {name} | {tool.name} | n/a ({why}) | | | | | | |")
                continue
            table.append(
                f"| {name} | {tool.name} | {cell(tool.median())} "
                f"| {cell(ratio(tool, by_name['cat floor']))} "
                f"| {cell(ratio(tool, by_name['img2pdf']))} "
                f"| {cell(ratio(tool, by_name['ImageMagick']))} "
                f"| {cell(ratio(tool, by_name.get('zlib floor')))} "
                f"| {cell(tool.peak_mb(), 0)} "
                f"| {cell(tool.output_mb(), 0 if tool.output_mb() >= 10 else 2)} |")
            print(table[-1], flush=True)
        goals.extend(set_goals(name, by_name))
        if name == "bilevel":
            goals.extend(bilevel_goals(cli, files, results, by_name))

    scaling = []
    if "scaling" in parts:
        scaling, scaling_goals = measure_scaling(corpus, work, results, cli, rounds)
        goals.extend(scaling_goals)
    if "window" in parts:
        row, goal = measure_window(corpus, work, bin_folder)
        scaling.append(row)
        goals.append(goal)
    if "previews" in parts:
        row, goal = measure_window_conversion(corpus, results, bin_folder, cli, rounds)
        scaling.append(row)
        goals.append(goal)

    say()
    say(f"Medians of {rounds} rounds; a ratio is the tool's time over the other's "
        "(0.10 = ten times as fast).")
    say()
    if table:
        say(header)
        say("|---|---|---|---|---|---|---|---|---|")
        for row in table:
            say(row)
        say()
    if scaling:
        say("| scaling | measured | figures |")
        say("|---|---|---|")
        for row in scaling:
            say(row)
        say()
    if goals:
        say("| goal | measured | result |")
        say("|---|---|---|")
        for text, measured, met in goals:
            say(f"| {text} | {measured} | {'n/a' if met is None else 'pass' if met else 'FAIL'} |")
    with open(os.path.join(work, "results.md"), "w") as file:
        file.write("\n".join(lines) + "\n")


def goal(text, value, limit, at_most=True, fmt="{:.2f}"):
    if value is None:
        return (text, "n/a", None)
    return (text, fmt.format(value), value <= limit if at_most else value >= limit)


def set_goals(name, tools):
    pagewell = tools["pagewell-cli"]
    if not pagewell.runs:
        return [(f"{name}: pagewell-cli converts the set", "failed", False)]
    speedup = lambda other: (None if ratio(pagewell, tools[other]) is None
                             else 1 / ratio(pagewell, tools[other]))
    goals = [goal(f"{name}: peak memory under 100 MB", pagewell.peak_mb(), 100, fmt="{:.0f} MB")]
    if name in ("rgb", "big"):
        goals.append(goal(f"{name}: at most 5 x the cat floor",
                          ratio(pagewell, tools["cat floor"]), 5, fmt="{:.1f} x"))
        goals.append(goal(f"{name}: at least 8 x as fast as img2pdf", speedup("img2pdf"), 8,
                          at_most=False, fmt="{:.1f} x"))
    if name == "rgba":
        goals.append(goal("rgba: at least 4 x as fast as ImageMagick", speedup("ImageMagick"), 4,
                          at_most=False, fmt="{:.1f} x"))
        goals.append(goal("rgba: at most 0.35 x the zlib floor",
                          ratio(pagewell, tools["zlib floor"]), 0.35, fmt="{:.2f} x"))
        goals.append(goal(f"rgba: output no larger than before ({RGBA_OUTPUT_BEFORE / MB:.0f} MB)",
                          pagewell.output_mb(), RGBA_OUTPUT_BEFORE / MB, fmt="{:.0f} MB"))
    archival = tools.get("pagewell-cli --pdfa")
    if archival is not None and archival.runs and not archival.refused:
        goals.append(goal(f"{name}: --pdfa takes at most 1.05 x the plain run's time",
                          ratio(archival, pagewell), 1.05, fmt="{:.3f} x"))
        goals.append(goal(f"{name}: --pdfa's file at most 1.05 x the plain run's size",
                          archival.output_mb() / pagewell.output_mb(), 1.05, fmt="{:.5f} x"))
    if name == "mixed":
        goals.append(goal("mixed: at least 8 x as fast as img2pdf", speedup("img2pdf"), 8,
                          at_most=False, fmt="{:.1f} x"))
        goals.append(goal("mixed: at least 8 x as fast as ImageMagick", speedup("ImageMagick"), 8,
                          at_most=False, fmt="{:.1f} x"))
    return goals


def bilevel_goals(cli, files, results, tools):
    """--compact's file against the default run's and img2pdf's, and --compact --verify."""
    compact = tools["pagewell-cli --compact"]
    plain = tools["pagewell-cli"]
    img2pdf = tools["img2pdf"]
    if not compact.runs or not plain.runs:
        return [("bilevel: pagewell-cli --compact converts the set", "failed", False)]
    share = compact.runs[-1].output_bytes / plain.runs[-1].output_bytes
    print(f"bilevel: --compact {compact.runs[-1].output_bytes:,} bytes, default "
          f"{plain.runs[-1].output_bytes:,} bytes ({share:.3f} x)" +
          (f", img2pdf {img2pdf.runs[-1].output_bytes:,} bytes" if img2pdf.runs else ""),
          flush=True)
    goals = [goal(f"bilevel: --compact's file at most {BILEVEL_COMPACT_SHARE} x the default "
                  "run's", share, BILEVEL_COMPACT_SHARE, fmt="{:.3f} x")]
    goals.append(goal("bilevel: --compact's file no larger than img2pdf's",
                      compact.runs[-1].output_bytes / img2pdf.runs[-1].output_bytes
                      if img2pdf.runs else None, 1.0, fmt="{:.3f} x"))
    output = os.path.join(results, "bilevel-verified.pdf")
    verify = run_timed([cli, "--quiet", "--compact", "--verify", "-o", output] + files, output)
    if os.path.exists(output):
        os.remove(output)
    goals.append(("bilevel: --compact --verify finds every page identical",
                  f"exit status {verify.status} in {verify.seconds:.1f} s", verify.status == 0))
    return goals


def pagewell_runs(cli, folder, output, rounds):
    runs = []
    for _ in range(rounds):
        runs.append(run_timed([cli, "--quiet", "-o", output, folder], output))
        if os.path.exists(output):
            os.remove(output)
    return runs


def median_seconds(runs):
    return statistics.median(r.seconds for r in runs)


def peak_mb(runs):
    return max(r.peak_kb for r in runs) * 1024 / MB


def measure_scaling(corpus, work, results, cli, rounds):
    rows, goals = [], []
    output = os.path.join(results, "scaling.pdf")

    print("== memory: 60 and 600 RGB photos", flush=True)
    rgb = png_files(os.path.join(corpus, "rgb"))
    few = pagewell_runs(cli, os.path.join(corpus, "rgb"), output, 1)
    many = pagewell_runs(cli, linked_folder(work, "rgb-600", rgb, 600), output, 1)
    growth = peak_mb(many) - peak_mb(few)
    rows.append(f"| memory, 60 and 600 RGB photos (600 = hard links to the 60) | "
                f"{growth:.0f} MB more | peak {peak_mb(few):.0f} MB and {peak_mb(many):.0f} MB; "
                f"{median_seconds(few):.2f} s and {median_seconds(many):.2f} s |")
    goals.append(goal("600 photos take at most 50 MB above 60", growth, 50, fmt="{:.0f} MB"))

    print("== time: 1,000 and 10,000 small pages", flush=True)
    small = png_files(os.path.join(corpus, "small"))
    thousand = pagewell_runs(cli, linked_folder(work, "small-1000", small, 1000), output, rounds)
    tenfold = pagewell_runs(cli, linked_folder(work, "small-10000", small, 10000), output, rounds)
    growth = median_seconds(tenfold) / median_seconds(thousand)
    rows.append(f"| time, 1,000 and 10,000 pages of 64 x 48 (hard links to 10 files) | "
                f"{growth:.1f} x the time | {median_seconds(thousand):.2f} s and "
                f"{median_seconds(tenfold):.2f} s; peak {peak_mb(thousand):.0f} MB and "
                f"{peak_mb(tenfold):.0f} MB |")
    goals.append(goal("10,000 small pages take at most 11 x the time of 1,000", growth, 11,
                      fmt="{:.1f} x"))

    print("== a 65-byte PNG file that claims 11585 x 11585 RGBA", flush=True)
    bomb = os.path.join(corpus, "bomb", "claims-11585x11585.png")
    runs = []
    for _ in range(rounds):
        runs.append(run_timed([cli, "--quiet", "-o", output, bomb], output))
    if os.path.exists(output):
        os.remove(output)
    rows.append(f"| 65-byte PNG claiming 11585 x 11585 RGBA | peak {peak_mb(runs):.0f} MB | "
                f"{median_seconds(runs):.2f} s, exit status {runs[-1].status} |")
    goals.append(goal("the 65-byte file stays under 100 MB", peak_mb(runs), 100, fmt="{:.0f} MB"))
    return rows, goals


def measure_window(corpus, work, bin_folder):
    print("== the window lists 1,000 photos of 12 megapixels", flush=True)
    program = os.path.join(bin_folder, "WindowListBench")
    text = "the window lists 1,000 photos of 12 megapixels in under 1.5 s"
    if not os.path.exists(program):
        return ("| window list | n/a | WindowListBench not built |", (text, "n/a", None))
    photos = png_files(os.path.join(corpus, "photos"))
    folder = linked_folder(work, "photos-1000", photos, 1000)
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    completed = subprocess.run([program, folder, str(len(photos))], capture_output=True,
                               text=True, env=environment)
    figures = dict(line.split(" ", 1) for line in completed.stdout.splitlines() if " " in line)
    if completed.returncode != 0 or "list_seconds" not in figures:
        return ("| window list | failed | " + completed.stderr[-200:].replace("\n", " ") + " |",
                (text, "failed", False))
    seconds = float(figures["list_seconds"])
    decode = float(figures.get("decode_seconds_per_file", "0"))
    row = (f"| window list, 1,000 PNG photos of 4000 x 3000 (hard links to {len(photos)} files) | "
           f"{seconds:.2f} s for {figures['rows']} rows | a whole decode takes {decode:.2f} s "
           f"a photo, about {decode * 1000:.0f} s for 1,000 |")
    return row, goal(text, seconds, 1.5, fmt="{:.2f} s")


def measure_window_conversion(corpus, results, bin_folder, cli, rounds):
    print("== the window converts the rgb set with and without previews", flush=True)
    program = os.path.join(bin_folder, "WindowConversionBench")
    text = "rgb from the window with previews: at most 1.3 x pagewell-cli"
    if not os.path.exists(program):
        return ("| window conversion | n/a | WindowConversionBench not built |", (text, "n/a", None))
    folder = os.path.join(corpus, "rgb")
    cli_seconds = median_seconds(
        pagewell_runs(cli, folder, os.path.join(results, "window-cli.pdf"), rounds))
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    completed = subprocess.run([program, folder, str(rounds), results], capture_output=True,
                               text=True, env=environment)
    figures = dict(line.split(" ", 1) for line in completed.stdout.splitlines() if " " in line)
    if completed.returncode != 0 or "previews_on_seconds" not in figures:
        return ("| window conversion | failed | " + completed.stderr[-200:].replace("\n", " ") +
                " |", (text, "failed", False))
    on = float(figures["previews_on_seconds"])
    shown = float(figures["previews_on_shown_seconds"])
    off = float(figures["previews_off_seconds"])
    print(f"previews on {on:.2f} s (last preview shown at {shown:.2f} s), previews off "
          f"{off:.2f} s, pagewell-cli {cli_seconds:.2f} s; on / cli {on / cli_seconds:.2f}, "
          f"off / cli {off / cli_seconds:.2f}", flush=True)
    row = (f"| window conversion, rgb set ({figures['rows']} rows), Start to idle | "
           f"previews on {on:.2f} s, off {off:.2f} s, pagewell-cli {cli_seconds:.2f} s | "
           f"on {on / cli_seconds:.2f} x and off {off / cli_seconds:.2f} x pagewell-cli; "
           f"the last preview shown at {shown:.2f} s |")
    return row, goal(text, on / cli_seconds, 1.3, fmt="{:.2f} x")


if __name__ == "__main__":
    main()
