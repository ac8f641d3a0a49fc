#!/usr/bin/env bash
# Builds the Debian packages (and the Windows ZIP when mingw-w64 is at hand), then checks
# what they hold, that the installed CLI converts the sample against the installed stand-in,
# and that a second build of every package, from a copy of the sources, gives the same bytes.
#   tools/package.sh              .deb files, then the ZIP if the cross-compiler or build/windows exists
#   tools/package.sh --no-windows .deb files only
#   tools/package.sh --windows    also install the cross-compiler and build the ZIP
set -euo pipefail
cd "$(dirname "$0")/.."

windows=auto
case "${1:-}" in
  --no-windows) windows=no ;;
  --windows) windows=yes ;;
  "") ;;
  *) echo "usage: $0 [--windows|--no-windows]" >&2; exit 2 ;;
esac

fail() { echo "package.sh: $*" >&2; exit 1; }
step() { echo; echo "== $*"; }

# Says where two builds of a package differ: in the archive's list (names, order, modes, owners,
# times), in one of its members as stored, or in the files it holds.
explain_difference() {
  local where build package
  where=$(mktemp -d)
  case "$1" in
    *.deb)
      diff <(ar tv "$1") <(ar tv "$2") || true
      diff <(dpkg-deb -c "$1") <(dpkg-deb -c "$2") || true ;;
    *.zip) diff <(unzip -Z -v "$1" | tail -n +2) <(unzip -Z -v "$2" | tail -n +2) || true ;;
  esac
  for build in 1 2; do
    package=$(realpath "${!build}")
    mkdir -p "$where/$build/files"
    case "$package" in
      *.deb) (cd "$where/$build" && ar x "$package") && dpkg-deb -R "$package" "$where/$build/files" ;;
      *.zip) unzip -q "$package" -d "$where/$build/files" ;;
    esac
  done
  diff -rq "$where/1" "$where/2" || true
  rm -rf "$where"
}

tools/install-dependencies.sh scdoc dpkg-dev man-db unzip lintian
export CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)"

step "Building the release preset and its Debian packages"
rm -f build/release/*.deb
cmake --workflow --preset package >/dev/null

# The Windows ZIP is built while the Debian packages are checked: lintian and the checks keep one
# core at most busy.
mingw=x86_64-w64-mingw32-g++-posix
if [ "$windows" = auto ] && { command -v "$mingw" >/dev/null || [ -d build/windows ]; }; then windows=yes; fi
windows_build=
windows_log=build/windows-package.log
again_build=
scratch=
trap '[ -z "$scratch" ] || rm -rf "$scratch"
  for group in $windows_build $again_build; do kill -- "-$group" 2>/dev/null || true; done' EXIT
if [ "$windows" = yes ]; then
  tools/install-dependencies.sh g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 scdoc groff-base unzip
  rm -f build/windows-release/*.zip
  # A session of its own, so that an early end stops the whole build, compilers included.
  setsid cmake --workflow --preset windows-package >"$windows_log" 2>&1 &
  windows_build=$!
fi

# Reproducibility (cmake/reproducible.cmake lists what would differ and where it is settled): every
# package is built a second time, from scratch, from a copy of the sources in another directory,
# with another umask and time zone, and must come out byte for byte the same. The copy is no git
# checkout, so it is given the date that the first build took. It runs beside the checks below:
# on two cores it adds 17 to 23 s to the script's 29 s (measured, the Windows ZIP included).
again=build/reproducibility
again_log=$again.log
rm -rf "$again"
mkdir -p "$again/source"
tar --exclude=./.git --exclude='./build*' -cf - . | tar -C "$again/source" -xf -
date_taken=$(cat build/release/source-date-epoch)
(cd "$again/source" && umask 077 && export TZ=VEK-14 SOURCE_DATE_EPOCH="$date_taken" &&
  exec setsid bash -c 'cmake --workflow --preset package && { [ "$1" != yes ] || cmake --workflow --preset windows-package; }' \
    bash "$windows") >"$again_log" 2>&1 &
again_build=$!
cli_deb=$(ls build/release/vek-converter-cli_*.deb)
standin_deb=$(ls build/release/vek-converter-standin_*.deb)

for deb in "$cli_deb" "$standin_deb"; do
  step "$deb"
  dpkg-deb -I "$deb"
  dpkg-deb -c "$deb"
done

step "Checking the packages' fields and contents"
version=$(sed -n 's/^project(VEK-Converter-CLI VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for deb in "$cli_deb" "$standin_deb"; do
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb is not version $version"
done
dpkg-deb -f "$cli_deb" Depends | grep -q 'libc6' || fail "vek-converter-cli does not depend on libc6"
[ "$(dpkg-deb -f "$cli_deb" Section)" = utils ] || fail "vek-converter-cli is not in section utils"
cli_files=$(dpkg-deb -c "$cli_deb")
for path in ./usr/bin/VEK-Converter-CLI ./usr/share/man/man1/VEK-Converter-CLI.1.gz \
            ./usr/share/doc/vek-converter-cli/README.md ./usr/share/doc/vek-converter-cli/docs/port-owner.md \
            ./usr/share/doc/vek-converter-cli/copyright \
            ./usr/share/doc/vek-converter-cli/changelog.gz; do
  grep -q " $path\$" <<<"$cli_files" || fail "vek-converter-cli lacks $path"
done
grep -qi 'VEK-Converter$\|standin' <<<"$cli_files" && fail "vek-converter-cli holds a converter"
standin_files=$(dpkg-deb -c "$standin_deb")
for path in ./usr/bin/vek-converter-standin ./usr/share/man/man1/vek-converter-standin.1.gz \
            ./usr/share/doc/vek-converter-standin/copyright ./usr/share/doc/vek-converter-standin/changelog.gz; do
  grep -q " $path\$" <<<"$standin_files" || fail "vek-converter-standin lacks $path"
done
grep -q ' ./usr/bin/VEK-Converter$' <<<"$standin_files" && fail "the stand-in would shadow VEK-Converter"

step "lintian"
# Every tag is shown, down to the pedantic ones; an error or a warning fails the build.
lintian --display-info --pedantic --fail-on error,warning "$cli_deb" "$standin_deb" \
  || fail "lintian found errors or warnings in the packages"
echo "lintian: no error and no warning"

scratch=$(mktemp -d)
step "Unpacking both packages into $scratch/root"
dpkg -x "$cli_deb" "$scratch/root"
dpkg -x "$standin_deb" "$scratch/root"
for package in vek-converter-cli vek-converter-standin; do
  zcat "$scratch/root/usr/share/doc/$package/changelog.gz" >"$scratch/changelog"
  [ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] \
    || fail "the changelog of $package does not start with version $version"
done
echo "Both changelogs start with version $version"
# The CLI starts <its dir>/VEK-Converter: put the stand-in there under that name.
cp "$scratch/root/usr/bin/vek-converter-standin" "$scratch/root/usr/bin/VEK-Converter"

step "Converting samples/meeting-notes.txt with the installed CLI and stand-in"
mkdir "$scratch/work"
cp samples/meeting-notes.txt "$scratch/work/"
status=0
(cd "$scratch/work" &&
  flock /tmp/vek-port-8086.lock timeout 60 \
    "$scratch/root/usr/bin/VEK-Converter-CLI" meeting-notes.txt converted.txt) \
  >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
cat "$scratch/stdout" "$scratch/stderr"
echo "(exit status $status)"
[ "$status" -eq 0 ] || fail "the installed CLI exited with $status"
[ -s "$scratch/work/converted.txt" ] || fail "no output file"
grep -q $'\r' "$scratch/work/converted.txt" && fail "the output still holds CR"
grep -q '^Wrote 6 lines to converted.txt$' "$scratch/stdout" || fail "no completion status on stdout"

step "Rendering the installed manual pages"
for page in VEK-Converter-CLI vek-converter-standin; do
  manual=$(MANWIDTH=80 man -l "$scratch/root/usr/share/man/man1/$page.1.gz" 2>&1 | col -b)
  head -n 12 <<<"$manual"
  echo "..."
  for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES 'SEE ALSO'; do
    grep -q "^$section\$" <<<"$manual" || fail "the manual page $page(1) has no $section section"
  done
done

if [ "$windows" = yes ]; then
  step "Building the Windows ZIP (preset windows-release)"
  wait "$windows_build" || { cat "$windows_log" >&2; fail "building the Windows ZIP failed"; }
  windows_build=
  zip=$(ls build/windows-release/vek-converter-cli-*-win64.zip)
  unzip -l "$zip"
  zip_files=$(unzip -Z1 "$zip")
  for name in bin/VEK-Converter-CLI.exe bin/vek-converter-standin.exe \
              share/doc/vek-converter-cli/README.md share/doc/vek-converter-cli/docs/port-owner.md \
              share/doc/vek-converter-cli/LICENSE \
              share/doc/vek-converter-cli/VEK-Converter-CLI.1.txt \
              share/doc/vek-converter-cli/vek-converter-standin.1.txt; do
    grep -q "/$name\$" <<<"$zip_files" || fail "the ZIP lacks $name"
  done
  strings -el build/windows-release/bin/VEK-Converter-CLI.exe | grep -qx "$version" \
    || fail "VEK-Converter-CLI.exe has no version resource for $version"
  echo "VEK-Converter-CLI.exe carries version $version in its version resource"
else
  echo; echo "(no mingw-w64 cross-compiler and no build/windows: the Windows ZIP was skipped; use --windows)"
fi

step "Building every package a second time (in $again/source) and comparing the bytes"
wait "$again_build" || { cat "$again_log" >&2; fail "the second build of the packages failed"; }
again_build=
packages=(build/release/*.deb)
[ "$windows" = yes ] && packages+=(build/windows-release/*.zip)
differing=()
for package in "${packages[@]}"; do
  if cmp "$package" "$again/source/$package"; then
    echo "same bytes: $package"
  else
    differing+=("$package")
    explain_difference "$package" "$again/source/$package"
  fi
done
[ ${#differing[@]} -eq 0 ] || fail "not reproducible: the second build, in $again/source, gave other bytes" \
  "for ${differing[*]} (diffoscope, from Debian's package of that name, shows every difference)"

step "Packages"
ls -l "${packages[@]}"
sha256sum "${packages[@]}"
echo "package.sh: all checks passed"
