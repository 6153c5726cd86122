#!/usr/bin/env python3
"""Measures the text road of the command-line tool from outside.

Usage: python3 scripts/bench-text-road.py [TOOL] [--mb N] [--runs N]

Builds a corpus of N megabytes (default 20) from the labelled evaluation
texts (../shared/eval/synth_dataset_v2.json, or $VEILBROOK_EVAL_DIR), then
prints, for the tool (default build/cli/veilbrook, with the resources beside
it): MB/s on one core (taskset -c 0), MB/s with every core, peak resident
memory per input byte, and the median start-up time of the whole process on
a one-line input. Figures are printed, never compared with a threshold.
"""
import json, os, resource, statistics, subprocess, sys, tempfile, time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
args = sys.argv[1:]
def option(name, default):
    if name in args:
        i = args.index(name)
        value = args[i + 1]
        del args[i:i + 2]
        return value
    return default
megabytes = float(option("--mb", "20"))
runs = int(option("--runs", "15"))
tool = os.path.abspath(args[0] if args else os.path.join(root, "build", "cli", "veilbrook"))
eval_dir = os.environ.get("VEILBROOK_EVAL_DIR", os.path.join(root, "..", "shared", "eval"))
env = dict(os.environ)
env.setdefault("VEILBROOK_RESOURCES", os.path.join(os.path.dirname(tool), "resources"))

with open(os.path.join(eval_dir, "synth_dataset_v2.json"), encoding="utf-8") as f:
    texts = [sample["full_text"] for sample in json.load(f)]
block = ("\n".join(texts) + "\n").encode("utf-8")
corpus = tempfile.NamedTemporaryFile(prefix="text-road-", suffix=".txt", delete=False)
written = 0
while written < megabytes * 1e6:
    corpus.write(block)
    written += len(block)
corpus.close()
oneline = tempfile.NamedTemporaryFile(prefix="text-road-line-", suffix=".txt", delete=False)
oneline.write(b"Patient John Smith called from 415-555-0132 on 03/04/2021.\n")
oneline.close()

def whole_run(prefix):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    with open(corpus.name, "rb") as stdin:
        done = subprocess.run(prefix + [tool], stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    return done.returncode, wall, cpu

def peak_rss(prefix):
    # ru_maxrss of the children is the largest so far, so measure in a child of its own.
    code = ("import resource,subprocess,sys\n"
            "subprocess.run(sys.argv[1:],stdin=open(%r,'rb'),stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL)\n"
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n") % corpus.name
    out = subprocess.run([sys.executable, "-c", code] + prefix + [tool], capture_output=True, text=True, env=env)
    return int(out.stdout.strip() or 0) * 1024

print(f"tool {tool}")
print(f"corpus {written / 1e6:.1f} MB of the evaluation texts, load average {os.getloadavg()[0]:.1f}")
for label, prefix in (("one core", ["taskset", "-c", "0"]), ("all cores", [])):
    code, wall, cpu = whole_run(prefix)
    rss = peak_rss(prefix)
    print(f"{label:9}: exit {code}, {written / 1e6 / wall:6.2f} MB/s ({wall:.2f} s wall, {cpu:.2f} s CPU), "
          f"peak {rss / 2**20:.0f} MB = {rss / written:.1f} bytes per input byte")
walls, cpus = [], []
for _ in range(runs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    with open(oneline.name, "rb") as stdin:
        subprocess.run([tool], stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    walls.append(time.perf_counter() - start)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpus.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
print(f"start-up : median {statistics.median(walls) * 1000:.0f} ms wall, {statistics.median(cpus) * 1000:.0f} ms CPU "
      f"over {runs} runs on a one-line input")
os.unlink(corpus.name)
os.unlink(oneline.name)
