#!/usr/bin/env bash
# Prints the Debian mirror that the machine's apt sources use for the bookworm suite, in either the
# one-line or the deb822 format. Fails when no source names it.
set -euo pipefail
shopt -s nullglob

one_line() {
  awk '$1 == "deb" {
         i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
         if ($(i + 1) == "bookworm") { print $i; exit }
       }' "$@"
}

deb822() {
  awk 'BEGIN { RS = ""; FS = "\n" }
       {
         uris = ""; suites = ""; types = ""
         for (n = 1; n <= NF; n++) {
           if ($n ~ /^URIs:/) uris = substr($n, 6)
           else if ($n ~ /^Suites:/) suites = " " substr($n, 8) " "
           else if ($n ~ /^Types:/) types = " " substr($n, 7) " "
         }
         if (types ~ / deb / && suites ~ / bookworm /) { split(uris, u, " "); print u[1]; exit }
       }' "$@"
}

mirror=""
lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
existing=()
for f in "${lists[@]}"; do [[ -f $f ]] && existing+=("$f"); done
((${#existing[@]})) && mirror=$(one_line "${existing[@]}")
if [[ -z $mirror ]]; then
  sources=(/etc/apt/sources.list.d/*.sources)
  ((${#sources[@]})) && mirror=$(deb822 "${sources[@]}")
fi
if [[ -z $mirror ]]; then
  echo "no apt source names the bookworm suite; cannot add bookworm-backports" >&2
  exit 1
fi
echo "$mirror"
