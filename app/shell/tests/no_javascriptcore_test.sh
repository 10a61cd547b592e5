#!/usr/bin/env bash
# The program calls no function of JavaScriptCore: the page's calls and their answers travel as
# requests of the page's own scheme and events as GVariants, so the program never holds a value of
# a script context, which WebKit may let go at any time after some idle seconds.
# usage: no_javascriptcore_test.sh PROGRAM
set -euo pipefail
program="$1"
used="$(nm -D --undefined-only "$program" | awk '{ print $NF }' | grep -E '^(jsc_|JS[A-Z])' || true)"
if [[ -n "$used" ]]; then
  echo "the program calls JavaScriptCore:" >&2
  echo "$used" >&2
  exit 1
fi
echo "the program calls no JavaScriptCore function"
