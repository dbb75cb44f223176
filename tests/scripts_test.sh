#!/bin/sh
# scripts_test.sh SOURCE_DIR WORK_DIR: checks the build scripts where they
# have failed quietly before: a Wine prefix whose set-up fails is not marked
# ready, the tree configures with the tool left out, the library builds and
# installs alone, the layout check names
# the file it refuses, and the layer check finds an include that reaches up
# or sideways, in a layer's subfolders and between the tool's folders too.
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
# A distribution builds the library alone: without the modules, the tool, the
# GStreamer plugin, the SoX module or the tests it configures, builds and
# installs the library, its header and its packages, and nothing of the rest.
alone=$work/library-alone
if ! { cmake -S "$source_dir" -B "$alone" -G Ninja -DOPX_BUILD_PLUGINS=OFF -DOPX_BUILD_TOOLS=OFF -DOPX_BUILD_GST=OFF \
         -DOPX_BUILD_SOX=OFF -DOPX_BUILD_PLAYERS=OFF -DOPX_BUILD_TESTS=OFF && cmake --build "$alone" -j 2 && cmake --install "$alone" --prefix "$alone/prefix"; } \
       >"$work/alone.log" 2>&1; then
  cat "$work/alone.log"; echo "FAIL: the library alone does not configure, build and install"; exit 1
fi
for file in include/opxdec/opxdec.h lib/libopxdec.so.0 lib/pkgconfig/opxdec.pc lib/cmake/opxdec/opxdecConfig.cmake; do
  [ -e "$alone/prefix/$file" ] || { echo "FAIL: the library alone did not install $file"; exit 1; }
done
for absent in bin/opxdec lib/opxdec lib/sox; do
  [ ! -e "$alone/prefix/$absent" ] || { echo "FAIL: the library alone installed $absent"; exit 1; }
done
if grep -E 'Building .*(encoder|file_name|/plugin|/tools/)' "$work/alone.log"; then
  echo "FAIL: the library alone compiled more than the library"; exit 1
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

# A planted tree: each include below marked "up" breaks the layers, each
# other one keeps to them.
planted=$work/planted_layers
plant() {
  mkdir -p "$(dirname "$planted/$1")"
  printf '#include "%s"\n' "$2" >>"$planted/$1"
}
plant src/stream/render.cpp stream/pcm_stream.h
plant src/stream/render.cpp record_module/module.h                      # up
plant src/record_module/record/entry.cpp tools/module/host_stream.h    # up, from a subfolder
plant src/record_module/entry_points.cpp host_interfaces/module_record.h
plant src/record_module/entry_points.cpp module_loader/module_loader.h # beside: a module leans on the loader
plant src/module_loader/module_loader.cpp record_module/module.h       # beside: the loader on a module's insides
plant src/record_module/module.h stream/pcm_stream.h
plant src/decoder_module/track_decoder.cpp ../record_module/module.h   # beside, named from the file's folder
plant src/report/info_report.cpp audio/wav_header.h                    # beside
plant src/audio/wav_reader.cpp platform/file_name.h
plant src/web/binding.cpp report/info_report.h
plant src/lib/read.cpp tests/support/stream_file.h                     # up: the product on a test's header
plant src/tools/module/render_loop.cpp tools/process/interrupt.h
plant src/tools/module/render_loop.cpp tools/files/write_behind.h
plant src/tools/batch/batch.cpp tools/batch/diagnostics.h
plant src/tools/files/output_file.cpp tools/batch/diagnostics.h  # up inside tools/
plant src/tools/process/interrupt.cpp tools/commands/commands.h  # up inside tools/
plant src/tools/commands/main.cpp tools/samples/sample_signals.h # beside inside tools/
plant src/unranked/thing.cpp stream/pcm_stream.h                 # a folder of no layer
if python3 "$source_dir/scripts/check-layers.py" "$planted" >"$work/layers.log" 2>&1; then
  cat "$work/layers.log"; echo "FAIL: check-layers.py passed a tree with includes that reach up"; exit 1
fi
for expected in \
    "src/stream/render.cpp:2: stream includes record_module/module.h (record_module)" \
    "src/record_module/record/entry.cpp:1: record_module includes tools/module/host_stream.h (tools)" \
    "src/record_module/entry_points.cpp:2: record_module includes module_loader/module_loader.h (module_loader)" \
    "src/module_loader/module_loader.cpp:1: module_loader includes record_module/module.h (record_module)" \
    "src/decoder_module/track_decoder.cpp:1: decoder_module includes ../record_module/module.h (record_module)" \
    "src/report/info_report.cpp:1: report includes audio/wav_header.h (audio)" \
    "src/lib/read.cpp:1: lib includes tests/support/stream_file.h (tests)" \
    "src/tools/files/output_file.cpp:1: tools/files includes tools/batch/diagnostics.h (tools/batch)" \
    "src/tools/process/interrupt.cpp:1: tools/process includes tools/commands/commands.h (tools/commands)" \
    "src/tools/commands/main.cpp:1: tools/commands includes tools/samples/sample_signals.h (tools/samples)" \
    "src/unranked: a folder of no layer (give it its rank in scripts/check-layers.py)"; do
  grep -qxF "$expected" "$work/layers.log" || { cat "$work/layers.log"; echo "FAIL: check-layers.py missed: $expected"; exit 1; }
done
reported=$(grep -c '^src/' "$work/layers.log")
[ "$reported" -eq 11 ] || { cat "$work/layers.log"; echo "FAIL: check-layers.py refused an include that keeps to the layers"; exit 1; }

echo "scripts: all checks passed"
