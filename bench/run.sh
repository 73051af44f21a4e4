#!/usr/bin/env bash
# Runs every benchmark of bench/ and prints one table: what was measured,
# the value, the target and whether the target is met.
#
#   bench/run.sh [BUILD_DIR]        (default build/release)
#
# The benchmarks run pinned to one core with taskset, the last one this shell
# may use. Unpinned, exec moves a new process to an idle core, which has to be
# woken and whose caches are cold: a cost of its own (on a virtual machine
# /bin/true then took 0.3-0.6 ms longer, most of it CPU time) that does not
# grow with the program, so it flattens every ratio against /bin/true, and
# that changes with the load on the other cores. BENCH_CPU=N pins them to core N
# instead, BENCH_CPU=none leaves them unpinned. BENCH_JSON=DIR keeps the raw
# results there.
#
# Each ratio of the table comes from its contenders measured in turn (A, B,
# A, B, ...) within one benchmark, taken round by round; the table shows the
# median of those ratios and their quartiles.
set -euo pipefail

build=${1:-build/release}
bin="$build/bench"
# The benchmarks of the table, as bench/CMakeLists.txt lists them.
hint="build with: scripts/setup.sh test && cmake --preset release && cmake --build --preset release --target benchmarks"
if [ ! -f "$bin/table_benches.txt" ]; then
  echo "run.sh: $bin/table_benches.txt is missing (no benchmarks configured); $hint" >&2
  exit 2
fi
mapfile -t benches <"$bin/table_benches.txt"
for b in "${benches[@]}"; do
  if [ ! -x "$bin/$b" ]; then
    echo "run.sh: $bin/$b is missing; $hint" >&2
    exit 2
  fi
done

out=${BENCH_JSON:-$(mktemp -d /tmp/worldplot-bench-XXXXXX)}
mkdir -p "$out"
cpu=${BENCH_CPU:-$(python3 -c 'import os; print(max(os.sched_getaffinity(0)))')}
pin=()
if [ "$cpu" != none ]; then
  if ! command -v taskset >/dev/null; then
    echo "run.sh: taskset is missing (util-linux); BENCH_CPU=none runs unpinned" >&2
    exit 2
  fi
  pin=(taskset -c "$cpu")
fi

for b in "${benches[@]}"; do
  echo "running $b ..." >&2
  "${pin[@]}" "$bin/$b" --benchmark_format=json --benchmark_out="$out/$b.json" \
    --benchmark_out_format=json >/dev/null 2>"$out/$b.log" || {
      echo "run.sh: $b failed, see $out/$b.log" >&2
      exit 1
    }
done

# A headless run must not load the desktop-window library: the dynamic
# loader's own account of the libraries it loads.
png="$out/ld_debug.png"
sdl_loaded=$(env -i LD_DEBUG=libs GRAPH_DISPLAY="png:$png" "$build/ovalboth/ovalboth" </dev/null 2>&1 |
  grep -c 'libSDL2' || true)

python3 - "$out" "$sdl_loaded" "$cpu" "${benches[@]}" <<'EOF'
import json, math, os, sys

out, sdl_loaded, core, benches = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
runs = {}
for name in benches:
    with open(os.path.join(out, name + ".json")) as f:
        data = json.load(f)
    for b in data["benchmarks"]:
        parts = [p for p in b["name"].split("/") if ":" not in p and p not in ("real_time", "manual_time")]
        runs["/".join(parts)] = b

def get(name, field):
    b = runs.get(name)
    if b is None or b.get("error_occurred"):
        return math.nan
    return b.get(field, math.nan)

def ms(name):  # wall time of one iteration in ms
    b = runs.get(name)
    if b is None or b.get("error_occurred"):
        return math.nan
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale

rows = []
def row(what, value, fmt, target="", met=None):
    text = "n/a" if isinstance(value, float) and math.isnan(value) else fmt.format(value)
    mark = "" if met is None else ("yes" if met else "NO")
    rows.append((what, text, target, mark))

def spread_row(what, name, counter, fmt, scale=1.0, target="", test=None):
    # The median of the benchmark's rounds, their quartiles in brackets.
    median, q1, q3 = (get(name, counter + suffix) / scale for suffix in ("", "_q1", "_q3"))
    if math.isnan(median):
        text = "n/a"
    else:
        number = fmt.split(" ")[0]
        text = "{} ({}-{})".format(fmt.format(median), number.format(q1), number.format(q3))
    mark = "" if test is None else ("yes" if not math.isnan(median) and test(median) else "NO")
    rows.append((what, text, target, mark))

lines = "BM_LinesAgainstCairo"
spread_row("WorldLineTo, long random segments (~265 px)", lines, "ours_long", "{:.2f} M/s", 1e6, ">= 2 M/s",
           lambda v: v >= 2)
spread_row("WorldLineTo, the oval's short segments", lines, "ours_oval", "{:.2f} M/s", 1e6)
row("  mapping alone (WorldToDevice)", get("BM_WorldToDevice", "items_per_second") / 1e6, "{:.2f} M/s")
row("  rasterizer alone, long segments", get("BM_ScreenDrawLineLong", "items_per_second") / 1e6, "{:.2f} M/s")
spread_row("  one-thread guard: WorldLineTo / the same call without it, oval segments", "BM_GuardOnOvalSegments",
           "guarded_per_bare", "{:.3f} x")
row("  the cheapest call (SetScreenPort) in an open plot", get("BM_SmallestCall/1", "real_time"), "{:.2f} ns")
row("  the same with no plot open (takes and frees the library)", get("BM_SmallestCall/0", "real_time"),
    "{:.2f} ns")
spread_row("cairo, long segments, A8", lines, "cairo_long_a8", "{:.3f} M/s", 1e6)
spread_row("cairo, long segments, RGB24", lines, "cairo_long_rgb24", "{:.3f} M/s", 1e6)
spread_row("cairo, the oval's segments, A8", lines, "cairo_oval_a8", "{:.3f} M/s", 1e6)
spread_row("ours / cairo, long segments (cairo's faster format)", lines, "long_per_cairo", "{:.1f} x",
           target=">= 7 x", test=lambda v: v >= 7)
spread_row("ours / cairo, oval segments", lines, "oval_per_cairo", "{:.1f} x")

heads = "BM_HeadlessAgainstFloor"
spread_row("process start floor: /bin/true, start to exit", heads, "true_ms", "{:.2f} ms")
spread_row("ovalboth headless (PNG over its last one, stdin /dev/null)", heads, "ovalboth_ms", "{:.2f} ms")
spread_row("  ovalboth / floor", heads, "ovalboth_per_floor", "{:.2f} x", target="<= 3 x", test=lambda v: v <= 3)
spread_row("ovalone headless", heads, "ovalone_ms", "{:.2f} ms")
spread_row("  ovalone / floor", heads, "ovalone_per_floor", "{:.2f} x", target="<= 3 x", test=lambda v: v <= 3)
spread_row("ovalboth headless, PNG under a new name each run", heads, "ovalboth_new_ms", "{:.2f} ms")
spread_row("  ovalboth (new name) / floor", heads, "ovalboth_new_per_floor", "{:.2f} x")
row("  ovalboth picture drawn in process (no start, no PNG)", ms("BM_OvalbothPicture"), "{:.3f} ms")
row("  PNG adapter, ovalboth frame", ms("BM_PngAdapter"), "{:.3f} ms")
row("  PNG file of ovalboth", get(heads, "png_bytes") / 1024, "{:.1f} KiB")
for name, label in (("LibpngDefaults", "libpng defaults"), ("NoFilterRle1", "no filter, Z_RLE, level 1"),
                    ("NoFilterLevel1", "no filter, level 1"), ("NoFilterRle9", "no filter, Z_RLE, level 9"),
                    ("SubFilterRle1", "Sub filter, Z_RLE, level 1"),
                    ("NoFilterHuffman", "no filter, Huffman only"), ("NoFilterStored", "no filter, stored")):
    full = "RunEncode/" + name
    row("  PNG encode in memory: " + label,
        ms(full), "{:.3f} ms, " + "{:.1f} KiB".format(get(full, "png_bytes") / 1024))
sdl_mapped = get("BM_KeyWaitPipe", "sdl_mapped")
row("libSDL2 loaded in a headless run (LD_DEBUG=libs)", sdl_loaded, "{} lines", "none", sdl_loaded == 0)
row("libSDL2 mapped while a headless run waits", "yes" if sdl_mapped == 1 else "no", "{}", "no", sdl_mapped == 0)

peak = get("BM_PeakMemoryOvalboth", "peak_rss_kib")
row("peak resident memory, ovalboth headless", peak, "{:.0f} KiB", "<= 4096 KiB", peak <= 4096)
row("peak resident memory, ovalone headless", get("BM_PeakMemoryOvalone", "peak_rss_kib"), "{:.0f} KiB",
    "<= 4096 KiB", get("BM_PeakMemoryOvalone", "peak_rss_kib") <= 4096)
row("  /bin/true for comparison", get("BM_PeakMemoryTrue", "peak_rss_kib"), "{:.0f} KiB")

stream = get("BM_PlotStream", "stream_bytes")
disk_calls = get("BM_PlotStream", "disk_write_calls")
blocks = math.ceil(stream / 4096) if not math.isnan(stream) else math.nan
row("plot stream of ovalboth, plotter on", stream, "{:.0f} bytes")
row("  whole plotter-on run into a disk file", stream / get("BM_PlotStream", "disk_ms") / 1e3, "{:.2f} MB/s")
row("  whole plotter-on run into a device (/dev/null)", stream / get("BM_PlotStream", "device_ms") / 1e3,
    "{:.2f} MB/s")
spread_row("  stream's own time (plotter on - off, disk file)", "BM_PlotStream", "stream_own_ms", "{:.3f} ms")
row("  write calls, disk file", disk_calls, "{:.0f}", "{} (4 KiB blocks)".format(blocks), disk_calls == blocks)
row("  write calls, device", get("BM_PlotStream", "device_write_calls"), "{:.0f}", "one per write operation")

plot_run = ms("BM_OvalbothPlotFile")
with_preview = ms("BM_OvalbothPlotFileAndPreview")
row("ovalboth into a plot file, start to exit", plot_run, "{:.2f} ms")
row("  the same with --preview", with_preview, "{:.2f} ms")
row("  the preview on top of the run", with_preview - plot_run, "{:.2f} ms", "<= 2 ms", with_preview - plot_run <= 2)
row("  --preview alone (no plot target)", ms("BM_OvalbothPreviewAlone"), "{:.2f} ms")
row("  preview in process: stream read, SVG made in memory", ms("BM_PreviewInProcess"), "{:.3f} ms")
svg = get("BM_PreviewInProcess", "svg_bytes")
hp2xx_svg = get("BM_PreviewInProcess", "hp2xx_svg_bytes")
row("  preview SVG of ovalboth", svg, "{:.0f} bytes", "< hp2xx's SVG ({:.0f} bytes)".format(hp2xx_svg),
    svg < hp2xx_svg)

for name, label in (("BM_KeyWaitPipe", "pipe"), ("BM_KeyWaitTerminal", "terminal")):
    cpu = get(name, "wait_cpu_us")
    row("CPU during 2 s of final key wait, stdin a " + label, cpu / 1000, "{:.3f} ms", "<= 1 ms", cpu <= 1000)

for name, label in (("Sixel", "sixel"), ("Kitty", "kitty"), ("Blocks", "blocks")):
    t = ms("BM_TermPicture" + name)
    row("terminal, start to picture complete (" + label + ", replies at once)", t, "{:.2f} ms", "<= 50 ms", t <= 50)
for name, label in (("BM_TermEncodeSixel", "sixel"), ("BM_TermEncodeKitty", "kitty (PNG and base64)"),
                    ("BM_TermEncodeKittyScaled", "kitty scaled to 490 x 368 (PNG and base64)"),
                    ("BM_TermEncodeBlocks/80/24", "blocks, 80 x 24"), ("BM_TermEncodeBlocks/200/60", "blocks, 200 x 60")):
    row("  " + label + " encoder, ovalboth frame", ms(name),
        "{:.3f} ms, " + "{:.1f} KiB".format(get(name, "picture_bytes") / 1024))

starts = "BM_WindowStartAgainstFeh"
for arg, label in (("0", "Xvfb 1280 x 1024, no window manager (scale 2)"), ("1", "Xvfb 1280 x 1024, openbox (scale 1)"),
                   ("2", "Xvfb 1024 x 768, no window manager (scale 1)")):
    name = starts + "/" + arg
    spread_row("window, start to picture complete, " + label, name, "ovalboth_ms", "{:.2f} ms")
    spread_row("  feh on the same PNG", name, "feh_ms", "{:.2f} ms")
    spread_row("  ovalboth / feh", name, "per_feh", "{:.2f} x", target="<= 1.0 x", test=lambda v: v <= 1.0)
sixel = "BM_TermStartAgainstImg2sixel"
spread_row("terminal, start to sixel picture complete (replies at once)", sixel, "ovalboth_ms", "{:.2f} ms")
spread_row("  img2sixel on the same PNG", sixel, "img2sixel_ms", "{:.2f} ms")
spread_row("  ovalboth / img2sixel", sixel, "per_img2sixel", "{:.2f} x", target="<= 1.0 x", test=lambda v: v <= 1.0)

w = [max(len(r[i]) for r in rows + [("what", "value", "target", "met")]) for i in range(4)]
line = "| " + " | ".join("{:<%d}" % x for x in w) + " |"
print(line.format("what", "value", "target", "met"))
print("|" + "|".join("-" * (x + 2) for x in w) + "|")
for r in rows:
    print(line.format(*r))
pinned = "unpinned" if core == "none" else "pinned to core " + core
print("\nRates, times and ratios with quartiles in brackets: medians of rounds that measure the contenders in turn;")
print("a ratio is taken round by round ({:.0f} rounds of lines against cairo, {:.0f} of runs against /bin/true). {}."
      .format(get(lines, "rounds"), get(heads, "rounds"), pinned.capitalize()))
EOF
