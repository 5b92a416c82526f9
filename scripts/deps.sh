#!/usr/bin/env bash
# Installs the packages that building, testing and packaging the suite need,
# when they are missing, with apt-get (through sudo when not root). Used by
# scripts/demo.sh, scripts/test.sh and .ci/run; safe to run again at any time.
#
#   scripts/deps.sh           install what is missing
#   scripts/deps.sh --check   only list what is missing (status 1 when something is)
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config  # the build
  libgtest-dev libgmock-dev               # the tests
  libbenchmark-dev                        # bench/
  libncurses-dev                          # the terminal back end (ncursesw)
  nlohmann-json3-dev                      # orvcheck's and orvmsg's JSON
  tmux faketime gzip python3 man-db       # tests: screens, a fixed today, man -l
  mutt jq                                 # tests: orvmsg's mbox and JSON Lines read back
  dpkg-dev file lintian                   # cpack -G DEB (dpkg-shlibdeps), Debian's checks
)

installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }

# ThreadSanitizer and the fuzzers need clang's runtime of clang's own version.
clang_runtime() {
  command -v clang >/dev/null 2>&1 || return 0
  local major
  major="$(clang -dumpversion 2>/dev/null | cut -d. -f1)"
  [ -n "$major" ] && echo "libclang-rt-$major-dev"
}

missing_packages() {
  local p
  for p in "${packages[@]}" $(clang_runtime); do
    installed "$p" || echo "$p"
  done
}

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "deps.sh: not a Debian or Ubuntu system; make sure these (or your system's equivalents)" >&2
  echo "  are installed: ${packages[*]} libclang-rt-dev" >&2
  [ "${1:-}" = "--check" ] && exit 1
  exit 0
fi

mapfile -t missing < <(missing_packages)
if [ "${1:-}" = "--check" ]; then
  [ ${#missing[@]} -eq 0 ] && exit 0
  printf '%s\n' "${missing[@]}"
  exit 1
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
    sudo=(sudo)
  else
    echo "deps.sh: these packages are missing and I can install them only as root or through sudo:" >&2
    echo "  ${missing[*]}" >&2
    echo "Install them with:  apt-get install ${missing[*]}  (as root), then run this again." >&2
    exit 1
  fi
fi

echo "deps.sh: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The runtime's name depends on the clang just installed.
mapfile -t missing < <(missing_packages)
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
