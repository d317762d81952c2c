#!/usr/bin/env bash
# Installs what the build and the tests need, only when something is missing.
# Quiet when everything is already there.
set -euo pipefail

need_pkgs=(
  build-essential cmake ninja-build pkg-config ccache git lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libgtkmm-3.0-dev libglib2.0-dev libx11-dev libxtst-dev
  libsodium-dev libssl-dev zlib1g-dev libpcre2-dev
  libsecret-1-dev gnome-keyring libgstreamer1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libayatana-appindicator3-dev
  libicu-dev nlohmann-json3-dev libzxing-dev libqrencode-dev
  unicode-data zip unzip
  xvfb xauth dbus dbus-x11 at-spi2-core python3-gi gir1.2-atspi-2.0 python3-pyatspi
  fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-jetbrains-mono fonts-noto-mono woff2
  tor libsecp256k1-dev libwebsockets-dev obfs4proxy
  zbar-tools imagemagick libimage-exiftool-perl ffmpeg libheif-examples libjpeg-turbo-progs webp webp-pixbuf-loader heif-gdk-pixbuf
  libopus-dev libogg-dev libopusenc-dev libopusfile-dev opus-tools sox espeak-ng gstreamer1.0-plugins-base-apps
  gstreamer1.0-tools gstreamer1.0-plugins-ugly
)
backports_pkgs=(libsqlcipher-dev)

missing() {
  local p out=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || out+=("$p")
  done
  echo "${out[@]:-}"
}

sqlcipher_ok() {
  local v
  v=$(dpkg-query -W -f='${Version}' libsqlcipher-dev 2>/dev/null || true)
  [ -n "$v" ] && dpkg --compare-versions "$v" ge 4
}

sudo_() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# The mirror this machine already uses for Debian's main suite.
debian_mirror() {
  local m=""
  if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
    m=$(awk '/^URIs:/{u=$2} /^Suites:/{ if ($0 ~ /bookworm( |$)/ && u !~ /security/) {print u; exit} }' /etc/apt/sources.list.d/*.sources)
  fi
  if [ -z "$m" ] && [ -f /etc/apt/sources.list ]; then
    m=$(awk '$1=="deb" && $3=="bookworm" {print $2; exit}' /etc/apt/sources.list)
  fi
  echo "$m"
}

add_backports() {
  if grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then return; fi
  local mirror; mirror=$(debian_mirror)
  if [ -z "$mirror" ]; then
    echo "setup: no Debian mirror is configured on this machine; cannot add bookworm-backports" >&2
    exit 1
  fi
  printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$mirror" |
    sudo_ tee /etc/apt/sources.list.d/velmo-backports.sources >/dev/null
}

todo=$(missing "${need_pkgs[@]}")
if [ -n "$todo" ] || ! sqlcipher_ok; then
  echo "setup: installing: ${todo} $(sqlcipher_ok || echo libsqlcipher-dev/backports)"
  add_backports
  export DEBIAN_FRONTEND=noninteractive
  sudo_ apt-get update -qq >/dev/null
  if [ -n "$todo" ]; then
    # shellcheck disable=SC2086
    sudo_ apt-get install -y -qq --no-install-recommends $todo >/dev/null
  fi
  if ! sqlcipher_ok; then
    sudo_ apt-get install -y -qq --no-install-recommends -t bookworm-backports "${backports_pkgs[@]}" >/dev/null
  fi
fi

# The end-to-end tests' Nostr relay and event checker (npm packages), kept
# outside the repository. better-sqlite3 is built from source against the
# installed Node headers.
node_dir=/opt/velmo-node
node_pkgs=(@nostr-relay/core@0.0.40 @nostr-relay/event-repository-sqlite@0.0.40 ws@8 nostr-tools@2)
if ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  sudo_ apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
if [ ! -f "$node_dir/node_modules/better-sqlite3/build/Release/better_sqlite3.node" ] ||
   [ ! -d "$node_dir/node_modules/nostr-tools" ]; then
  echo "setup: installing the test relay into $node_dir"
  sudo_ mkdir -p "$node_dir"
  nodedir=/usr
  [ -f /usr/include/node/node.h ] || nodedir=/usr/include/nodejs/..
  (cd "$node_dir" && sudo_ env npm_config_nodedir="$nodedir" npm install --no-audit --no-fund --silent \
     "${node_pkgs[@]}" >/dev/null &&
   sudo_ env npm_config_nodedir="$nodedir" npm rebuild better-sqlite3 --silent >/dev/null)
fi

# The two type-scale families Debian does not package (Instrument Sans,
# Fraunces) come as font files from the npm registry's fontsource packages,
# into the user's font folder (outside the repository), unpacked from WOFF2 to
# plain font files (the text shaper reads only those). Fetched only when
# missing; the toolkit falls back to the Noto faces without them.
font_dir="$HOME/.local/share/fonts/velmo"
fetch_fonts() {
  local pkg=$1 tmp f
  if compgen -G "$font_dir/$pkg-latin-*.ttf" >/dev/null; then return; fi
  command -v npm >/dev/null 2>&1 || { echo "setup: npm is missing; no $pkg font" >&2; return; }
  tmp=$(mktemp -d)
  if (cd "$tmp" && npm pack --silent "@fontsource/$pkg@5" >/dev/null 2>&1) && tar -xzf "$tmp"/*.tgz -C "$tmp"; then
    mkdir -p "$font_dir"
    for f in "$tmp"/package/files/"$pkg"-{latin,latin-ext,vietnamese}-[3-7]00-{normal,italic}.woff2; do
      [ -f "$f" ] || continue
      woff2_decompress "$f" >/dev/null 2>&1 && mv "${f%.woff2}.ttf" "$font_dir"/
    done
    fc-cache -f "$font_dir" >/dev/null 2>&1 || true
    echo "setup: installed the $pkg font into $font_dir"
  else
    echo "setup: could not fetch the $pkg font" >&2
  fi
  rm -rf "$tmp"
}
fetch_fonts instrument-sans
fetch_fonts fraunces
