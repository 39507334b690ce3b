#!/usr/bin/env bash
# Installs what building and running the program need on a Debian 12 machine; with --test, also
# what only the tests need. Idempotent: apt runs only when a package is missing, npm ci only when a
# lock file changed since its last install.
# Usage: install-deps.sh [--test]
set -euo pipefail
cd "$(dirname "$0")/.."

with_tests=false
case "${1:-}" in
  "") ;;
  --test) with_tests=true ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

# apt leaves recommended packages out; the few that something here needs are named.
run_packages=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev libspdlog-dev libfmt-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
)
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
  xvfb xauth xdotool dbus-x11 webkit2gtk-driver chromium
  # localedef's sources, for the decimal-comma locale test.
  locales
)
packages=("${run_packages[@]}")
$with_tests && packages+=("${test_packages[@]}")

# The page's build tools need Node.js 20.19, newer than Debian 12's own 18, so the machine must
# carry it; this is checked before anything is installed in vain.
no_node() { echo "the page's build needs Node.js 20.19 or newer, with npm, on the path: $1" >&2; exit 1; }
node_version=$(node --version 2>/dev/null) || no_node "there is no node"
command -v npm >/dev/null || no_node "there is no npm"
[[ $node_version =~ ^v([0-9]+)\.([0-9]+)\. ]] || no_node "node says it is '$node_version'"
((BASH_REMATCH[1] > 20 || (BASH_REMATCH[1] == 20 && BASH_REMATCH[2] >= 19))) ||
  no_node "this one is $node_version"

installed=$(dpkg-query -W -f='${Package} ${Status}\n' 2>/dev/null |
  awk '$NF == "installed" { print $1 }') || true
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done

# libgit2 1.8 comes from bookworm-backports: 1.5.1 aborts on emptied files under line-ending
# conversion. The suite is added on the mirror that the machine's own sources already use.
libgit2_have=$(dpkg-query -W -f='${Version}' libgit2-dev 2>/dev/null || true)
if [[ -z $libgit2_have ]] || dpkg --compare-versions "$libgit2_have" lt 1.8; then
  missing+=(libgit2-dev/bookworm-backports)
fi

if ((${#missing[@]})); then
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  if [[ " ${missing[*]} " == *" libgit2-dev/bookworm-backports "* ]] &&
    ! grep -rqs -E '(^|[[:space:]])bookworm-backports([[:space:]]|$)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    mirror=$(bash scripts/debian-mirror.sh)
    echo "adding bookworm-backports from $mirror"
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$mirror" | $SUDO tee /etc/apt/sources.list.d/bookworm-backports.sources >/dev/null
  fi
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's npm packages; the end-to-end suites' only with the tests.
npm_dirs=(apps/desktop/ui)
$with_tests && npm_dirs+=(tests/e2e/browser tests/e2e/desktop)
for dir in "${npm_dirs[@]}"; do
  [[ -f $dir/package-lock.json ]] || continue
  stamp=$dir/node_modules/.lock-stamp
  if [[ ! -f $stamp ]] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
