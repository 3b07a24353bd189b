# Installation settings shared by the till program and the shop server of this machine:
# /etc/xdg/veltra/vura-duvud.ini. Both packages' maintainer scripts create it when it is
# missing and never overwrite what the shop has changed; the server package also writes
# the installation's secrets into it, once. Readable by every user (the tills read it),
# writable by root only.
VURA_SETTINGS_FILE="${DPKG_ROOT:-}/etc/xdg/veltra/vura-duvud.ini"

# KEY among the general keys (before any [section] other than [General]), even if empty.
vura_settings_has() {
    awk -v key="$1" '
        /^[[:space:]]*\[/ { other = ($0 !~ /^[[:space:]]*\[General\][[:space:]]*$/); next }
        !other {
            line = $0
            sub(/^[[:space:]]+/, "", line)
            if (index(line, key) == 1 && substr(line, length(key) + 1) ~ /^[[:space:]]*=/) found = 1
        }
        END { exit !found }' "$VURA_SETTINGS_FILE"
}

# Letters only: safe in an ini value and easy to type where a person must.
vura_random_letters() {
    LC_ALL=C tr -dc 'A-Za-z' < /dev/urandom | head -c "$1"
}

vura_settings_protect() {
    chmod u+rw,go+r,go-wx "$VURA_SETTINGS_FILE"
}

# Adds KEY=VALUE unless KEY is there (an empty value the shop chose is kept), among the
# general keys at the top, before any [section].
vura_settings_add() {
    vura_settings_has "$1" && return 0
    _tmp=$(mktemp "$(dirname "$VURA_SETTINGS_FILE")/.vura-duvud.ini.XXXXXX")
    awk -v line="$1=$2" '
        !done && /^[[:space:]]*\[/ && !/^[[:space:]]*\[General\]/ { print line; done = 1 }
        { print }
        END { if (!done) print line }' "$VURA_SETTINGS_FILE" > "$_tmp"
    chmod --reference="$VURA_SETTINGS_FILE" "$_tmp"
    chown --reference="$VURA_SETTINGS_FILE" "$_tmp" 2>/dev/null || true
    mv -f "$_tmp" "$VURA_SETTINGS_FILE"
}

vura_settings_create() {
    [ -e "$VURA_SETTINGS_FILE" ] && return 0
    _dir=$(dirname "$VURA_SETTINGS_FILE")
    mkdir -p "$_dir"
    chmod 0755 "$_dir"
    _tmp=$(mktemp "$_dir/.vura-duvud.ini.XXXXXX")
    cat > "$_tmp" <<'INI'
; Installation settings of Veltra Vura Duvud, read by the till program (vura-duvud) and the
; shop server (vura-server) of this machine. Keys: /usr/share/doc/vura-duvud/README.md.
; Tills that use a shop server on another machine: set base_url to https://SERVER:8443 and
; extra_ca_file to a copy of that server's /etc/vura-server/ca.crt.
base_url=https://localhost:8443
extra_ca_file=/etc/vura-server/ca.crt
demo_user=demo
INI
    chmod 0644 "$_tmp"
    mv -f "$_tmp" "$VURA_SETTINGS_FILE"
}

# client: the till's settings. server: also the demo password and the account deletion
# code, generated once per installation (nothing secret is built into the packages).
vura_settings_ensure() {
    vura_settings_create
    if [ "$1" = server ]; then
        vura_settings_add demo_user demo
        vura_settings_add demo_password "$(vura_random_letters 24)"
        vura_settings_add deletion_code "$(vura_random_letters 30)"
    fi
    vura_settings_protect
}

# On purge: the file goes with the last of the two packages.
vura_settings_purge() {
    _other=$1
    _state=$(dpkg-query -W -f='${db:Status-Status}' "$_other" 2>/dev/null || true)
    if [ -z "$_state" ] || [ "$_state" = not-installed ]; then
        rm -f "$VURA_SETTINGS_FILE"
        rmdir "$(dirname "$VURA_SETTINGS_FILE")" 2>/dev/null || true
    fi
}
