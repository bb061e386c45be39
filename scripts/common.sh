# Shared by scripts/run, scripts/test and scripts/bench: installs what the
# project needs from Debian's packages (only what is missing) and builds.
set -euo pipefail

VISTREL_SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Packages for building and running Vistrel, and for its test suite.
VISTREL_PACKAGES=(
    cmake ninja-build g++ pkg-config dpkg-dev lintian
    qt6-base-dev zlib1g-dev libisal-dev libfontconfig-dev libpng-dev libstb-dev pngcheck
    libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libwayland-dev wayland-protocols
    qt6-wayland
    xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick strace exfat-fuse exfatprogs
    sway swaybg xwayland wtype
    dbus xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk grim pipewire
    fonts-dejavu-core fonts-wqy-microhei
)

vistrel_install() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# vistrel_build PRESET: configures and builds that CMake preset.
vistrel_build() {
    local preset="$1"
    # Presets are looked up in the working folder: the scripts work from any.
    (cd "$VISTREL_SRC" && cmake --preset "$preset" >/dev/null &&
        cmake --build --preset "$preset" -j "$(nproc)")
}

# vistrel_xvfb WIDTHxHEIGHT: starts a virtual X display of that size, sets
# DISPLAY to it and stops it when the calling script exits.
vistrel_xvfb() {
    local size="$1" fifo
    fifo="$(mktemp -u)"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    VISTREL_XVFB_PID=$!
    local number
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$number"
    trap 'kill "$VISTREL_XVFB_PID" 2>/dev/null || true' EXIT
}
