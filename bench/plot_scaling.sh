#!/usr/bin/env bash
# Runs the rows that stand beside a peer on 1, 2, 4, 8 and all threads (rawfx-bench with
# RAWFX_BENCH_SCALING=1), with repetitions, and from their medians draws one PNG per effect
# family into docs/bench/ (time and speed-up against threads; the effect, its peer and memcpy
# through the engine's threads on the same axes) and writes the README's tables to
# docs/bench/table.md: in place and Apply beside the peers, the tone effects' library and
# engine shares, and rank order with its AVX2 forms pinned. Every figure of the README's
# Benchmarks section but the whole-process table (bench/whole_process.sh) comes from it.
#
#   bench/plot_scaling.sh [--reuse] [build dir]   (default build/native)
#
# --reuse draws from the last run's JSON without running again. Needs gnuplot (Debian:
# gnuplot-nox) and python3; offers to install gnuplot-nox when it is missing. CI does not run it.
set -euo pipefail
cd "$(dirname "$0")/.."
reuse=0
if [ "${1:-}" = "--reuse" ]; then
  reuse=1
  shift
fi
build=${1:-build/native}
out=docs/bench
json=$out/scaling.json
repetitions=${RAWFX_BENCH_REPETITIONS:-3}
mkdir -p "$out"

if ! command -v gnuplot >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  echo "plot_scaling: gnuplot is missing; installing gnuplot-nox (Ctrl-C to stop)" >&2
  $SUDO apt-get install -y -qq --no-install-recommends gnuplot-nox >/dev/null
fi

# The rows: each effect in place beside its peer into a reused output (the tone effects with
# their library and engine shares timed apart), the Apply forms on one and all threads, rank
# order with its AVX2 forms pinned (what a processor without AVX-512 runs), and the memory
# limit.
filter='BM_ToneEffect/.*form:0|BM_ToneEffect/.*threads:(1|0)/form:1'
filter+='|BM_PoolMemcpy'
filter+='|BM_RankOrderRows/.*path:(0|3)|BM_OpenCvPeer|BM_RankOrderApply'
filter+='|BM_ReplaceColorEffect|BM_ReplaceColorOpenCv'
filter+='|BM_SelectiveRows/colors:10/.*path:0|BM_SelectiveOpenCv/colors:10|BM_BackgroundMaskRows'

if [ "$reuse" -eq 0 ]; then
  RAWFX_BENCH_SCALING=1 "$build/bin/rawfx-bench" --benchmark_filter="$filter" \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.2 --benchmark_out="$json" --benchmark_out_format=json >/dev/null
fi

python3 - "$json" "$out" <<'EOF'
import json, re, sys, collections

path, out = sys.argv[1], sys.argv[2]
doc = json.load(open(path))
ctx = doc["context"]
cpu = "unknown"
flags = set()
for line in open("/proc/cpuinfo"):
    if line.startswith("model name") and cpu == "unknown":
        cpu = line.split(":", 1)[1].strip()
    if line.startswith("flags") and not flags:
        flags = set(line.split(":", 1)[1].split())
# The wide sets decide two rows' forms: the engine's 8-bit table rows have an AVX-512 VBMI form,
# rank order an AVX-512 BW one; every other row runs AVX2 or narrower on any x86 processor.
if "avx512vbmi" in flags and "avx512bw" in flags:
    isa = "AVX-512 BW and VBMI: used by the engine's 8-bit table rows (VBMI) and rank order (BW)"
elif "avx512bw" in flags:
    isa = "AVX-512 BW without VBMI: used by rank order; the 8-bit table rows run AVX2"
elif "avx2" in flags:
    isa = "AVX2, no AVX-512"
else:
    isa = "no AVX2"
allThreads = ctx["num_cpus"]

# Medians over the repetitions: the aggregate rows named ..._median.
rows = {}
for b in doc["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"]
    args = dict(re.findall(r"(\w+):(\d+)", name))
    args = {k: int(v) for k, v in args.items()}
    ms = b["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
    rows[name] = (name.split("/")[0], args, ms, b)

def find(bench, **want):
    for name, (b, args, ms, raw) in rows.items():
        if b == bench and all(args.get(k) == v for k, v in want.items()):
            return ms, raw
    return None, None

threads = [1, 2, 4, 8, allThreads]
def targ(t):
    return 0 if t == allThreads else t

def memcpy(bits, t):
    return find("BM_PoolMemcpy", bits=bits, threads=targ(t))[0]

# Families: name -> list of (series title, bits, function threads -> ms).
families = collections.OrderedDict()
tones = ["map", "equalize", "stretch", "exposure", "gain"]
for i, tone in enumerate(tones):
    series = []
    for bits in (8, 16):
        def eff(t, i=i, bits=bits):
            return find("BM_ToneEffect", tone=i, bits=bits, threads=targ(t), form=0)[0]
        def peer(t, i=i, bits=bits):
            raw = find("BM_ToneEffect", tone=i, bits=bits, threads=targ(t), form=0)[1]
            return raw["peer_ms"] if raw else None
        series += [(f"rawfx {bits}-bit", bits, eff), (f"peer {bits}-bit", bits, peer),
                   (f"memcpy {bits}-bit", bits, lambda t, bits=bits: memcpy(bits, t))]
    families[tone] = series
rankNames = ["MIN", "MAX", "MEDIAN"]
series = []
for bits in (8, 16):
    for ty, tn in enumerate(rankNames):
        series.append((f"rawfx {tn} {bits}-bit", bits,
                       lambda t, ty=ty, bits=bits: find("BM_RankOrderRows", type=ty, bits=bits,
                                                        threads=targ(t), path=0)[0]))
        series.append((f"peer {tn} {bits}-bit", bits,
                       lambda t, ty=ty, bits=bits: find("BM_OpenCvPeer", type=ty, bits=bits,
                                                        threads=targ(t), form=0)[0]))
    series.append((f"memcpy {bits}-bit", bits, lambda t, bits=bits: memcpy(bits, t)))
families["rank-order"] = series
series = []
for bits in (8, 16):
    series += [(f"rawfx {bits}-bit", bits,
                lambda t, bits=bits: find("BM_ReplaceColorEffect", bits=bits, threads=targ(t),
                                          form=0)[0]),
               (f"peer {bits}-bit", bits,
                lambda t, bits=bits: find("BM_ReplaceColorOpenCv", bits=bits, threads=targ(t),
                                          form=0)[0]),
               (f"memcpy {bits}-bit", bits, lambda t, bits=bits: memcpy(bits, t))]
families["replace-color"] = series
series = []
for bits in (8, 16):
    for sepia, bg in ((0, "grey"), (1, "sepia")):
        series.append((f"rawfx {bg} {bits}-bit", bits,
                       lambda t, s=sepia, bits=bits: find("BM_SelectiveRows", colors=10, sepia=s,
                                                          bits=bits, threads=targ(t), path=0)[0]))
        series.append((f"peer {bg} {bits}-bit", bits,
                       lambda t, s=sepia, bits=bits: find("BM_SelectiveOpenCv", colors=10,
                                                          sepia=s, bits=bits,
                                                          threads=targ(t))[0]))
    series.append((f"mask {bits}-bit", bits,
                   lambda t, bits=bits: find("BM_BackgroundMaskRows", colors=10, bits=bits,
                                             threads=targ(t))[0]))
    series.append((f"memcpy {bits}-bit", bits, lambda t, bits=bits: memcpy(bits, t)))
families["selective-color"] = series

machine = f"{allThreads} threads (nproc), {cpu}, {isa}"
runs = doc["benchmarks"][0].get("repetitions", "?") if doc["benchmarks"] else "?"
load = doc.get("context", {}).get("load_avg", [])
loadText = f"load average {load[0]:.1f} at the start" if load else "load not recorded"
for fam, series in families.items():
    with open(f"{out}/{fam}.dat", "w") as f:
        f.write("threads " + " ".join(f'"{s[0]}"' for s in series) + "\n")
        for t in threads:
            vals = [s[2](t) for s in series]
            f.write(f"{t} " + " ".join("NaN" if v is None else f"{v:.4f}" for v in vals) + "\n")
    with open(f"{out}/{fam}.gp", "w") as g:
        n = len(series)
        g.write(f"""set terminal pngcairo size 1400,560 font ',10'
set output '{out}/{fam}.png'
set multiplot layout 1,2 title "{fam}: 4096 x 4096 RGBA, medians of {runs} runs; {machine}; {loadText}"
set key outside right top vertical
set xlabel 'threads'
set logscale x 2
set xtics ({", ".join(str(t) for t in threads)})
set grid
set logscale y
set ylabel 'time (ms, log)'
set title 'time'
""")
        style = lambda i, title: ("dt 2 " if title.startswith("peer") else
                                  "dt 3 lw 2 " if title.startswith("memcpy") else "lw 2 ")
        plots = [f"'{out}/{fam}.dat' using 1:{i + 2} with linespoints {style(i, s[0])}"
                 f"title '{s[0]}'" for i, s in enumerate(series)]
        g.write("plot " + ", \\\n     ".join(plots) + "\n")
        g.write("unset logscale y\nset ylabel 'speed-up over 1 thread'\nset title 'speed-up'\n"
                "set key off\n")
        first = "(column(1) == 1 ? first{i} = column({c}) : 0, first{i} / column({c}))"
        plots = []
        for i, s in enumerate(series):
            plots.append(f"'{out}/{fam}.dat' using 1:{first.format(i=i, c=i + 2)} with linespoints "
                         f"{style(i, s[0])}title '{s[0]}'")
        g.write("plot " + ", \\\n     ".join(plots) + ", x with lines lc 'grey' title 'ideal'\n")
        g.write("unset multiplot\n")

# The README's table: in place (rows into a reused output) on one and all threads, the peer
# beside it, and the memcpy limit through the engine's threads.
peerNames = {"map": "8: `cv::LUT`; 16: 65536-entry table loop", "equalize": "8: `cv::equalizeHist` per channel; 16: histogram + tables + loop",
             "stretch": "`cv::minMaxLoc` + `convertTo` per channel",
             "exposure": "8: `cv::LUT`; 16: 65536-entry table loop",
             "gain": "8: `cv::LUT`; 16: 65536-entry table loop"}
lines = [f"| effect | bits | rawfx 1 | peer 1 | rawfx {allThreads} | peer {allThreads} | "
         f"memcpy {allThreads} | rawfx / memcpy, {allThreads} | speed-up 1→{allThreads} | peer |",
         "|---|---|---|---|---|---|---|---|---|---|"]
def fmt(v):
    return "–" if v is None else f"{v:.3g}" if v < 10 else f"{v:.1f}"
def line(name, bits, e1, p1, ea, pa, peer):
    m = memcpy(bits, allThreads)
    ratio = f"{ea / m:.2f}×" if ea and m else "–"
    speed = f"{e1 / ea:.1f}×" if e1 and ea else "–"
    lines.append(f"| {name} | {bits} | {fmt(e1)} | {fmt(p1)} | {fmt(ea)} | {fmt(pa)} | "
                 f"{fmt(m)} | {ratio} | {speed} | {peer} |")
for i, tone in enumerate(tones):
    for bits in (8, 16):
        r1 = find("BM_ToneEffect", tone=i, bits=bits, threads=1, form=0)[1]
        ra = find("BM_ToneEffect", tone=i, bits=bits, threads=0, form=0)[1]
        g = lambda r, k: r[k] if r else None
        e1 = find("BM_ToneEffect", tone=i, bits=bits, threads=1, form=0)[0]
        ea = find("BM_ToneEffect", tone=i, bits=bits, threads=0, form=0)[0]
        line(tone, bits, e1, g(r1, "peer_ms"), ea, g(ra, "peer_ms"), peerNames[tone])
peerOf = ["`cv::erode` 3 × 3", "`cv::dilate` 3 × 3", "`cv::medianBlur` 3"]
for bits in (8, 16):
    for ty, tn in enumerate(rankNames):
        e = lambda t: find("BM_RankOrderRows", type=ty, bits=bits, threads=t, path=0)[0]
        p = lambda t: find("BM_OpenCvPeer", type=ty, bits=bits, threads=t, form=0)[0]
        line(f"rank-order {tn}", bits, e(1), p(1), e(0), p(0), peerOf[ty])
for bits in (8, 16):
    e = lambda t: find("BM_ReplaceColorEffect", bits=bits, threads=t, form=0)[0]
    p = lambda t: find("BM_ReplaceColorOpenCv", bits=bits, threads=t, form=0)[0]
    line("replace-color (ApplyInPlace)", bits, e(1), p(1), e(0), p(0),
         "OpenCV sphere test + `copyTo`")
for bits in (8, 16):
    for sepia, bg in ((0, "grey"), (1, "sepia")):
        e = lambda t: find("BM_SelectiveRows", colors=10, sepia=sepia, bits=bits, threads=t,
                           path=0)[0]
        p = lambda t: find("BM_SelectiveOpenCv", colors=10, sepia=sepia, bits=bits, threads=t)[0]
        line(f"selective-color 10 colours, {bg}", bits, e(1), p(1), e(0), p(0),
             "`cvtColor`/`transform` + tests + `copyTo`")
    e = lambda t: find("BM_BackgroundMaskRows", colors=10, bits=bits, threads=t)[0]
    line("background mask 10 colours", bits, e(1), None, e(0), None, "–")
for bits in (8, 16):
    m1, ma = memcpy(bits, 1), memcpy(bits, allThreads)
    lines.append(f"| memcpy through the engine's threads | {bits} | {fmt(m1)} | – | {fmt(ma)} | – | "
                 f"{fmt(ma)} | 1.00× | {m1 / ma:.1f}× | – |")
# The Apply forms: a fresh image each call, beside the peers writing into a fresh image too.
lines += ["", f"| effect, Apply (fresh image) | bits | rawfx 1 | rawfx {allThreads} | "
          f"peer into a fresh image 1 | peer into a fresh image {allThreads} |", "|---|---|---|---|---|---|"]
for i, tone in enumerate(tones):
    for bits in (8, 16):
        e = lambda t: find("BM_ToneEffect", tone=i, bits=bits, threads=t, form=1)
        p = lambda t: e(t)[1]["peer_ms"] if e(t)[1] else None
        lines.append(f"| {tone} | {bits} | {fmt(e(1)[0])} | {fmt(e(0)[0])} | {fmt(p(1))} | "
                     f"{fmt(p(0))} |")
for bits in (8, 16):
    for ty, tn in enumerate(rankNames):
        e = lambda t: find("BM_RankOrderApply", type=ty, bits=bits, threads=t)[0]
        p = lambda t: find("BM_OpenCvPeer", type=ty, bits=bits, threads=t, form=1)[0]
        lines.append(f"| rank-order {tn} | {bits} | {fmt(e(1))} | {fmt(e(0))} | {fmt(p(1))} | "
                     f"{fmt(p(0))} |")
for bits in (8, 16):
    e = lambda t: find("BM_ReplaceColorEffect", bits=bits, threads=t, form=1)[0]
    p = lambda t: find("BM_ReplaceColorOpenCv", bits=bits, threads=t, form=1)[0]
    lines.append(f"| replace-color | {bits} | {fmt(e(1))} | {fmt(e(0))} | {fmt(p(1))} | {fmt(p(0))} |")
# The tone effects' two shares in place (BM_ToneEffect's library_ms and engine_ms, timed apart
# in the effect's order in the same iterations as the call): the library's scans and table
# building, and the companion engine's table run over the image, which is the stand-in's and
# not rawfx's.
lines += ["", f"| effect, ApplyInPlace | bits | call 1 | library 1 | engine's table run 1 | "
          f"call {allThreads} | library {allThreads} | engine's table run {allThreads} | "
          f"library's share, {allThreads} |", "|---|---|---|---|---|---|---|---|---|"]
for i, tone in enumerate(tones):
    for bits in (8, 16):
        cells = []
        share = "–"
        for t in (1, 0):
            ms, raw = find("BM_ToneEffect", tone=i, bits=bits, threads=t, form=0)
            lib = raw.get("library_ms") if raw else None
            eng = raw.get("engine_ms") if raw else None
            # The library's share of map, exposure and gain is microseconds: the tables only.
            small = lambda v: "< 0.01" if v is not None and v < 0.01 else fmt(v)
            cells += [fmt(ms), small(lib), fmt(eng)]
            if t == 0 and lib is not None and eng:
                share = f"{100 * lib / (lib + eng):.0f}%"
        lines.append(f"| {tone} | {bits} | " + " | ".join(cells) + f" | {share} |")
# Rank order as a processor without AVX-512 runs it: the AVX2 forms pinned, beside the
# dispatched forms and the peer of the same run.
lines += ["", f"| rank order | bits | dispatched 1 | AVX2 pinned 1 | peer 1 | AVX2 / peer, 1 | "
          f"dispatched {allThreads} | AVX2 pinned {allThreads} | peer {allThreads} |",
          "|---|---|---|---|---|---|---|---|---|"]
for bits in (8, 16):
    for ty, tn in enumerate(rankNames):
        d = lambda t: find("BM_RankOrderRows", type=ty, bits=bits, threads=t, path=0)[0]
        a = lambda t: find("BM_RankOrderRows", type=ty, bits=bits, threads=t, path=3)[0]
        p = lambda t: find("BM_OpenCvPeer", type=ty, bits=bits, threads=t, form=0)[0]
        ratio = f"{a(1) / p(1):.2f}×" if a(1) and p(1) else "–"
        lines.append(f"| {tn} | {bits} | {fmt(d(1))} | {fmt(a(1))} | {fmt(p(1))} | {ratio} | "
                     f"{fmt(d(0))} | {fmt(a(0))} | {fmt(p(0))} |")
table = "\n".join(lines) + "\n"
open(f"{out}/table.md", "w").write(
    f"<!-- bench/plot_scaling.sh, {ctx['date']}; {machine}; medians of {runs} runs; "
    f"load average {ctx.get('load_avg')} -->\n"
    + table)
print(f"machine: {machine}; load average at start {ctx.get('load_avg')}")
print(table)
EOF
for gp in "$out"/*.gp; do gnuplot "$gp"; done
rm -f "$out"/*.gp
echo "plot_scaling: plots in $out/*.png, table in $out/table.md" >&2
