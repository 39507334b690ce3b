#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine. Idempotent: apt only runs
# when a package is missing, npm ci only when the lock file changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev libspdlog-dev libfmt-dev libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
  nodejs npm xvfb xauth chromium dbus-x11 xdotool locales
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The machine may carry its own Node.js; only fall back to Debian's when none is on the path.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# libgit2 1.8 comes from bookworm-backports: 1.5.1 aborts on emptied files under line-ending
# conversion. The suite is added on the mirror that the machine's own sources already use.
libgit2_wanted=1.8
libgit2_have=$(dpkg-query -W -f='${Version}' libgit2-dev 2>/dev/null || true)
if [[ -z $libgit2_have ]] || dpkg --compare-versions "$libgit2_have" lt "$libgit2_wanted"; then
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  if ! grep -rqs -E '(^|[[:space:]])bookworm-backports([[:space:]]|$)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    mirror=$(bash scripts/debian-mirror.sh)
    echo "adding bookworm-backports from $mirror"
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$mirror" | $SUDO tee /etc/apt/sources.list.d/bookworm-backports.sources >/dev/null
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq -t bookworm-backports libgit2-dev
fi

# npm packages of the page and the end-to-end suites.
for dir in apps/desktop/ui tests/e2e/browser tests/e2e/desktop; do
  [[ -f $dir/package-lock.json ]] || continue
  stamp=$dir/node_modules/.lock-stamp
  if [[ ! -f $stamp ]] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
