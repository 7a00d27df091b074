#!/usr/bin/env bash
# Installs the browser tests' driver (puppeteer-core from npm, no browser) into DIR once:
# install_driver.sh DIR PACKAGE_JSON
set -euo pipefail
dir=$1
package=$2
mkdir -p "$dir"
if cmp -s "$package" "$dir/package.json" && [ -f "$dir/node_modules/puppeteer-core/package.json" ]; then exit 0; fi
cp "$package" "$dir/package.json"
cd "$dir"
npm install --no-audit --no-fund --no-package-lock --loglevel=error
