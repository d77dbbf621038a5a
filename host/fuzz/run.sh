#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a bounded time on seeds made here: update manifests, key and signature files
# from the minisign tool, command messages from the page, hand-over messages, asset paths and
# origins.
#
#   host/fuzz/run.sh                 build and run every target, FUZZ_SECONDS (30) each
#   FUZZ_SECONDS=300 host/fuzz/run.sh
#   FUZZ_RUNS=10000000 host/fuzz/run.sh     a number of executions per target instead of a time
#   FUZZ_JUNIT=file host/fuzz/run.sh        also a JUnit report: one case per target
#   FUZZ_TARGETS="fuzz_origin fuzz_bridge"  only these targets, in this order
#
# Crashes are written to $FUZZ_BUILD/artifacts; the script fails when a target fails to build
# or finds anything.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
src="$here/../src"
build="${FUZZ_BUILD:-$here/../build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"
runs="${FUZZ_RUNS:-}"
junit="${FUZZ_JUNIT:-}"
cxx="${CXX_FUZZ:-clang++}"

mkdir -p "$build/artifacts"
if [ -n "$junit" ]; then mkdir -p "$(dirname "$junit")"; fi
flags=(-std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$here/compat" -I"$src" $(pkg-config --cflags libsodium libbrotlidec))
updater="$src/facilities/updater"
targets=(fuzz_manifest fuzz_minisign fuzz_bridge fuzz_handover fuzz_asset_path fuzz_origin)
# FUZZ_TARGETS="fuzz_bridge fuzz_origin" runs only those, in that order (all are built).
if [ -n "${FUZZ_TARGETS:-}" ]; then read -r -a targets <<< "$FUZZ_TARGETS"; fi

# One JUnit case per target: failed when it does not build or when its run fails.
declare -A outcome=()
record() { outcome[$1]="$2"; }

build_target() {
  local name="$1"; shift
  echo "fuzz: building $name"
  if ! "$cxx" "${flags[@]}" "$here/$name.cpp" "$@" -o "$build/$name" > "$build/$name.build.log" 2>&1; then
    echo "fuzz: $name does not build, see $build/$name.build.log"
    tail -n 20 "$build/$name.build.log"
    record "$name" "the target does not build"
    return 1
  fi
}
built=()
build_target fuzz_manifest "$updater/manifest.cpp" "$updater/semver.cpp" "$src/core/json_limits.cpp" && built+=(fuzz_manifest)
build_target fuzz_minisign "$updater/minisign.cpp" $(pkg-config --libs libsodium) && built+=(fuzz_minisign)
build_target fuzz_bridge "$src/shell/bridge.cpp" "$src/core/json_limits.cpp" && built+=(fuzz_bridge)
build_target fuzz_handover "$src/facilities/single_instance/handover.cpp" && built+=(fuzz_handover)
build_target fuzz_asset_path "$src/assets/store.cpp" $(pkg-config --libs libbrotlidec) && built+=(fuzz_asset_path)
build_target fuzz_origin "$src/shell/bridge.cpp" "$src/core/json_limits.cpp" && built+=(fuzz_origin)

# Seeds.
seeds="$build/seeds"
rm -rf "$seeds"; mkdir -p "$seeds"/{manifest,minisign,bridge,handover,asset_path,origin}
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

b="$seeds/bridge"
printf '%s' '{"cmd":"greet","args":{"name":"Ada"},"token":"0123456789abcdef0123456789abcdef"}' > "$b/greet"
printf '%s' '{"cmd":"event_listen","args":{"event":"deep-link","handler":{"__orvantaChannel":3}},"token":"t"}' > "$b/listen"
printf '%s' '{"cmd":"ble_write","args":{"value":[1,2,3],"text":"\u00e8\"[{"},"token":null}' > "$b/nested"
h="$seeds/handover"
printf 'orvanta-handover/1\x00/home/ada\x002\x00/usr/bin/orvanta\x00orvanta://auth?token=t\x00' > "$h/link"
printf 'orvanta-handover/1\x00/\x001\x00orvanta\x00' > "$h/bare"
a="$seeds/asset_path"
printf '%s' '/assets/index-abc.js?v=1#top' > "$a/query"
printf '%s' '/a/./b/../../..//c%2e%2E/%41.mp4' > "$a/dots"
printf '%s' '/icons/128x128.png' > "$a/icon"
o="$seeds/origin"
printf '%s' 'orvanta-app://localhost/index.html' > "$o/app"
printf '%s' 'https://user:pw@Example.COM:8443/path?q#f' > "$o/userinfo"
printf '%s' 'javascript://%0aalert(1)' > "$o/script"

status=0
for target in "${targets[@]}"; do
  [ -x "$build/$target" ] && [[ " ${built[*]} " == *" $target "* ]] || { status=1; continue; }
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  kind="${target#fuzz_}"
  if [ -n "$runs" ]; then limit=(-runs="$runs"); echo "fuzz: running $target for $runs executions"
  else limit=(-max_total_time="$seconds"); echo "fuzz: running $target for ${seconds}s"; fi
  if ! "$build/$target" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$target-" "$corpus" "$seeds/$kind" > "$build/$target.log" 2>&1; then
    echo "fuzz: $target FAILED, see $build/$target.log and $build/artifacts/"
    tail -n 40 "$build/$target.log"
    record "$target" "the target found a fault or stopped, see $build/$target.log"
    status=1
  else
    grep -E "^Done [0-9]+ runs|^stat::number_of_executed_units|^stat::new_units_added" "$build/$target.log"
    record "$target" ok
  fi
done

if [ -n "$junit" ]; then
  escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g' <<< "$1"; }
  failures=0
  for target in "${targets[@]}"; do [ "${outcome[$target]:-missing}" != ok ] && failures=$((failures + 1)); done
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuite name=\"fuzz\" tests=\"${#targets[@]}\" failures=\"$failures\">"
    for target in "${targets[@]}"; do
      reason="${outcome[$target]:-the target did not run}"
      if [ "$reason" = ok ]; then
        echo "  <testcase classname=\"fuzz\" name=\"$target\"/>"
      else
        echo "  <testcase classname=\"fuzz\" name=\"$target\"><failure message=\"$(escape "$reason")\"/></testcase>"
      fi
    done
    echo '</testsuite>'
  } > "$junit"
fi
exit $status
