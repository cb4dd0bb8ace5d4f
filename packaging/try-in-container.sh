#!/usr/bin/env bash
# Installs the package for real on a Debian 12 that boots systemd, in a
# container, and checks what only a running systemd shows (check-package.sh
# checks the rest without booting): the user made, the configuration given
# to its group, the service enabled, started and running as that user, its
# journal lines' priorities, a reload that takes a new token, what
# systemctl answers when it cannot do what it was asked (a reload of a
# configuration the server refuses, a restart of a server that exits at
# once, a refused configuration that must not be retried), an upgrade that
# restarts it, a remove that stops it and a purge that leaves no enable
# link, mask or override but keeps the history and says so.
#
# Not part of scripts/test.sh: it needs a Debian root from the network
# (debootstrap, about 300 MB once, kept in ROOT) and a machine that lets
# systemd-nspawn boot it.
# usage: try-in-container.sh PACKAGE.deb [ROOT]   (ROOT: /var/tmp/ped06300-bookworm)
set -euo pipefail

deb=$(realpath "${1:?usage: try-in-container.sh PACKAGE.deb [ROOT]}")
root=${2:-/var/tmp/ped06300-bookworm}
for tool in debootstrap systemd-nspawn; do
    command -v "$tool" >/dev/null || { echo "try-in-container: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
nspawn() { systemd-nspawn --keep-unit --register=no -q -D "$root" "$@"; }

if [ ! -x "$root/lib/systemd/systemd" ]; then
    echo "-- a Debian 12 root with systemd in $root"
    debootstrap --variant=minbase bookworm "$root" >"$root.log" 2>&1 || { tail "$root.log" >&2; exit 1; }
    nspawn -E DEBIAN_FRONTEND=noninteractive sh -c \
        'apt-get update -qq && apt-get install -y -qq --no-install-recommends systemd systemd-sysv dbus' >>"$root.log" 2>&1
fi

echo "-- the package's dependencies, and a first install without a running systemd"
cp "$deb" "$root/root/ped06300.deb"
nspawn -E DEBIAN_FRONTEND=noninteractive sh -c '
    apt-get install -y -qq --no-install-recommends /root/ped06300.deb &&
    apt-get purge -y -qq ped06300 && userdel ped06300 && rm -rf /var/lib/ped06300' >"$root/root/prepare.log" 2>&1 ||
    { cat "$root/root/prepare.log" >&2; exit 1; }

cat >"$root/root/inside.sh" <<'INSIDE'
#!/bin/bash
# Runs once the container has booted; the result goes to /root/result.log.
exec >/root/result.log 2>&1
export DEBIAN_FRONTEND=noninteractive
failed=0
expect() {
    local what=$1
    shift
    if "$@"; then echo "ok   - $what"; else echo "FAIL - $what"; failed=1; fi
}
# One JSON-RPC call on the loopback port, in a subshell of its own: rpc BODY [HEADER-LINE]
rpc() (
    exec 3<>/dev/tcp/127.0.0.1/8211 || return 1
    printf 'POST /rpc HTTP/1.1\r\nHost: x\r\nConnection: close\r\n%sContent-Length: %d\r\n\r\n%s' "${2:-}" "${#1}" "$1" >&3
    timeout 10 cat <&3
)
ping='{"jsonrpc":"2.0","method":"PED06300.RDMIMPPALM.Ping","params":[],"id":1}'
journal() { journalctl -u ped06300-server --no-pager -o cat "$@"; }
settle() { for _ in $(seq 50); do systemctl is-active -q ped06300-server && rpc "$ping" >/dev/null 2>&1 && return; sleep 0.2; done; }

apt-get install -y -qq --no-install-recommends /root/ped06300.deb >/root/install.log 2>&1
expect "installed" grep -q "Setting up ped06300" /root/install.log
settle
expect "enabled on install" [ "$(systemctl is-enabled ped06300-server)" = enabled ]
expect "started on install" systemctl is-active -q ped06300-server
expect "runs as the user ped06300" [ "$(ps -o user= -C ped06300-server)" = ped06300 ]
expect "host.ini is root:ped06300 0640" [ "$(stat -c %U:%G:%a /etc/ped06300/host.ini)" = root:ped06300:640 ]
expect "the state folder is ped06300's, 0750" [ "$(stat -c %U:%G:%a /var/lib/ped06300)" = ped06300:ped06300:750 ]
expect "another account cannot read host.ini" bash -c \
    'setpriv --reuid=nobody --regid=nogroup --clear-groups cat /etc/ped06300/host.ini 2>&1 | grep -q "Permission denied"'
expect "answers on 127.0.0.1:8211" bash -c "$(declare -f rpc); rpc '$ping' | grep -q '\"ok\":true'"
rpc '{"jsonrpc":"2.0","method":"PED06300.RDMIMPPALM.GravaHistorico","params":["01"],"id":2}' >/dev/null
sleep 0.5
expect "a refused call is a warning in the journal" bash -c "journalctl -u ped06300-server --no-pager -o cat -p warning..warning | grep -q 'recusada com -32602'"
expect "the start line is not" bash -c "! journalctl -u ped06300-server --no-pager -o cat -p warning | grep -q 'ouvindo em'"

pid=$(systemctl show -p MainPID --value ped06300-server)
sed -i 's/^;token=$/token=segredo/' /etc/ped06300/host.ini
systemctl reload ped06300-server
sleep 0.5
expect "reload keeps the process" [ "$(systemctl show -p MainPID --value ped06300-server)" = "$pid" ]
expect "reload is in the journal" bash -c "journalctl -u ped06300-server --no-pager -o cat | grep -q 'configuração recarregada: HTTP, com token'"
expect "after the reload a call without the token is refused" bash -c "$(declare -f rpc); rpc '$ping' | grep -q '^HTTP/1.1 401'"
expect "and one with it answered" bash -c "$(declare -f rpc); rpc '$ping' \$'Authorization: Bearer segredo\r\n' | grep -q '\"ok\":true'"
expect "the service's user lists the history" setpriv --reuid=ped06300 --regid=ped06300 --init-groups \
    ped06300-server history --config /etc/ped06300

# What systemctl answers must be the truth. Each case starts from the good
# host.ini and a clean slate (reset-failed also clears the start limit).
cp -p /etc/ped06300/host.ini /root/host.ini.good
restore() {
    cp -p /root/host.ini.good /etc/ped06300/host.ini
    systemctl reset-failed ped06300-server 2>/dev/null || true
    systemctl restart ped06300-server
    settle
}
count() { journal | grep -c -- "$1" || true; }

# A reload the server would refuse fails, says why, and leaves the server
# as it was.
reloaded=$(count "^Reloaded ")
sed -i 's|^;tls_cert=.*|tls_cert=nao-ha.pem|; s|^;tls_key=.*|tls_key=nao-ha.key|' /etc/ped06300/host.ini
rc=0; systemctl reload ped06300-server 2>/root/reload.err || rc=$?
expect "a reload of a configuration the server refuses fails (exit $rc)" [ "$rc" -ne 0 ]
expect "with the reason in the journal, as an error" bash -c "journalctl -u ped06300-server --no-pager -o cat -p err | grep -q 'Não foi possível usar a chave TLS /etc/ped06300/nao-ha.key: arquivo não encontrado'"
expect "systemd does not say it reloaded" [ "$(count "^Reloaded ")" = "$reloaded" ]
expect "the server was not signalled" bash -c "! journalctl -u ped06300-server --no-pager -o cat | grep -q 'recarga recusada'"
expect "and goes on as it was" [ "$(systemctl show -p MainPID --value ped06300-server)" = "$pid" ]
expect "answering with the token it had" bash -c "$(declare -f rpc); rpc '$ping' \$'Authorization: Bearer segredo\r\n' | grep -q '\"ok\":true'"
restore

# A server that exits at once (here: a database folder it cannot make)
# fails the restart; that failure may mend by itself, so it is retried.
sed -i 's|^name=.*|name=/nao-ha/ped06300.sqlite|' /etc/ped06300/host.ini
rc=0; systemctl restart ped06300-server 2>/dev/null || rc=$?
expect "a restart of a server that exits at once fails (exit $rc)" [ "$rc" -ne 0 ]
expect "its exit code is 1" [ "$(systemctl show -p ExecMainStatus --value ped06300-server)" = 1 ]
expect "and its reason is in the journal" bash -c "journalctl -u ped06300-server --no-pager -o cat | grep -q 'a pasta /nao-ha não existe e não pôde ser criada'"
restarts=$(systemctl show -p NRestarts --value ped06300-server)
sleep 12
expect "it is tried again after 10 s" [ "$(systemctl show -p NRestarts --value ped06300-server)" -gt "$restarts" ]
restore
expect "and runs again once mended" bash -c "$(declare -f rpc); rpc '$ping' \$'Authorization: Bearer segredo\r\n' | grep -q '\"ok\":true'"

# A refused configuration (exit 2) fails the start and is not tried again:
# nothing would change.
refusals=$(count "recuso escutar em 0.0.0.0")
sed -i 's|^host=127.0.0.1|host=0.0.0.0|' /etc/ped06300/host.ini
rc=0; systemctl restart ped06300-server 2>/dev/null || rc=$?
expect "a restart on a refused configuration fails (exit $rc)" [ "$rc" -ne 0 ]
expect "its exit code is 2" [ "$(systemctl show -p ExecMainStatus --value ped06300-server)" = 2 ]
restarts=$(systemctl show -p NRestarts --value ped06300-server)
sleep 12
expect "it is not tried again" bash -c "[ \"\$(systemctl show -p NRestarts --value ped06300-server)\" = $restarts ] && systemctl is-failed -q ped06300-server"
expect "its reason is in the journal once" [ "$(count "recuso escutar em 0.0.0.0")" = $((refusals + 1)) ]
restore
expect "the good configuration serves again" systemctl is-active -q ped06300-server
pid=$(systemctl show -p MainPID --value ped06300-server)

apt-get install -y -qq --reinstall /root/ped06300.deb >/root/upgrade.log 2>&1
settle
expect "an upgrade restarts it" [ "$(systemctl show -p MainPID --value ped06300-server)" != "$pid" ]
expect "and keeps the administrator's host.ini and its permissions" bash -c \
    "grep -q '^token=segredo' /etc/ped06300/host.ini && [ \"\$(stat -c %U:%G:%a /etc/ped06300/host.ini)\" = root:ped06300:640 ]"

apt-get remove -y -qq ped06300 >/root/remove.log 2>&1
expect "remove stops it" bash -c '! systemctl is-active -q ped06300-server'
apt-get purge -y -qq ped06300 >/root/purge.log 2>&1
expect "purge leaves no enable link or mask" bash -c '! find /etc/systemd/system -name "ped06300*" | grep -q .'
expect "nor deb-systemd-helper state" bash -c '! find /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked -name "*ped06300*" 2>/dev/null | grep -q .'
expect "nor the permission override" bash -c '! dpkg-statoverride --list | grep -q ped06300'
expect "purge keeps the history" [ -s /var/lib/ped06300/ped06300.sqlite ]
expect "and says so" grep -q "/var/lib/ped06300 foi mantido" /root/purge.log

[ "$failed" -eq 0 ] && echo "RESULT: passed" || { echo "RESULT: FAILED"; journal >/root/journal.log; }
systemctl poweroff
INSIDE
chmod +x "$root/root/inside.sh"
cat >"$root/etc/systemd/system/package-trial.service" <<'UNIT'
[Unit]
Description=ped06300 package trial
After=multi-user.target
[Service]
Type=oneshot
ExecStart=/root/inside.sh
[Install]
WantedBy=multi-user.target
UNIT
mkdir -p "$root/etc/systemd/system/multi-user.target.wants"
ln -sf /etc/systemd/system/package-trial.service "$root/etc/systemd/system/multi-user.target.wants/"
rm -f "$root/root/result.log" "$root/root/journal.log"

echo "-- booting it (no network: the port is the container's own)"
timeout 600 systemd-nspawn --keep-unit --register=no -q --private-network -D "$root" -b >"$root/root/boot.log" 2>&1 || true
rm -f "$root/etc/systemd/system/multi-user.target.wants/package-trial.service"
[ -f "$root/root/result.log" ] || { tail -30 "$root/root/boot.log" >&2; echo "try-in-container: the trial did not run" >&2; exit 1; }
sed 's/^/   /' "$root/root/result.log"
grep -q "^RESULT: passed" "$root/root/result.log" ||
    { echo "try-in-container: the service's journal is in $root/root/journal.log" >&2; exit 1; }
