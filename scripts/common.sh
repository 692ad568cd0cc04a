# Shared by the scripts: install what is missing, build, run the audio server.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

# What the build needs is debian/control's Build-Depends, and what the
# tests need is there too, marked <!nocheck>: apt installs them from there
# (with NOCHECK=1 the build's own alone). Beside it: dpkg-dev, which reads
# that file and the version; the compiler; and what the players need to run
# (libvlc-bin brings vlc-cache-gen, whose trigger writes libVLC's plugin
# cache: without it every start loads and unloads all plugins, 4x slower),
# with the sound server and python3 the demo uses.
packages="dpkg-dev g++ make libvlc-bin vlc-plugin-base pulseaudio pulseaudio-utils python3"
profiles=""
[ "${NOCHECK:-0}" = 1 ] && profiles="-Pnocheck"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

apt_updated=no
apt_get() {
  if [ "$apt_updated" = no ]; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    apt_updated=yes
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -y -q --no-install-recommends "$@"
}

# Installs the Debian packages of $packages (and any given) not yet
# installed, then the build dependencies debian/control names: the tests'
# too, unless NOCHECK=1.
install_missing() {
  missing=""
  for p in $packages "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "Installing:$missing"
    # shellcheck disable=SC2086
    apt_get install $missing
  fi
  # shellcheck disable=SC2086
  if ! dpkg-checkbuilddeps $profiles "$top/debian/control" >/dev/null 2>&1; then
    echo "Installing the build dependencies of debian/control"
    # shellcheck disable=SC2086
    apt_get build-dep $profiles "$top"
  fi
  ensure_plugin_cache
}

# libVLC's plugin folder: vlc/plugins beside libvlc itself.
plugin_dir() {
  echo "$(pkg-config --variable=libdir libvlc)/vlc/plugins"
}

# libvlc-bin installed before vlc-plugin-base, or a cache removed by hand,
# leaves no plugins.dat: write it again.
ensure_plugin_cache() {
  dir=$(plugin_dir)
  [ -f "$dir/plugins.dat" ] && return 0
  generator=$(dpkg -L libvlc-bin 2>/dev/null | grep '/vlc-cache-gen$' | head -n 1)
  if [ -z "$generator" ]; then
    echo "libVLC's plugin cache is missing and vlc-cache-gen was not found" >&2
    return 1
  fi
  echo "Writing libVLC's plugin cache in $dir"
  as_root "$generator" "$dir"
}

# build DIR [cmake options...]: configures and builds into $top/DIR, with
# JOBS jobs (all cores by default).
build() {
  build_dir="$top/$1"
  shift
  cmake -S "$top" -B "$build_dir" "$@" >/dev/null
  cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"
}
