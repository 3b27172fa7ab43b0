#!/usr/bin/env bash
# The whole process of one large image, file to file: decode, effect, encode. Each rawfx effect
# runs beside libvips doing the nearest operation and ImageMagick's convert doing the nearest
# option, in each of the four formats, on the same inputs in the same run: PNG, JPEG, TIFF and
# WebP in and the same format out. Prints a table of wall time (the median of REPEAT runs),
# peak memory (/usr/bin/time -v) and output size, and the exact commands behind it.
#
#   bench/whole_process.sh [SIZE]          SIZE x SIZE pixels, default 8192
#   RAWFX=path/to/rawfx  IMAGES="card8 photo16"  EFFECTS="equalize map"  FORMATS="png jpeg"
#   NO_CONVERT=1  REPEAT=3
#
# The inputs: the sample test card (rawfx make-sample) and a photo-like image (smooth shapes
# with fine grain, made with libvips), each RGBA at 8 and 16 bits, saved by libvips in each
# format: PNG and TIFF (deflate with the horizontal predictor) as they are, JPEG (quality 90,
# alpha flattened) and lossy WebP (quality 80) from the 8-bit images only. The savers are
# told the settings rawfx uses by default (JPEG quality 90, WebP 80 for a lossy input, TIFF
# deflate and predictor), so that the files are the same kind and their sizes compare.
set -euo pipefail

size=${1:-8192}
here=$(cd "$(dirname "$0")" && pwd)
rawfx=${RAWFX:-$here/../build/native/bin/rawfx}
images=${IMAGES:-"card8 card16 photo8 photo16"}
effects=${EFFECTS:-"map equalize contrast-stretch exposure gain rank-min rank-median rank-max replace-color selective-color"}
formats=${FORMATS:-"png jpeg tiff webp"}
repeat=${REPEAT:-1}
for tool in vips /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "whole_process: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$rawfx" ] || { echo "whole_process: no rawfx at $rawfx; build the native preset" >&2; exit 1; }
convert=""
if [ -z "${NO_CONVERT:-}" ] && [ -x /usr/bin/convert ]; then convert=/usr/bin/convert; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# --- inputs -----------------------------------------------------------------------------------
make_photo() {  # $1 8|16
  local small=$((size / 16))
  for band in r g b; do vips gaussnoise "$band.v" "$small" "$small" --mean 128 --sigma 45; done
  vips bandjoin "r.v g.v b.v" rgb.v
  vips resize rgb.v smooth.v 16 --kernel cubic
  vips gaussnoise grain1.v "$size" "$size" --mean 0 --sigma 5
  vips bandjoin "grain1.v grain1.v grain1.v" grain.v
  vips add smooth.v grain.v photo.v
  if [ "$1" = 8 ]; then
    vips cast photo.v p.v uchar
    vips bandjoin_const p.v pa.v 255
    vips copy pa.v photo8.png --interpretation srgb
  else
    vips linear photo.v p.v 257 0
    vips cast p.v p16.v ushort
    vips bandjoin_const p16.v pa.v 65535
    vips copy pa.v photo16.png --interpretation rgb16
  fi
  rm -f ./*.v
}
for image in $images; do
  case $image in
    card8) "$rawfx" make-sample card8.png --size "${size}x${size}" ;;
    card16) "$rawfx" make-sample card16.png --size "${size}x${size}" --depth 16 ;;
    photo8) make_photo 8 ;;
    photo16) make_photo 16 ;;
  esac
done
for image in $images; do
  for format in $formats; do
    case $format in
      jpeg)
        case $image in *8) vips flatten "$image.png" flat.v && vips copy flat.v "$image.jpg[Q=90]" && rm flat.v ;; esac ;;
      tiff) vips copy "$image.png" "$image.tif[compression=deflate,predictor=horizontal]" ;;
      webp) case $image in *8) vips copy "$image.png" "$image.webp[Q=80]" ;; esac ;;
    esac
  done
done
ext_of() { case $1 in png) echo png ;; jpeg) echo jpg ;; tiff) echo tif ;; webp) echo webp ;; esac; }
# What each tool is told when it saves, so that all three write the same kind of file.
vips_save() {
  case $1 in
    jpeg) echo "[Q=90]" ;;
    tiff) echo "[compression=deflate,predictor=horizontal]" ;;
    webp) echo "[Q=80]" ;;
  esac
}
convert_save() {
  case $1 in
    jpeg) echo "-quality 90" ;;
    tiff) echo "-compress zip -define tiff:predictor=2" ;;
    webp) echo "-quality 80" ;;
  esac
}

seq 0 255 | awk '{ printf "%d%s", 255 - $1, ($1 % 16 == 15 ? "\n" : ",") }' > invert.txt

# --- the three tools per effect -----------------------------------------------------------------
rawfx_args() {
  case $1 in
    map) echo "map --table invert.txt" ;;
    exposure) echo "exposure --exposure 2" ;;
    gain) echo "gain --gain 0.7 --bias 0.5" ;;
    rank-min) echo "rank-order --type min" ;;
    rank-median) echo "rank-order --type median" ;;
    rank-max) echo "rank-order --type max" ;;
    replace-color) echo "replace-color --source #e6191e --fill royalblue --tolerance 25%" ;;
    selective-color) echo "selective-color --keep red:0.2" ;;
    *) echo "$1" ;;
  esac
}
vips_args() {  # "op ARGS" with IN and OUT placeholders; empty: no close operation
  case $1 in
    map) echo "invert IN OUT" ;;
    equalize) echo "hist_equal IN OUT" ;;
    contrast-stretch) echo "scale IN OUT" ;;
    exposure | gain) echo "gamma IN OUT" ;;
    rank-min) echo "rank IN OUT 3 3 0" ;;
    rank-median) echo "rank IN OUT 3 3 4" ;;
    rank-max) echo "rank IN OUT 3 3 8" ;;
  esac
}
convert_args() {
  case $1 in
    map) echo "-negate" ;;
    equalize) echo "-equalize" ;;
    contrast-stretch) echo "-auto-level" ;;
    exposure | gain) echo "-gamma 2" ;;
    rank-min) echo "-statistic Minimum 3x3" ;;
    rank-median) echo "-statistic Median 3x3" ;;
    rank-max) echo "-statistic Maximum 3x3" ;;
  esac
}

# Runs a command under /usr/bin/time -v REPEAT times; prints "SECONDS MB BYTES" of the run of
# median time, or "failed - -".
measure() {  # $1 output file, then the command
  local out=$1
  shift
  : > runs.txt
  for _ in $(seq "$repeat"); do
    rm -f "$out"
    if /usr/bin/time -v -o time.txt "$@" >/dev/null 2>err.txt && [ -s "$out" ]; then
      local wall mem
      wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
             for (i = 1; i <= n; i++) s = s * 60 + t[i]; printf "%.2f", s }' time.txt)
      mem=$(awk -F': ' '/Maximum resident/ { printf "%d", $2 / 1024 }' time.txt)
      echo "$wall $mem $(stat -c %s "$out")" >> runs.txt
    else
      echo "failed - -"
      echo "- ${*:2}: $(grep -v '^\s' err.txt | head -1)" >> failures.txt
      return
    fi
  done
  sort -n runs.txt | sed -n "$(((repeat + 1) / 2))p"
}

mb() { [ "$1" = - ] && echo - || awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
isa="no AVX-512"
grep -qw avx512bw /proc/cpuinfo && isa="AVX-512 BW$(grep -qw avx512vbmi /proc/cpuinfo && echo ' and VBMI')"
printf "whole process on %dx%d RGBA, %s threads (nproc), %s, %s; %s; median of %d\n" \
  "$size" "$size" "$(nproc)" "$cpu" "$isa" "$(date -u '+%Y-%m-%d %H:%M UTC')" "$repeat"
printf "load average at the start: %s\n" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf "time in s, peak memory (maximum resident set) and output file in MB\n"
printf "| image | format | effect | rawfx s | MB | file | vips op | vips s | MB | file | convert op | convert s | MB | file |\n"
printf "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n"
for image in $images; do
  for format in $formats; do
    ext=$(ext_of "$format")
    in=$image.$ext
    [ -s "$in" ] || continue  # JPEG and WebP hold no 16-bit image
    for effect in $effects; do
      # shellcheck disable=SC2046  # the argument lists are meant to split
      read -r rt rm rs < <(measure "r.$ext" "$rawfx" $(rawfx_args "$effect") "$in" "r.$ext")
      vop=$(vips_args "$effect")
      vt=- vm=- vs=- vname=-
      if [ -n "$vop" ]; then
        vname=${vop%% *}
        # shellcheck disable=SC2046
        read -r vt vm vs < <(measure "v.$ext" vips $(echo "$vop" | sed "s/IN/$in/; s/OUT/v.$ext$(vips_save "$format")/"))
      fi
      cop=$(convert_args "$effect")
      ct=- cm=- cs=- cname=-
      if [ -n "$cop" ] && [ -n "$convert" ]; then
        cname=$cop
        # shellcheck disable=SC2086,SC2046
        read -r ct cm cs < <(measure "c.$ext" "$convert" "$in" $cop $(convert_save "$format") "c.$ext")
      fi
      printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n" \
        "$image" "$format" "$effect" "$rt" "$rm" "$(mb "$rs")" "$vname" "$vt" "$vm" "$(mb "$vs")" \
        "$cname" "$ct" "$cm" "$(mb "$cs")"
    done
  done
done
printf "load average at the end: %s\n" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf "\nthe commands of each row, IN the row's input and OUT its output in the same format\n"
printf "(rawfx writes its defaults: JPEG quality 90, WebP quality 80 from a lossy input, TIFF\n"
printf "deflate with the horizontal predictor; invert.txt is the table 255 - v):\n"
for effect in $effects; do
  printf "  %s:\n    %s %s IN OUT\n" "$effect" "$(basename "$rawfx")" "$(rawfx_args "$effect")"
  vop=$(vips_args "$effect")
  [ -n "$vop" ] && printf "    vips %s\n" "$(echo "$vop" | sed "s/OUT/'OUT[SAVE]'/")"
  cop=$(convert_args "$effect")
  [ -n "$cop" ] && [ -n "$convert" ] && printf "    convert IN %s SAVE OUT\n" "$cop"
done
printf "  where [SAVE] (vips) and SAVE (convert) are, by format:\n"
for format in $formats; do
  printf "    %s: vips '%s', convert '%s'\n" "$format" "$(vips_save "$format")" "$(convert_save "$format")"
done
if [ -s failures.txt ]; then
  printf "\nfailed runs (ImageMagick's limits are Debian's policy.xml, left as they are):\n"
  sed "s|$work/||g" failures.txt
fi
