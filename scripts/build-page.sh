#!/usr/bin/env bash
# Builds the page into apps/desktop/ui/dist, which the C++ build compiles into the program.
#
# The C++ build re-packs the asset table and relinks every program that holds it whenever a file
# in dist is newer, so dist changes only when the page does: nothing runs while the page's sources
# and packages are as they were at the last build, and a build that runs replaces only the files
# whose content changed.
set -euo pipefail
cd "$(dirname "$0")/../apps/desktop/ui"
[[ -f package.json ]] || exit 0

# Everything the build reads but node_modules itself, which is stood for by its install stamp.
inputs_hash() {
  {
    find . -path ./node_modules -prune -o -path ./dist -prune -o -type f -print0 | sort -z |
      xargs -0 sha256sum
    sha256sum node_modules/.lock-stamp 2>/dev/null || true
  } | sha256sum | cut -d' ' -f1
}
dist_hash() {
  if [[ -d dist ]]; then (cd dist && find . -type f -print0 | sort -z | xargs -0 -r sha256sum); fi |
    sha256sum | cut -d' ' -f1
}

stamp=node_modules/.page-build-stamp
want="$(inputs_hash) $(dist_hash)"
if [[ -f dist/index.html && -f $stamp && "$(cat "$stamp")" == "$want" ]]; then
  exit 0
fi

staging=node_modules/.page-build
rm -rf "$staging"
npm run build --silent -- --outDir "$staging" --emptyOutDir

mkdir -p dist
(cd "$staging" && find . -type f -print0) | while IFS= read -r -d '' file; do
  if ! cmp -s "$staging/$file" "dist/$file"; then
    mkdir -p "dist/$(dirname "$file")"
    cp "$staging/$file" "dist/$file"
  fi
done
(cd dist && find . -type f -print0) | while IFS= read -r -d '' file; do
  [[ -e $staging/$file ]] || rm -f "dist/$file"
done
find dist -mindepth 1 -type d -empty -delete
rm -rf "$staging"
echo "$(inputs_hash) $(dist_hash)" >"$stamp"
