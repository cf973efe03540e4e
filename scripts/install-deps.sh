#!/usr/bin/env bash
# Installs the Debian packages of one set: `run` (what building the release binary needs) or
# `test` (that and what the tests, the benchmarks and the fuzzers need; the default).
# Idempotent: does nothing when all packages of the set are present already. Runs as root.
#   scripts/install-deps.sh [run|test]
set -euo pipefail

set_name=${1:-test}
# Each package once, in the first set that needs it; `test` takes `run` too.
run_packages=(
  g++ cmake ninja-build make
  libboost1.81-dev
  nettle-dev
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3 python3-websockets
  util-linux procps iproute2
)

case $set_name in
  run) packages=("${run_packages[@]}") ;;
  test)
    packages=("${run_packages[@]}" "${test_packages[@]}")
    # npm installs the test data (scripts/install-npm-deps.sh); Debian's Node.js only where the
    # machine has none of its own.
    command -v npm >/dev/null || packages+=(nodejs npm)
    ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
