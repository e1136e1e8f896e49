#!/bin/sh
# Nautilus script: sends the selected files as a Transfer.
# Nautilus lists the selected local paths one per line, so only newlines split them; globbing is
# off, so spaces, quotes and wildcards pass through as they are. A name holding a newline cannot
# be told apart in that list.
set -f
IFS='
'
# shellcheck disable=SC2086 # split on newlines alone, on purpose
set -- ${NAUTILUS_SCRIPT_SELECTED_FILE_PATHS-}
[ "$#" -gt 0 ] || exit 0
exec orvane-fileprovider action send-transfer "$@"
