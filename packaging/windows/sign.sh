#!/bin/sh
# Signs one Windows program in place with an Authenticode signature (SHA-256):
#
#   sign.sh CERTIFICATE KEY DESCRIPTION FILE
#
# CERTIFICATE and KEY are PEM (or DER) files. A key with a pass phrase reads it from the
# environment variable LUMIVAR_SIGNING_PASSWORD; LUMIVAR_SIGNING_TIMESTAMP_URL, when set, names
# an RFC 3161 time-stamp server.
set -eu
certificate=$1 key=$2 description=$3 file=$4
signed=$(mktemp "$file.signed.XXXXXX")
secret=""
trap 'rm -f "$signed" ${secret:+"$secret"}' EXIT
set -- sign -certs "$certificate" -key "$key" -h sha256 -n "$description"
if [ -n "${LUMIVAR_SIGNING_PASSWORD:-}" ]; then
  # Through a private file, never on a command line that other users can read.
  secret=$(mktemp)
  chmod 600 "$secret"
  printf '%s' "$LUMIVAR_SIGNING_PASSWORD" >"$secret"
  set -- "$@" -readpass "$secret"
fi
if [ -n "${LUMIVAR_SIGNING_TIMESTAMP_URL:-}" ]; then
  set -- "$@" -ts "$LUMIVAR_SIGNING_TIMESTAMP_URL"
fi
rm -f "$signed"
osslsigncode "$@" -in "$file" -out "$signed" >/dev/null
mv -f "$signed" "$file"
