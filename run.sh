#!/usr/bin/env bash
# Builds, then starts the setup wizard on a generated demo CD (d:) installing into a scratch c:.
# Options: --small (a CD of a few files), --full (the game's full size). See scripts/demo.
exec "$(dirname "$0")/scripts/demo" "$@"
