#!/usr/bin/env bash
# CI step for Windows: cross-build rucksack.exe and its tests with MinGW-w64,
# run the tests under Wine, and pack the Windows .zip. Installs what a fresh
# machine lacks: the cross compiler, Wine, and the GoogleTest sources that
# the cross-build compiles along with the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make googletest g++-mingw-w64-x86-64 wine64 wine)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "== installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

# No Wine debug chatter; no offer to install Mono or Gecko into a new prefix.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# The first start of Wine creates its prefix, which takes a few seconds: do
# it once here rather than inside the test discovery or a parallel test.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
echo "== preparing Wine ($("$wine" --version))"
"$wine" cmd /c ver </dev/null >/dev/null

echo "== cross-build with MinGW-w64 and test under Wine"
cmake --workflow --preset mingw

echo "== Windows package"
cpack --preset mingw
cmake -E tar tf build-mingw/rucksack-*-win64.zip
