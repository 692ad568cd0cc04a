# Shared by the scripts: install what is missing, build, run the audio server.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

packages="cmake g++ make pkg-config libvlc-dev vlc-plugin-base libpugixml-dev
  liburiparser-dev libgtest-dev pulseaudio pulseaudio-utils python3"

# Installs the Debian packages of $packages (and any given) not yet installed.
install_missing() {
  missing=""
  for p in $packages "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "Installing:$missing"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
}

# build DIR [cmake options...]: configures and builds into $top/DIR.
build() {
  build_dir="$top/$1"
  shift
  cmake -S "$top" -B "$build_dir" "$@" >/dev/null
  cmake --build "$build_dir" -j "$(nproc)"
}
