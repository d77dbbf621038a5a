#!/usr/bin/env bash
# Builds the updater's fuzz targets with clang's libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time on seeds made here: real
# manifests, and key and signature files from the minisign tool.
#
#   host/fuzz/run.sh                 build and run every target, FUZZ_SECONDS (30) each
#   FUZZ_SECONDS=300 host/fuzz/run.sh
#
# Crashes are written to $FUZZ_BUILD/artifacts; the script fails when a target fails.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
src="$here/../src"
build="${FUZZ_BUILD:-$here/../build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"
cxx="${CXX_FUZZ:-clang++}"

mkdir -p "$build/artifacts"
flags=(-std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$here/compat" -I"$src" $(pkg-config --cflags libsodium))
libs=($(pkg-config --libs libsodium))
updater="$src/facilities/updater"

build_target() {
  local name="$1"; shift
  echo "fuzz: building $name"
  "$cxx" "${flags[@]}" "$here/$name.cpp" "$@" "${libs[@]}" -o "$build/$name"
}
build_target fuzz_manifest "$updater/manifest.cpp" "$updater/semver.cpp"
build_target fuzz_minisign "$updater/minisign.cpp"

# Seeds.
seeds="$build/seeds"
rm -rf "$seeds"; mkdir -p "$seeds/manifest" "$seeds/minisign"
m="$seeds/manifest"
printf '%s' '{"version":"2.2.0","notes":"n","pub_date":"2024-05-01T19:05:07.25+02:00","platforms":{"linux-x86_64":{"url":"https://u/a","signature":"c2ln"}}}' > "$m/platforms"
printf '%s' '{"name":"v3.0.0-beta.1+b7","url":"https://u/b","signature":"c2ln","pub_date":"2024-02-29t00:00:00Z"}' > "$m/single"
printf '%s' '1.0.0-alpha.1|1.0.0-alpha.beta' > "$m/pair"
printf '%s' '2023-12-31 23:59:59.123456789-05:30' > "$m/date"
keys="$(mktemp -d)"
trap 'rm -rf "$keys"' EXIT
minisign -G -W -f -p "$keys/k.pub" -s "$keys/k.sec" < /dev/null > /dev/null
printf 'release' > "$keys/file"
minisign -S -s "$keys/k.sec" -m "$keys/file" -x "$keys/ed.sig" -t "file:release" < /dev/null > /dev/null
minisign -S -l -s "$keys/k.sec" -m "$keys/file" -x "$keys/legacy.sig" < /dev/null > /dev/null
s="$seeds/minisign"
{ printf '\x00'; cat "$keys/k.pub"; } > "$s/key"
{ printf '\x01'; cat "$keys/ed.sig"; } > "$s/prehashed"
{ printf '\x01'; cat "$keys/legacy.sig"; } > "$s/legacy"
{ printf '\x02'; base64 -w0 "$keys/k.pub"; } > "$s/key-base64"
{ printf '\x03'; base64 -w0 "$keys/ed.sig"; } > "$s/signature-base64"

status=0
for target in fuzz_manifest fuzz_minisign; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  kind="${target#fuzz_}"
  echo "fuzz: running $target for ${seconds}s"
  if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$target-" "$corpus" "$seeds/$kind" > "$build/$target.log" 2>&1; then
    echo "fuzz: $target FAILED, see $build/$target.log and $build/artifacts/"
    tail -n 40 "$build/$target.log"
    status=1
  else
    grep -E "^Done [0-9]+ runs|^stat::new_units_added" "$build/$target.log"
  fi
done
exit $status
