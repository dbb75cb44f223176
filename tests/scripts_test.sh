#!/bin/sh
# scripts_test.sh SOURCE_DIR WORK_DIR: checks the build scripts where they
# have failed quietly before: a Wine prefix whose set-up fails is not marked
# ready, the tree configures with the tool left out, and the layout check
# names the file it refuses.
set -eu
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin"

# Stand-ins for Wine's programs: wineboot fails while $work/boot-fails exists.
cat >"$work/bin/wineboot" <<STUB
#!/bin/sh
[ ! -e "$work/boot-fails" ]
STUB
printf '#!/bin/sh\nexit 0\n' >"$work/bin/wineserver"
printf '#!/bin/sh\necho "ran $*"\n' >"$work/bin/wine"
chmod +x "$work/bin/"*

touch "$work/boot-fails"
if PATH="$work/bin:$PATH" "$source_dir/cmake/wine-run.sh" "$work/prefix" program.exe >"$work/out" 2>&1; then
  echo "FAIL: wine-run.sh ran a program in a prefix whose set-up failed"; exit 1
fi
[ ! -e "$work/prefix/.ready" ] || { echo "FAIL: a prefix whose set-up failed is marked ready"; exit 1; }
rm "$work/boot-fails"
PATH="$work/bin:$PATH" "$source_dir/cmake/wine-run.sh" "$work/prefix" program.exe >"$work/out"
[ "$(cat "$work/out")" = "ran program.exe" ] || { echo "FAIL: wine-run.sh did not run the program"; exit 1; }
[ -e "$work/prefix/.ready" ] || { echo "FAIL: a prefix set up is not marked ready"; exit 1; }

if ! cmake -S "$source_dir" -B "$work/no-tools" -G Ninja -DOPX_BUILD_TOOLS=OFF >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "FAIL: the tree does not configure with -DOPX_BUILD_TOOLS=OFF"; exit 1
fi
# The layout check names the file that is out of layout, and only that one.
printf 'int  f( ){return 1;}\n' >"$work/badly_laid_out.cpp"
printf 'int f() { return 1; }\n' >"$work/laid_out.cpp"
if "$source_dir/scripts/check-format.sh" "$work/badly_laid_out.cpp" "$work/laid_out.cpp" >"$work/format.log" 2>&1; then
  echo "FAIL: check-format.sh passed a file out of layout"; exit 1
fi
grep -q "badly_laid_out.cpp" "$work/format.log" || { cat "$work/format.log"; echo "FAIL: check-format.sh did not name the file out of layout"; exit 1; }
! grep -q "/laid_out.cpp" "$work/format.log" || { cat "$work/format.log"; echo "FAIL: check-format.sh named a file in layout"; exit 1; }
"$source_dir/scripts/check-format.sh" "$work/laid_out.cpp" || { echo "FAIL: check-format.sh refused a file in layout"; exit 1; }

echo "scripts: all checks passed"
