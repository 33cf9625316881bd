#!/usr/bin/env python3
"""Times text recognition: pagewell-cli --ocr eng beside img2pdf | ocrmypdf and the tesseract floor.

The three read the text pages of bench/make_ocr_pages.py with the same tesseract and the same
English language data, taking turns round by round:

- pagewell-cli --ocr eng, its default threads (one per core);
- img2pdf PAGES | ocrmypdf --output-type pdf --jobs CORES - OUT.pdf;
- the floor: the tesseract command on each page, text output only, as many at once as there
  are cores, each with OMP_THREAD_LIMIT=1 and the engine and page layout analysis pagewell-cli
  asks for (--oem 1 --psm 3): recognition and nothing else.

Per tool: the median wall time, the peak memory (GNU time's maximum resident set, which for
several processes is the largest one, and the sum over all processes alive at once, sampled
every 20 ms), the output size, the word recall (the words pdftotext finds, or the floor's text,
against the known words of each page as a multiset, case-sensitive once leading and trailing
punctuation is stripped) and the share of found words whose pdftotext -bbox box has its centre
inside the word's true box, over all pages and on the page stored sideways with EXIF
orientation 6 alone. Then pagewell-cli's peak memory on the set and on the set given three
times, and the goals with pass or FAIL.

  compare_ocr.py PAGES_FOLDER WORK_FOLDER BIN_FOLDER

BENCH_ROUNDS sets the rounds (3; 1 is a quick look).
"""

import collections
import html
import json
import os
import re
import shlex
import statistics
import subprocess
import sys
import threading
import time

from compare import cell, goal

MB = 1_000_000
PUNCTUATION = "\"'.,;:!?()[]{}<>-_/\\|`~*&^%$#@+=‘’“”„–—…«»"
SIDEWAYS_STORAGE = "jpeg-exif6"


class Run:
    def __init__(self, seconds, largest_kb, together_kb, status):
        self.seconds = seconds
        self.largest_kb = largest_kb
        self.together_kb = together_kb
        self.status = status


def session_kb(session):
    """The resident kilobytes of every process in the session, added up."""
    total = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as file:
                fields = file.read().rsplit(")", 1)[1].split()
            # After the command's name: state, ppid, pgrp, session, ...
            if int(fields[3]) != session:
                continue
            with open(f"/proc/{entry}/statm") as file:
                total += int(file.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024
        except (OSError, IndexError, ValueError):
            continue
    return total


def run_measured(shell_command):
    """Runs a shell command line in its own session under GNU time."""
    time_file = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"pagewell-ocr-{os.getpid()}.time")
    command = ["/usr/bin/time", "-f", "%M", "-o", time_file, "bash", "-c", shell_command]
    started = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               start_new_session=True)
    peak = [0]

    def sample():
        while process.poll() is None:
            peak[0] = max(peak[0], session_kb(process.pid))
            time.sleep(0.02)

    sampler = threading.Thread(target=sample)
    sampler.start()
    stderr = process.communicate()[1]
    seconds = time.perf_counter() - started
    sampler.join()
    with open(time_file) as file:
        largest = int(file.read().split()[-1])
    os.remove(time_file)
    if process.returncode != 0:
        sys.stderr.write(stderr.decode(errors="replace")[-600:])
    return Run(seconds, largest, max(peak[0], largest), process.returncode)


class Tool:
    def __init__(self, name, command, output, text_folder=None):
        self.name = name
        self.command = command
        self.output = output
        # The floor writes one text file a page here instead of a PDF.
        self.text_folder = text_folder
        self.runs = []
        self.refused = None
        self.found = None

    def median(self):
        return statistics.median(r.seconds for r in self.runs) if self.runs else None

    def largest_mb(self):
        return max(r.largest_kb for r in self.runs) * 1024 / MB if self.runs else None

    def together_mb(self):
        return max(r.together_kb for r in self.runs) * 1024 / MB if self.runs else None


def quoted(files):
    return " ".join(shlex.quote(f) for f in files)


def make_tools(cli, files, results, cores):
    pagewell_pdf = os.path.join(results, "ocr-pagewell.pdf")
    pipeline_pdf = os.path.join(results, "ocr-ocrmypdf.pdf")
    floor_folder = os.path.join(results, "ocr-floor")
    os.makedirs(floor_folder, exist_ok=True)
    floor_pairs = " ".join(
        shlex.quote(f) + " " + shlex.quote(os.path.join(floor_folder, os.path.basename(f)))
        for f in files)
    return [
        Tool("pagewell-cli --ocr eng",
             f"{shlex.quote(cli)} --quiet --ocr eng -o {shlex.quote(pagewell_pdf)} {quoted(files)}",
             pagewell_pdf),
        Tool(f"img2pdf \\| ocrmypdf --jobs {cores}",
             f"img2pdf {quoted(files)} | ocrmypdf --quiet --output-type pdf --jobs {cores} "
             f"- {shlex.quote(pipeline_pdf)}", pipeline_pdf),
        Tool(f"tesseract floor, {cores} at once",
             f"printf '%s\\n' {floor_pairs} | OMP_THREAD_LIMIT=1 xargs -n2 -P{cores} "
             "sh -c 'exec tesseract \"$0\" \"$1\" --oem 1 --psm 3 -l eng txt 2>/dev/null'",
             None, text_folder=floor_folder),
    ]


def plain(word):
    return word.strip(PUNCTUATION)


def pdf_words(pdf):
    """Per page: the page's size in points and its words with their boxes, from pdftotext."""
    text = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True,
                          check=True).stdout
    pages = []
    for page in re.finditer(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', text,
                            re.S):
        words = []
        for word in re.finditer(r'<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" '
                                r'yMax="([\d.-]+)">(.*?)</word>', page.group(3)):
            box = [float(word.group(i)) for i in range(1, 5)]
            words.append((plain(html.unescape(word.group(5))), box))
        pages.append((float(page.group(1)), float(page.group(2)), words))
    return pages


def floor_words(folder, truth):
    pages = []
    for page in truth["pages"]:
        with open(os.path.join(folder, page["file"] + ".txt"), encoding="utf-8") as file:
            pages.append((None, None, [(plain(w), None) for w in file.read().split()]))
    return pages


class Score:
    """What one tool's output holds of the known words."""

    def __init__(self):
        self.known = self.found = self.placed = 0
        self.sideways_found = self.sideways_placed = 0
        self.misplaced = []

    def recall(self):
        return 100 * self.found / self.known if self.known else None

    def placement(self):
        return 100 * self.placed / self.found if self.found and self.placed is not None else None

    def sideways_placement(self):
        if not self.sideways_found or self.placed is None:
            return None
        return 100 * self.sideways_placed / self.sideways_found


def score(truth, pages):
    result = Score()
    if len(pages) != len(truth["pages"]):
        raise ValueError(f"{len(pages)} pages in the output, {len(truth['pages'])} in the set")
    for page, (width_pt, height_pt, words) in zip(truth["pages"], pages):
        known = [(plain(w["text"]), w["box"]) for w in page["words"]]
        known = [(text, box) for text, box in known if text]
        got = collections.Counter(text for text, _ in words if text)
        want = collections.Counter(text for text, _ in known)
        found = sum((got & want).values())
        result.known += len(known)
        result.found += found
        if width_pt is None:
            result.placed = None
            continue
        if (width_pt > height_pt) != (page["width"] > page["height"]):
            # pdftotext names a page turned by /Rotate with its unturned size, but gives the
            # words' boxes on the page as it is shown.
            width_pt, height_pt = height_pt, width_pt
        sx, sy = width_pt / page["width"], height_pt / page["height"]
        unused = collections.defaultdict(list)
        for text, box in words:
            unused[text].append(box)
        placed = 0
        for text, box in known:
            inside = [b for b in unused[text]
                      if box[0] * sx <= (b[0] + b[2]) / 2 <= box[2] * sx
                      and box[1] * sy <= (b[1] + b[3]) / 2 <= box[3] * sy]
            if inside:
                unused[text].remove(inside[0])
                placed += 1
            elif unused[text] and len(result.misplaced) < 5:
                result.misplaced.append((page["file"], text, [round(v * s, 1) for v, s in
                                         zip(box, (sx, sy, sx, sy))], unused[text][0]))
        result.placed += placed
        if page["storage"] == SIDEWAYS_STORAGE:
            result.sideways_found += found
            result.sideways_placed += placed
    return result


def measure(tools, rounds):
    for _ in range(rounds):
        for tool in tools:
            if tool.refused:
                continue
            if tool.output and os.path.exists(tool.output):
                os.remove(tool.output)
            run = run_measured(tool.command)
            if run.status != 0:
                tool.refused = f"exit status {run.status}"
                continue
            tool.runs.append(run)


def flatness(cli, files, results):
    """pagewell-cli's peak memory (GNU time) on the set and on the set given three times."""
    output = os.path.join(results, "ocr-flat.pdf")
    peaks = []
    for times in (1, 3):
        run = run_measured(f"{shlex.quote(cli)} --quiet --ocr eng -o {shlex.quote(output)} "
                           f"{quoted(files * times)}")
        peaks.append((run.largest_kb * 1024 / MB if run.status == 0 else None, run.seconds))
    if os.path.exists(output):
        os.remove(output)
    return peaks


def main():
    pages_folder, work, bin_folder = sys.argv[1:4]
    rounds = int(os.environ.get("BENCH_ROUNDS", "3"))
    cores = os.cpu_count() or 1
    cli = os.path.join(bin_folder, "pagewell-cli")
    with open(os.path.join(pages_folder, "truth.json")) as file:
        truth = json.load(file)
    files = [os.path.join(pages_folder, page["file"]) for page in truth["pages"]]
    words = sum(len(page["words"]) for page in truth["pages"])
    results = os.path.join(work, "results")
    os.makedirs(results, exist_ok=True)
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    print(f"== ocr: {len(files)} A4 pages at 300 dpi, {words} known words; {rounds} rounds, "
          f"{cores} cores", flush=True)
    tools = make_tools(cli, files, results, cores)
    measure(tools, rounds)
    for tool in tools:
        if not tool.runs:
            continue
        try:
            pages = (floor_words(tool.text_folder, truth) if tool.text_folder
                     else pdf_words(tool.output))
            tool.found = score(truth, pages)
        except (OSError, ValueError, subprocess.CalledProcessError) as error:
            tool.refused = f"unreadable output: {error}"
    print("== ocr: pagewell-cli's memory on the set and on the set three times", flush=True)
    (once, once_s), (thrice, thrice_s) = flatness(cli, files, results)

    pagewell, pipeline, floor = tools
    say()
    say(f"Text recognition, {len(files)} A4 pages at 300 dpi ({words} words), medians of "
        f"{rounds} rounds, {cores} cores. Peak memory: the largest process (GNU time) and all "
        "processes at once (sampled every 20 ms).")
    say()
    say("| tool | median s | x floor | x pipeline | peak MB, largest process | peak MB, all at "
        "once | output MB | word recall % | centre in true box % | on the turned page % |")
    say("|---|---|---|---|---|---|---|---|---|---|")
    for tool in tools:
        if not tool.runs or tool.refused:
            say(f"| {tool.name} | n/a ({tool.refused or 'no run'}) | | | | | | | | |")
            continue
        ratio = lambda other: (tool.median() / other.median() if other.runs else None)
        size = os.path.getsize(tool.output) / MB if tool.output else None
        found = tool.found
        say(f"| {tool.name} | {cell(tool.median())} | {cell(ratio(floor))} "
            f"| {cell(ratio(pipeline))} | {cell(tool.largest_mb(), 0)} "
            f"| {cell(tool.together_mb(), 0)} | {cell(size, 1)} | {cell(found.recall())} "
            f"| {cell(found.placement(), 1)} | {cell(found.sideways_placement(), 1)} |")
    say()
    say("The floor reads each file as it is stored: the tesseract command does not turn a page "
        "by its EXIF orientation, so it finds no words on the page stored sideways.")
    say(f"pagewell-cli --ocr eng peak memory: {cell(once, 0)} MB for the {len(files)} pages "
        f"({once_s:.1f} s), {cell(thrice, 0)} MB for them three times ({thrice_s:.1f} s).")
    for tool in tools:
        if tool.found and tool.found.misplaced:
            print(f"{tool.name}: known words with no such word at their box (file, word, true box in pt, "
                  "a box of that word found elsewhere):",
                  flush=True)
            for row in tool.found.misplaced:
                print("   ", row, flush=True)

    def time_ratio(other):
        if not pagewell.runs or not other.runs:
            return None
        return pagewell.median() / other.median()

    def recall_gap():
        if not pagewell.found or not pipeline.found:
            return None
        return pagewell.found.recall() - pipeline.found.recall()

    placement = pagewell.found.placement() if pagewell.found else None
    sideways = pagewell.found.sideways_placement() if pagewell.found else None
    goals = [
        goal("time at most 1.15 x the tesseract floor", time_ratio(floor), 1.15, fmt="{:.2f} x"),
        goal("time at most 0.6 x img2pdf \\| ocrmypdf", time_ratio(pipeline), 0.6,
             fmt="{:.2f} x"),
        goal("recall at least the pipeline's less 0.5 points", recall_gap(), -0.5,
             at_most=False, fmt="{:+.1f} points"),
        goal("at least 98 % of found words inside their true boxes", placement, 98,
             at_most=False, fmt="{:.1f} %"),
        goal("... and on the page turned by EXIF orientation 6", sideways, 98, at_most=False,
             fmt="{:.1f} %"),
        goal("peak memory under 400 MB", pagewell.largest_mb(), 400, fmt="{:.0f} MB"),
        goal("the set three times takes at most 50 MB more",
             None if once is None or thrice is None else thrice - once, 50, fmt="{:+.0f} MB"),
    ]
    say()
    say("| goal | measured | result |")
    say("|---|---|---|")
    for text, measured, met in goals:
        say(f"| {text} | {measured} | {'n/a' if met is None else 'pass' if met else 'FAIL'} |")
    with open(os.path.join(work, "ocr-results.md"), "w") as file:
        file.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
