# Shared by scripts/run, scripts/test and scripts/bench: installs what the
# project needs from Debian's packages (only what is missing) and builds.
set -euo pipefail

VISTREL_SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Packages for building and running Vistrel (scripts/run), and for its
# Debian package (cpack asks dpkg-shlibdeps and file); the default build
# configures the tests, which read PNG files back with stb_image...
VISTREL_RUN_PACKAGES=(
    cmake ninja-build g++ pkg-config dpkg-dev file libstb-dev
    qt6-base-dev zlib1g-dev libisal-dev libfontconfig-dev libpng-dev libjpeg62-turbo-dev libwebp-dev
    libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-screensaver0-dev libxcb-xfixes0-dev libwayland-dev wayland-protocols
    qt6-wayland xvfb xauth fonts-dejavu-core fonts-wqy-microhei
)
# ...and for its test suite: the servers and tools the tests run against.
VISTREL_PACKAGES=(
    "${VISTREL_RUN_PACKAGES[@]}"
    lintian appstream libstb-dev pngcheck bash-completion scrot xdg-utils
    xdotool x11-utils x11-xserver-utils imagemagick strace exfat-fuse exfatprogs
    sway swaybg xwayland wtype mako-notifier
    dbus xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk grim pipewire
    dunst xfce4-notifyd weston gnome-session-bin gnome-settings-daemon libglib2.0-bin
    gnome-shell xdg-desktop-portal-gnome gnome-screenshot python3-gi kwin-wayland kde-spectacle
    qtwayland5 phoc phosh at-spi2-core gir1.2-atspi-2.0
    # What the package recommends, as a normal install has it.
    libnotify-bin xdg-user-dirs pipewire-bin
    # Makes the Debian roots some desktop tests run in (scripts/root).
    debootstrap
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
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "Installing the missing Debian packages needs root or sudo; install them" >&2
            echo "and run this again: apt-get install ${missing[*]}" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing ${#missing[@]} Debian packages with apt-get, which takes a few minutes the first time:"
    echo "  ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# vistrel_build PRESET [TARGET...]: configures that CMake preset and builds
# those targets, or all of them.
vistrel_build() {
    local preset="$1"
    shift
    local targets=()
    [ $# -eq 0 ] || targets=(--target "$@")
    # Presets are looked up in the working folder: the scripts work from any.
    (cd "$VISTREL_SRC" && cmake --preset "$preset" >/dev/null &&
        cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}")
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

# vistrel_enter ROOT COMMAND...: runs COMMAND inside the Debian root at ROOT,
# in the working folder, with the clone at the same path, the machine's
# /proc, /dev and /sys and a /tmp, /run and /dev/shm of its own, in a mount
# namespace of its own: the mounts go when the command ends, however it
# ends, and never show on this machine. The environment is a clean
# session's with the suite's, CTest's and the sanitizers' settings: nothing
# of this machine's display, bus or runtime folder leaks in.
vistrel_enter() {
    local root="$1" var keep=()
    shift
    case "$PWD/" in
        "$VISTREL_SRC"/*) ;;
        *)
            echo "the working folder $PWD is outside the clone $VISTREL_SRC, the only" >&2
            echo "folder of this machine that the Debian root sees" >&2
            return 2 ;;
    esac
    for var in $(compgen -e); do
        case "$var" in
            VISTREL_* | ASAN_OPTIONS | LSAN_OPTIONS | UBSAN_OPTIONS | CTEST_* | TERM)
                keep+=("$var=${!var}") ;;
        esac
    done
    unshare --mount --propagation private -- bash -c '
        set -e
        r="$1" src="$2" cwd="$3" nkeep="$4"; shift 4
        mount -t proc proc "$r/proc"
        mount --rbind /dev "$r/dev"
        mount -t tmpfs -o mode=1777 tmpfs "$r/dev/shm"
        mount --rbind /sys "$r/sys"
        mount -t tmpfs -o mode=1777 tmpfs "$r/tmp"
        mount -t tmpfs -o mode=755 tmpfs "$r/run"
        mkdir -p "$r/run/lock" "$r/run/user" "$r$src"
        mount --bind "$src" "$r$src"
        exec chroot "$r" /usr/bin/env -i \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root USER=root LOGNAME=root SHELL=/bin/bash LANG=C.UTF-8 "${@:1:nkeep}" \
            /bin/sh -c "cd \"\$0\" && exec \"\$@\"" "$cwd" "${@:nkeep+1}"
    ' bash "$root" "$VISTREL_SRC" "$PWD" ${#keep[@]} "${keep[@]}" "$@"
}

# vistrel_test_in_root NAME PRESET [CTEST ARG...]: builds PRESET inside the
# Debian root NAME into build-NAME/ and runs there the tests that
# scripts/roots/NAME.tests lists. Not being root, says that those tests are
# skipped, and why, and succeeds: debootstrap needs root to make a root, and
# the tests inside switch to other users (nobody), which a user namespace
# mapping only oneself to root cannot give.
vistrel_test_in_root() {
    local name="$1" preset="$2"
    shift 2
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: the tests in the Debian root $name: making and entering a root needs root"
        return 0
    fi
    vistrel_install debootstrap
    "$VISTREL_SRC/scripts/root" "$name" >/dev/null
    local tests
    tests="$(sed 's/#.*//; /^[[:space:]]*$/d' "$VISTREL_SRC/scripts/roots/$name.tests" | paste -sd '|')"
    local dir="build-$name"
    [ "$preset" = default ] || dir="build-$name-$preset"
    (cd "$VISTREL_SRC" &&
        scripts/in-root "$name" cmake --preset "$preset" -B "$dir" >/dev/null &&
        scripts/in-root "$name" cmake --build "$dir" -j "$(nproc)" &&
        scripts/in-root "$name" ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure -R "$tests" "$@")
}
