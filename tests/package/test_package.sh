#!/bin/bash
# The Debian package, as a sysop gets it: built with cpack from the build
# tree, it holds the program, the compressed manual page, the guides and the
# example door set-up under /usr/share/doc/pendrel, and depends on the
# shared libraries the program links. Unpacked (no install needed), the
# program runs, the manual page renders, and the example copied out of the
# documentation directory runs its menu on the sysop's terminal.
#
#   tests/package/test_package.sh PATH-TO-BUILT-PENDREL
. "$(dirname "$0")/../e2e/lib.sh"
e2e_setup "$@"
build=$(dirname "$bin")
[ -f "$build/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $build"

mkdir -p "$work/pkg" "$work/root"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" > "$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(tail -n 5 "$work/cpack.log")"
deb=$(ls "$work"/pkg/pendrel_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no pendrel_*.deb: $(ls "$work/pkg")"

# The control fields: name, version of the project, computed Depends.
[ "$(dpkg-deb -f "$deb" Package)" = pendrel ] || fail "package name is not pendrel"
version=$("$bin" --version | grep -oE '[0-9]+\.[0-9]+\.[0-9]+' | head -n 1)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "package version $(dpkg-deb -f "$deb" Version) is not the program's $version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libncursesw6 libtelnet2; do
    case ", $depends" in *", $lib"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
dpkg-deb -f "$deb" Description | grep -qF "door menu" || fail "no Description"

# The files, and that the start script and the program are executable.
dpkg-deb -c "$deb" | awk '{print $1, $6}' > "$work/contents"
for entry in \
    "-rwxr-xr-x ./usr/bin/pendrel" \
    "-rw-r--r-- ./usr/share/man/man1/pendrel.1.gz" \
    "-rw-r--r-- ./usr/share/doc/pendrel/README.md" \
    "-rw-r--r-- ./usr/share/doc/pendrel/INTEGRATION.md" \
    "-rw-r--r-- ./usr/share/doc/pendrel/SECURITY.md" \
    "-rwxr-xr-x ./usr/share/doc/pendrel/examples/start.sh" \
    "-rw-r--r-- ./usr/share/doc/pendrel/examples/PENDREL.CNF" \
    "-rw-r--r-- ./usr/share/doc/pendrel/examples/MENUG" \
    "-rw-r--r-- ./usr/share/doc/pendrel/examples/DOOR1.BAT"; do
    grep -qxF -- "$entry" "$work/contents" || fail "the package lacks '$entry'"
done
! grep -qE 'DOOR\.BAT$|pendrel_[a-z_]*tests|layer_check|fault_shim' "$work/contents" ||
    fail "the package holds a build or test file: $(grep -E 'DOOR\.BAT$|pendrel_[a-z_]*tests|layer_check|fault_shim' "$work/contents")"

# Unpacked: the program and the manual page.
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/pendrel" --version | grep -qF "$version" || fail "the unpacked program does not run"
man -l "$work/root/usr/share/man/man1/pendrel.1.gz" 2>/dev/null | grep -q "PENDREL.CNF" ||
    fail "the manual page does not render"

# The example, copied out of the documentation directory as the README
# says, runs on the sysop's terminal; X leaves with exit code 0.
cp -R "$work/root/usr/share/doc/pendrel/examples" "$work/mine"
tmux_start "PENDREL='$work/root/usr/bin/pendrel' '$work/mine/start.sh'; echo \$? > '$work/rc'"
wait_screen "Which Door Would You Like To Enter ?"
keys X Enter
wait_file "$work/rc"
[ "$(cat "$work/rc")" = 0 ] || fail "the example ended with $(cat "$work/rc"), expected 0"
echo "PASS: package $(basename "$deb"): fields, files, program, manual page, example"
