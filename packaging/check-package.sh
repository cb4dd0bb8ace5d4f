#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it as an office
# would get it, without installing it or booting a system:
#   1. cpack gives ped06300_VERSION_amd64.deb with its control fields filled,
#      the dependencies computed from the binaries;
#   2. lintian finds no error and no hardening tag on it (its warnings are
#      listed); every program and library is built with Debian's flags
#      (relro, bind-now, stack protector);
#   3. unpacked with dpkg-deb -x into a temporary folder, away from the build
#      tree: every file in its place with its mode (the configuration that
#      may hold secrets not readable by everyone), every RUNPATH relative,
#      each program's --help and its manual page (section 1, the server's
#      8, headings in Portuguese), which names every command and option;
#      the packaged register of handhelds lists the demo's;
#      the packaged server, command line and module import the demo's
#      orders using the example configuration; the packaged host, offscreen,
#      opens the import screen from the unpacked library folder on the demo
#      configuration, and on the packaged desktop default for an account
#      without a configuration of its own; the service's own configuration,
#      with the permissions the postinst gives it, serves a user of the
#      service's group (and nobody else), loads no GUI library and stops on
#      SIGTERM; the service's user checks its configuration with
#      check-config, a user outside its group is refused with 2; the desktop
#      entry is valid;
#   4. the service as a Debian service: the sysusers.d file makes the user
#      (in a scratch root), the maintainer scripts do what debhelper's would
#      (user, permission override, enable and start, stop on remove, purge
#      without leftovers, what happens to the history said), systemd accepts
#      the unit, which runs as that user, is started when the server says it
#      answers (Type=notify), checks a new configuration before its SIGHUP
#      and does not retry a refused one.
# usage: check-package.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "check-package: $*" >&2
    exit 1
}
# has FILE TEXT: FILE holds the fixed text TEXT.
has() { grep -qF -- "$2" "$1" || { echo "--- $1:" >&2; cat "$1" >&2; fail "\"$2\" missing from $1"; }; }

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
# The unit and the programs' paths are configured from the prefix.
[ "$(cache_value CMAKE_INSTALL_PREFIX)" = /usr ] ||
    fail "$build installs into $(cache_value CMAKE_INSTALL_PREFIX): configure it with -DCMAKE_INSTALL_PREFIX=/usr"

echo "-- building the package"
rm -f "$build"/ped06300_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$build/ped06300_${version}_amd64.deb"
[ -f "$deb" ] || { cat "$work/cpack.log" >&2; fail "cpack made no $(basename "$deb")"; }
echo "   $deb"

echo "-- control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ped06300 ] || fail "Package is \"$(field Package)\""
[ "$(field Version)" = "$version" ] || fail "Version is \"$(field Version)\", the project's is $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is \"$(field Architecture)\""
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is \"$(field Maintainer)\""
field Description >"$work/description"
[ "$(wc -l <"$work/description")" -gt 3 ] || fail "the description has no long part"
# Computed from the binaries (dpkg-shlibdeps), then the plugins named by hand.
field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' >"$work/depends"
# libsystemd0: the server tells systemd when it answers (Type=notify).
for dep in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6sql6 libqt6network6 libsystemd0 libqt6sql6-sqlite qt6-qpa-plugins qt6-translations-l10n; do
    grep -qx "$dep" "$work/depends" || fail "Depends lacks $dep: $(field Depends)"
done

echo "-- lintian"
lintian_rc=0
lintian --fail-on error --display-info "$deb" >"$work/lintian" 2>&1 || lintian_rc=$?
grep -v '^running with root privileges' "$work/lintian" | grep -v '^I: ' | sed 's/^/   /' || true
[ "$lintian_rc" -eq 0 ] || fail "lintian reports errors (exit $lintian_rc)"
if grep -q ' hardening-' "$work/lintian"; then
    grep ' hardening-' "$work/lintian" >&2
    fail "lintian finds binaries built without Debian's hardening flags"
fi

echo "-- contents"
root="$work/root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
bin="$root/usr/bin"
libdir=$(cd "$root/usr" && find lib -type f -name libPkg_ped06300.so -printf '%h\n')
[ -n "$libdir" ] || fail "the screen's module is not in the package"
libdir="$root/usr/$libdir"
[ "$(basename "$libdir")" = ped06300 ] || fail "the module is in $libdir, not in a private library folder"
doc="$root/usr/share/doc/ped06300"
unit=$(find "$root" -path '*/systemd/system/ped06300-server.service')
[ -n "$unit" ] || fail "the package has no ped06300-server.service"
for f in "$bin/ped06300" "$bin/ped06300-host" "$bin/ped06300-server" \
    "$libdir/libped_host_core.so" "$libdir/libped_host.so" "$libdir/libPkg_ped06300.so" "$libdir/libped06300_import.so" \
    "$root/etc/ped06300/host.ini" "$root/etc/xdg/ped06300/host.ini" "$root/etc/xdg/ped06300/settings.ini" \
    "$root/usr/share/applications/ped06300-host.desktop" \
    "$root/usr/share/icons/hicolor/scalable/apps/ped06300.svg" \
    "$doc/copyright" "$doc/README.md" "$doc/postgresql-schema.sql" "$doc/docs/application-server.md" "$doc/docs/screen.png" \
    "$doc/examples/host.ini" "$doc/examples/settings.ini"; do
    [ -f "$f" ] || fail "missing from the package: ${f#"$root"}"
done
for size in 16 32 48 64 128 256; do
    [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/ped06300.png" ] || fail "no ${size}x${size} icon"
done
for conffile in /etc/ped06300/host.ini /etc/xdg/ped06300/host.ini /etc/xdg/ped06300/settings.ini; do
    grep -qx "$conffile" "$work/control/conffiles" || fail "$conffile is not a conffile"
done
# Modes as the package carries them: the service's configuration may hold
# the access token, so it is not readable by everyone (the postinst gives it
# to the service's group); nothing is writable by everyone or set-id.
dpkg-deb -c "$deb" >"$work/listing"
grep -q '^-rw-r----- root/root .* \./etc/ped06300/host\.ini$' "$work/listing" ||
    fail "/etc/ped06300/host.ini is not -rw-r----- root/root in the package: $(grep host.ini "$work/listing")"
if awk '$1 ~ /^[-d]........w|^...[sS]|^......[sS]/' "$work/listing" | grep -q .; then
    awk '$1 ~ /^[-d]........w|^...[sS]|^......[sS]/' "$work/listing" >&2
    fail "the package has files writable by everyone or set-id"
fi
[ -f "$root/usr/lib/sysusers.d/ped06300.conf" ] || fail "the package has no sysusers.d file for its user"
gzip -dc "$doc/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "the newest entry of packaging/changelog is not version $version"

# Only relative search paths: the unpacked programs must find their own
# libraries, never the build tree's.
for elf in "$bin"/* "$libdir"/*.so; do
    readelf -d "$elf" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p' | tr ':' '\n' >"$work/runpath"
    [ -s "$work/runpath" ] || fail "${elf#"$root"} has no RUNPATH"
    if grep -qv '^\$ORIGIN' "$work/runpath"; then
        fail "${elf#"$root"} searches outside its package: $(paste -sd: "$work/runpath")"
    fi
done

echo "-- built with Debian's hardening flags"
for elf in "$bin"/* "$libdir"/*.so; do
    # Into files: grep -q would stop reading early, and pipefail take
    # readelf's broken pipe for a failure.
    readelf -lW "$elf" >"$work/elf-segments"
    readelf -dW "$elf" >"$work/elf-dynamic"
    readelf -W --dyn-syms "$elf" >"$work/elf-symbols"
    grep -q GNU_RELRO "$work/elf-segments" || fail "${elf#"$root"} has no read-only relocations (relro)"
    grep -Eq 'BIND_NOW|Flags:.* NOW\b' "$work/elf-dynamic" || fail "${elf#"$root"} is not bound at start (bind-now)"
    grep -q __stack_chk_fail "$work/elf-symbols" || fail "${elf#"$root"} has no stack protector"
done

echo "-- --help and manual pages"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$work/xdg-runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The commands in section 1, the server, a daemon, in section 8; the
# headings in the pages' language, Portuguese.
for page_name in ped06300.1 ped06300-host.1 ped06300-server.8; do
    program=${page_name%.*}
    section=${page_name##*.}
    "$bin/$program" --help >"$work/help" 2>&1 || { cat "$work/help" >&2; fail "$program --help failed"; }
    has "$work/help" "$program "
    page="$root/usr/share/man/man$section/$page_name.gz"
    [ -f "$page" ] || fail "no manual page for $program in section $section"
    gzip -dc "$page" >"$work/page"
    grep -qi "^\.TH \"\?$program\"\? \"\?$section" "$work/page" || fail "$page is not $program's manual page of section $section"
    for heading in NOME SINOPSE DESCRIÇÃO OPÇÕES ARQUIVOS '"STATUS DE SAÍDA"' EXEMPLOS '"VEJA TAMBÉM"'; do
        has "$work/page" ".SH $heading"
    done
    if grep -E '^\.SH "?(NAME|SYNOPSIS|DESCRIPTION|OPTIONS|FILES|EXIT STATUS|EXAMPLES|SEE ALSO|SIGNALS)"?$' "$work/page"; then
        fail "$page has headings in English"
    fi
    # Every page it names is one of the package's, in its own section.
    for other in ped06300.1 ped06300-host.1 ped06300-server.8; do
        wrong=1
        [ "${other##*.}" = 1 ] && wrong=8
        if grep -q "^\.BR ${other%.*} ($wrong)" "$work/page"; then
            fail "$page names ${other%.*}($wrong): its page is in section ${other##*.}"
        fi
    done
    # man-db finds its one-line description (apropos, whatis) under NOME.
    lexgrog "$page" >"$work/whatis" 2>&1 || { cat "$work/whatis" >&2; fail "lexgrog finds no description in $page"; }
    if grep -qF "$HOME/.config" "$work/page"; then
        fail "$program's manual page shows the build machine's home folder"
    fi
    # Written by hand: every option the program (and each of its commands)
    # knows must be in its page, so the page cannot fall behind.
    cp "$work/help" "$work/helps"
    if [ "$program" = ped06300 ]; then
        for command in $(sed -n 's/^  \([a-z][a-z-]*\)  .*/\1/p' "$work/help"); do
            "$bin/$program" "$command" --help >>"$work/helps" 2>&1 || fail "ped06300 $command --help failed"
            grep -q "^\.B ped06300 $command\b" "$work/page" || fail "ped06300's manual page has no synopsis of $command"
        done
    fi
    sed 's/\\-/-/g' "$work/page" >"$work/page-text"
    for option in $(grep -o -- '--[a-z][a-z-]*' "$work/helps" | sort -u); do
        grep -qF -- "$option" "$work/page-text" || fail "$program's manual page does not describe $option"
    done
done

echo "-- the demo's orders imported by the packaged programs, with the example configuration"
demo="$work/demo"
"$bin/ped06300" demo "$demo" >"$work/demo.log" 2>&1 || { cat "$work/demo.log" >&2; fail "ped06300 demo failed"; }
# The demo's handhelds, as the packaged register lists them.
"$bin/ped06300" palms list --config "$demo/config" >"$work/palms" 2>&1 || { cat "$work/palms" >&2; fail "ped06300 palms list failed"; }
[ "$(grep -c '^0[12]  *00[12]  *VENDEDOR0[123]$' "$work/palms")" -eq 3 ] || { cat "$work/palms" >&2; fail "ped06300 palms list does not show the demo's three handhelds"; }
# The server on a free port, written into the demo's host.ini, as the run
# command starts it.
source "$(dirname "$0")/../scripts/demo-server.sh"
start_demo_server "$bin/ped06300-server" "$demo/config" "$work/server.log" || fail "the packaged server did not start"
server_pid=$demo_server_pid
port=$demo_server_port

# The examples, pointed at the demo's database, folders and server, must
# work as they are otherwise.
example="$work/example"
mkdir "$example"
sed -e "s|^name=.*|name=$demo/data/host.sqlite|" -e "s|^port=.*|port=$port|" "$doc/examples/host.ini" >"$example/host.ini"
sed -e "s|^PALMDir=.*|PALMDir=$demo/palm|" -e "s|^Path=.*|Path=$demo/palmdesktop|" "$doc/examples/settings.ini" >"$example/settings.ini"
rc=0
LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld-import" \
    "$bin/ped06300" import --config "$example" --palm 001 >"$work/import.log" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || { cat "$work/import.log" >&2; fail "the import with the example configuration stopped (exit $rc)"; }
has "$work/import.log" "Importação concluída com sucesso."
# The command line loads the import's module, and with it the GUI
# libraries, from the unpacked library folder.
loaded=$(sed -n 's/.*calling init: \(.*\/libped06300_import\.so\)$/\1/p' "$work"/ld-import.* | sort -u)
[ -n "$loaded" ] || fail "ped06300 import did not load libped06300_import.so"
[ "$(realpath "$loaded")" = "$libdir/libped06300_import.so" ] || fail "ped06300 import loaded $loaded instead of the unpacked module"
"$bin/ped06300-server" history --config "$demo/config" >"$work/history" 2>&1 || { cat "$work/history" >&2; fail "history failed"; }
[ "$(grep -c $'\t001\t' "$work/history")" -eq 1 ] || { cat "$work/history" >&2; fail "the server did not record the import"; }

echo "-- the packaged host opens the import screen from $(basename "$(dirname "$libdir")")/ped06300"
rc=0
LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" \
    "$bin/ped06300-host" --config "$demo/config" --messages-to-stderr --open-palm-import \
    --screenshot "$work/host.png" >"$work/host.log" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || { cat "$work/host.log" >&2; fail "the host ended with $rc"; }
# The screen's opening asks for a HotSync: the module's screen did open.
has "$work/host.log" "Informação: Antes de realizar a importação, acione o botão de transferência do palm (HotSync)."
if grep -q "^Erro" "$work/host.log"; then
    cat "$work/host.log" >&2
    fail "the host reported an error"
fi
[ -s "$work/host.png" ] || fail "the host wrote no screenshot"
sed -n 's/.*calling init: //p' "$work"/ld.* | sort -u >"$work/loaded"
for lib in libped_host.so libPkg_ped06300.so; do
    loaded=$(grep "/$lib\$" "$work/loaded" || true)
    [ -n "$loaded" ] || fail "the host did not load $lib"
    [ "$(realpath "$loaded")" = "$libdir/$lib" ] || fail "the host loaded $loaded instead of the unpacked $lib"
done

echo "-- the packaged desktop default opens the screen for an account without a configuration of its own"
# The menu entry runs ped06300-host without --config: it reads
# /etc/xdg/ped06300, whose Palm root folder the package creates. Here the
# unpacked tree stands for /, and the demo's server for the service.
desktop_default="$root/etc/xdg/ped06300"
palm_root=$(sed -n 's/^PALMDir=//p' "$desktop_default/settings.ini")
[ -n "$palm_root" ] || fail "the desktop default names no PALMDir"
for folder in PED PED/Imp; do
    [ -d "$root$palm_root/$folder" ] || fail "the package does not create $palm_root/$folder"
done
mkdir -p "$work/xdg/ped06300" "$work/clerk/.config"
sed -e "s|^port=.*|port=$port|" "$desktop_default/host.ini" >"$work/xdg/ped06300/host.ini"
sed -e "s|^PALMDir=|PALMDir=$root|" "$desktop_default/settings.ini" >"$work/xdg/ped06300/settings.ini"
rc=0
HOME="$work/clerk" XDG_CONFIG_HOME= XDG_CONFIG_DIRS="$work/xdg" \
    "$bin/ped06300-host" --messages-to-stderr --open-palm-import --quit >"$work/default.log" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || { cat "$work/default.log" >&2; fail "the host on the desktop default ended with $rc"; }
has "$work/default.log" "Informação: Antes de realizar a importação, acione o botão de transferência do palm (HotSync)."
if grep -q "^Erro" "$work/default.log"; then
    cat "$work/default.log" >&2
    fail "the host on the desktop default reported an error"
fi

kill "$server_pid"
wait "$server_pid" || fail "the packaged server did not stop cleanly on SIGTERM"
server_pid=""

echo "-- the service's configuration serves its group alone, and SIGTERM stops the server"
# The unpacked configuration with the owner, group and mode the postinst
# gives it (root, the service's group, 0640), the group here a scratch one,
# and the database in a state folder of the service's user. A user outside
# the group cannot read it; one in it serves.
service_uid=64901
service_gid=64901
chmod 755 "$work"
service_config="$work/service-config"
mkdir "$service_config"
sed "s|^name=/var/lib/ped06300/|name=$work/state/|" "$root/etc/ped06300/host.ini" >"$service_config/host.ini"
chown root:"$service_gid" "$service_config/host.ini"
chmod --reference="$root/etc/ped06300/host.ini" "$service_config/host.ini"
[ "$(stat -c %a "$service_config/host.ini")" = 640 ] || fail "the service's host.ini is not 0640"
mkdir -m 750 "$work/state"
chown "$service_uid:$service_gid" "$work/state"
as_service=(setpriv --reuid="$service_uid" --regid="$service_gid" --clear-groups --inh-caps=-all)
as_stranger=(setpriv --reuid=64902 --regid=64902 --clear-groups --inh-caps=-all)
# A configuration it cannot read is refused with 2, which the unit does not
# retry; the reload's check says the same.
rc=0
"${as_stranger[@]}" "$bin/ped06300-server" serve --config "$service_config" --port 0 >"$work/stranger.log" 2>&1 || rc=$?
[ "$rc" -eq 2 ] || { cat "$work/stranger.log" >&2; fail "a user outside the service's group ran the service (exit $rc)"; }
has "$work/stranger.log" "Arquivo de configuração ilegível"
rc=0
"${as_stranger[@]}" "$bin/ped06300-server" check-config --config "$service_config" >"$work/stranger-check.log" 2>&1 || rc=$?
[ "$rc" -eq 2 ] || { cat "$work/stranger-check.log" >&2; fail "check-config accepted a host.ini its user cannot read (exit $rc)"; }
has "$work/stranger-check.log" "Arquivo de configuração ilegível"
"${as_service[@]}" "$bin/ped06300-server" check-config --config "$service_config" >"$work/check.log" 2>&1 ||
    { cat "$work/check.log" >&2; fail "check-config refused the packaged configuration"; }
has "$work/check.log" "configuração aceita: $service_config/host.ini (127.0.0.1:8211, HTTP, sem token)"
# What it loads, traced by the loader as the service's user, where it may write.
"${as_service[@]}" env LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/state/ld-service" \
    "$bin/ped06300-server" serve --config "$service_config" --port 0 >"$work/service.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 300); do
    grep -q "ouvindo em 127.0.0.1:" "$work/service.log" && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
has "$work/service.log" "ouvindo em 127.0.0.1:"
kill -TERM "$server_pid"
rc=0
wait "$server_pid" || rc=$?
server_pid=""
[ "$rc" -eq 0 ] || { cat "$work/service.log" >&2; fail "the server ended with $rc on SIGTERM"; }
has "$work/service.log" "ped06300-server: encerrado"
# A server loads no GUI library (and the trace is there: it shows Qt Core).
cat "$work"/state/ld-service.* >"$work/ld-service" 2>/dev/null || true
grep -q "calling init: .*/libQt6Core\.so" "$work/ld-service" || fail "no loader trace of the packaged server"
if grep -h "calling init: .*/libQt6\(Gui\|Widgets\|DBus\)\.so" "$work/ld-service"; then
    fail "the packaged server loads GUI libraries"
fi
[ -f "$work/state/ped06300.sqlite" ] || fail "the service's database is not in its state folder"
[ "$(stat -c %u "$work/state/ped06300.sqlite")" = "$service_uid" ] || fail "the service's database is not its user's"

echo "-- desktop entry and systemd unit"
desktop="$root/usr/share/applications/ped06300-host.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the desktop entry"
has "$desktop" "Name=Sistemas Integrados - Retaguarda"
has "$desktop" "Categories=Office;"
[ -x "$bin/$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")" ] || fail "the desktop entry runs no program of the package"
[ -f "$root/usr/share/icons/hicolor/48x48/apps/$(sed -n 's/^Icon=//p' "$desktop").png" ] || fail "the desktop entry's icon is not in the package"
# systemd-analyze looks at the unit as it would be installed: in a copy of
# the unpacked tree, beside this machine's own units (the targets it is
# ordered against), with the package's manual pages for Documentation=.
vroot="$work/verify-root"
cp -a "$root" "$vroot"
system_units=$(pkg-config --variable=systemdsystemunitdir systemd)
mkdir -p "$vroot$system_units" "$vroot/bin"
cp -a -n "$system_units/." "$vroot$system_units/"
# The reload's kill, as procps (a dependency) installs it.
cp /bin/kill "$vroot/bin/kill"
analyze() { MANPATH="$vroot/usr/share/man" systemd-analyze "$@" --root="$vroot"; }
analyze verify "${unit#"$root"}" >"$work/verify" 2>&1 || { cat "$work/verify" >&2; fail "systemd-analyze verify refuses the unit"; }
if [ -s "$work/verify" ]; then
    cat "$work/verify" >&2
    fail "systemd-analyze verify finds fault with the unit"
fi
# The sandbox keeps its exposure at 2.0 of 10 or less (the threshold is
# given in tenths).
analyze security --offline=true --threshold=20 ped06300-server.service >"$work/security" 2>&1 ||
    { cat "$work/security" >&2; fail "the service's sandbox is weaker than it was built"; }
grep 'Overall exposure' "$work/security" | sed 's/^→ */   /'
has "$unit" "ExecStart=/usr/bin/ped06300-server serve --config /etc/ped06300"
has "$unit" "User=ped06300"
has "$unit" "Group=ped06300"
has "$unit" "StateDirectory=ped06300"
has "$unit" "Type=notify"
# A reload checks the new configuration first, and only then signals.
has "$unit" "ExecReload=/usr/bin/ped06300-server check-config --config /etc/ped06300"
has "$unit" "ExecReload=/bin/kill -HUP \$MAINPID"
[ "$(grep -n '^ExecReload=/usr/bin/ped06300-server check-config' "$unit" | cut -d: -f1)" -lt \
    "$(grep -n '^ExecReload=/bin/kill' "$unit" | cut -d: -f1)" ] || fail "the unit signals before it checks the configuration"
# A refused configuration (exit 2) is not retried.
has "$unit" "RestartPreventExitStatus=2"
if grep -q '^DynamicUser=yes' "$unit"; then
    fail "the unit still makes up its user: the secrets could only be read by everyone"
fi
# Enabling is the postinst's, through deb-systemd-helper, so that a purge
# can take the link away again.
[ ! -e "$root/etc/systemd" ] || fail "the package ships an enable link itself"

echo "-- the service's user and the maintainer scripts"
users_root="$work/users-root"
mkdir -p "$users_root/etc"
systemd-sysusers --root="$users_root" "$root/usr/lib/sysusers.d/ped06300.conf" >"$work/sysusers.log" 2>&1 ||
    { cat "$work/sysusers.log" >&2; fail "systemd-sysusers refuses the package's sysusers.d file"; }
IFS=: read -r user _ uid gid _ home shell < <(grep '^ped06300:' "$users_root/etc/passwd") ||
    fail "the sysusers.d file makes no user ped06300"
[ "$uid" -lt 1000 ] || fail "ped06300 is not a system user (uid $uid)"
[ "$home" = /var/lib/ped06300 ] || fail "ped06300's home is $home"
case "$shell" in */nologin | */false) ;; *) fail "ped06300 can log in ($shell)" ;; esac
grep -q "^ped06300:x:$gid:" "$users_root/etc/group" || fail "ped06300 has no group of its own"
for script in postinst prerm postrm; do
    sh -n "$work/control/$script" || fail "$script is not valid sh"
    has "$work/control/$script" "set -e"
done
has "$work/control/postinst" "systemd-sysusers"
has "$work/control/postinst" "ped06300.conf"
has "$work/control/postinst" "dpkg-statoverride --update --add root ped06300 0640 /etc/ped06300/host.ini"
has "$work/control/postinst" "deb-systemd-helper unmask"
has "$work/control/postinst" "deb-systemd-helper enable"
has "$work/control/postinst" "deb-systemd-invoke"
has "$work/control/prerm" "deb-systemd-invoke stop ped06300-server.service"
has "$work/control/postrm" "deb-systemd-helper purge"
has "$work/control/postrm" "dpkg-statoverride --remove /etc/ped06300/host.ini"
has "$work/control/postrm" "/var/lib/ped06300"
# The user exists before the override names its group, and the override
# before the service starts reading the file.
order() { grep -n -F -- "$2" "$work/control/$1" | head -1 | cut -d: -f1; }
[ "$(order postinst systemd-sysusers)" -lt "$(order postinst dpkg-statoverride)" ] &&
    [ "$(order postinst dpkg-statoverride)" -lt "$(order postinst deb-systemd-invoke)" ] ||
    fail "the postinst starts the service before its user and permissions are in place"
# The README and the postrm say the same of the history on purge.
grep -q "Purging it keeps the history" "$doc/README.md" || fail "the README does not say what purge does with the history"
has "$work/control/postrm" "foi mantido"

echo "check-package: $(basename "$deb") passed"
