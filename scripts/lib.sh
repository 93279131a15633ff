# Shared by the scripts: where things are, and installing what is missing.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PACKAGES_FILE="$ROOT/scripts/packages.txt"

# Each takes a package list file, packages.txt when none is given.
required_packages() {
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "${1:-$PACKAGES_FILE}" | grep -v '^$'
}

missing_packages() {
  local p
  for p in $(required_packages "${1:-$PACKAGES_FILE}"); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# Installs every package of the list (packages.txt, or the file given) that is not installed yet
# (apt-get update first).
install_packages() {
  local missing
  missing=$(missing_packages "${1:-$PACKAGES_FILE}")
  [ -z "$missing" ] && return 0
  echo "Installing: $(echo $missing | tr '\n' ' ')"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

# The locales the tests write numbers under: German puts a comma before the decimals, as the C
# library does once a desktop's locale is taken. Each is generated from the "locales" package's
# sources when the system does not have it yet.
TEST_LOCALES="de_DE.UTF-8"

install_locales() {
  local name missing=""
  for name in $TEST_LOCALES; do
    # "locale -a" names de_DE.UTF-8 "de_DE.utf8".
    locale -a 2>/dev/null | grep -qix "${name%%.*}.utf8" || missing="$missing $name"
  done
  [ -z "$missing" ] && return 0
  echo "Generating locales:$missing"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  for name in $missing; do
    $sudo localedef -i "${name%%.*}" -f UTF-8 "$name"
  done
}

# How many jobs a build or test run takes: CMAKE_BUILD_PARALLEL_LEVEL when set, else every core.
jobs_count() {
  if [[ "${CMAKE_BUILD_PARALLEL_LEVEL:-}" =~ ^[1-9][0-9]*$ ]]; then
    echo "$CMAKE_BUILD_PARALLEL_LEVEL"
  else
    nproc 2>/dev/null || echo 2
  fi
}

# The fuzz targets' build: clang 14 with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# in build/fuzz. scripts/fuzz runs the targets from it; scripts/test builds them there too, so that
# code clang 14 refuses fails the tests instead of waiting for the next fuzzing run.
FUZZ_BUILD="$ROOT/build/fuzz"

configure_fuzz_build() {
  install_packages "$ROOT/scripts/fuzz-packages.txt"
  cmake -S "$ROOT" -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCANTAVO_FUZZ=ON -DCANTAVO_TESTS=OFF -DCANTAVO_APP=OFF -DCANTAVO_BENCH=OFF >/dev/null
}

# The fuzz targets fuzz/CMakeLists.txt lists, a line each: the name, then the folder of
# tests/fixtures that seeds it (none when the target has no such folder).
fuzz_entries() {
  sed -n 's/^ *"\([a-z_]*\)|[A-Za-z]*\.cpp|\([^|]*\)|.*/\1 \2/p' "$ROOT/fuzz/CMakeLists.txt"
}

# The table of a fuzzing run in the build folder given, one row per target named: its runs, its rate
# and whether it left a finding in findings/<name>/. Fails when any did: libFuzzer saves a slow input
# ("slow-unit-…") and still exits 0, so the saved files decide, not the exit statuses.
fuzz_summary() {
  local build="$1" name log runs rate result status=0
  shift
  printf '%-16s %12s %10s  %s\n' target runs "runs/s" result
  for name in "$@"; do
    log="$build/logs/$name.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" 2>/dev/null | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" 2>/dev/null | tail -1)
    result=ok
    if compgen -G "$build/findings/$name/*" >/dev/null; then
      result="finding in build/fuzz/findings/$name"
      status=1
    fi
    printf '%-16s %12s %10s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "$result"
  done
  return $status
}
