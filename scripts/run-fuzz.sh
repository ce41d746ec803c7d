#!/usr/bin/env bash
# Fuzzes the worker's command decoder, the plug-in resource decoders, filterhost's PNG, TIFF and
# JPEG readers and its Exif block (into and out of TIFF files), for a bounded time each, in a
# separate clang build. The targets run side by side, as many at once as there are processors, so
# each gets a processor of its own for its whole time.
#   $1              seconds to run each target (default 60)
#   FUZZ_BUILD_DIR  build folder (default: build-fuzz)
#   FUZZ_JOBS       targets at once (default: the processors)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}

cmake -S fuzz -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir"

# Seeds: a small CMD_START with a mask followed by a poll, a worker's answers (state change, state,
# error), and a run of state changes longer than a worker may send.
corpus=$build_dir/corpus
mkdir -p "$corpus"
{
  printf '\x01\x00\x00\x00'
  head -c 72 /dev/zero
  printf '\x02\x00\x00\x00\x02\x00\x00\x00\xff\xff\xff\xff\x01\x00\x00\x00\x01\x00\x00\x00'
  printf '\x10\x20\x30\x40'
  printf '\x02\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00'
  printf '\xff\x00\x00\xff'
  printf '\x02\x00\x00\x00'
} > "$corpus/seed-start"
{
  printf '\x04\x00\x00\x00\x03\x00\x00\x00'
  printf '\x04\x00\x00\x00\x01\x00\x00\x00\x04\x00\x00\x00\x01\x00\x00\x00'
  printf '\x04\x00\x00\x00\x02\x00\x00\x00\x04\x00\x00\x00\x03\x00\x00\x00\x03\x00\x00\x00err'
} > "$corpus/seed-responses"
# A worker that keeps announcing the end of a run.
for _ in $(seq 20); do printf '\x04\x00\x00\x00\x03\x00\x00\x00'; done > "$corpus/seed-state-changes"

# The decoders of the plug-ins' resource sections, from both plug-ins' real resources.
resource_corpus=$build_dir/resource-corpus
mkdir -p "$resource_corpus"
"$build_dir/resource_seeds" "$resource_corpus"

# The PNG reader, from small valid files of every colour type and depth.
png_corpus=$build_dir/png-corpus
mkdir -p "$png_corpus"
"$build_dir/png_seeds" "$png_corpus"

# The Exif block of a JPEG or PNG input, into a TIFF file's directories and back, from a camera's.
exif_corpus=$build_dir/exif-corpus
mkdir -p "$exif_corpus"
"$build_dir/exif_seeds" "$exif_corpus"

# The TIFF and JPEG readers, from small valid files of every layout (a camera's TIFF with Exif among them).
tiff_corpus=$build_dir/tiff-corpus
jpeg_corpus=$build_dir/jpeg-corpus
mkdir -p "$tiff_corpus" "$jpeg_corpus"
"$build_dir/image_seeds" "$tiff_corpus" "$jpeg_corpus"

# target, corpus, longest input
targets=(
  "command_decoder_fuzz $corpus 4096"
  "property_list_fuzz $resource_corpus 8192"
  "png_reader_fuzz $png_corpus 4096"
  "exif_block_fuzz $exif_corpus 4096"
  "tiff_reader_fuzz $tiff_corpus 4096"
  "jpeg_reader_fuzz $jpeg_corpus 4096"
)
running=0
failed=()
finish_one() {
  local pid
  wait -n -p pid || failed+=("$pid")
  running=$((running - 1))
}
declare -A target_of
for t in "${targets[@]}"; do
  read -r name target_corpus max_len <<<"$t"
  ((running < jobs)) || finish_one
  "$build_dir/$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$target_corpus" >"$build_dir/$name.log" 2>&1 &
  target_of[$!]=$name
  running=$((running + 1))
done
while ((running > 0)); do finish_one; done
for t in "${targets[@]}"; do
  read -r name _ <<<"$t"
  echo "=== fuzz: $name"
  cat "$build_dir/$name.log"
done
for pid in "${failed[@]}"; do
  echo "run-fuzz: ${target_of[$pid]} failed (its output above)" >&2
done
((${#failed[@]} == 0))
