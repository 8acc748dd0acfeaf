#!/usr/bin/env bash
# Own storage beyond the unit tests (which 20-native-unit runs): the native URL parser and signer
# checked again against the Node implementations they were compared with.
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=${1:-${TESSELLARIUM_NATIVE_TREE:-build/test}}
peers=tools/own-storage-peers

# The committed URL table must still be what Node's URL says.
work=$(mktemp -d)
node "$peers/url-table.mjs" > "$work/url_table.json"
if ! cmp -s "$work/url_table.json" src/own_storage/testdata/url_table.json; then
  echo "Node's URL no longer agrees with src/own_storage/testdata/url_table.json:" >&2
  diff "$work/url_table.json" src/own_storage/testdata/url_table.json | head -40 >&2
  exit 1
fi
echo "url table: Node agrees"

# The signing table: aws4 and @aws-sdk/signature-v4 must still give the committed signatures.
node "$peers/sigv4-table.mjs" > "$work/sigv4_table.json"
if ! cmp -s "$work/sigv4_table.json" src/own_storage/testdata/sigv4_table.json; then
  echo "the Node signers no longer agree with src/own_storage/testdata/sigv4_table.json" >&2
  exit 1
fi
echo "signing table: aws4 and @aws-sdk/signature-v4 agree"
"$tree/src/own_storage/own_storage_address_test"
"$tree/src/own_storage/own_storage_requests_test"

# Real servers on loopback over TLS with the test CA: S3 (s3rver behind our SigV4-checking front)
# and WebDAV (a throw-away Apache httpd with mod_dav and Basic sign-in).
certificates="$tree/src/clip_fetch/test-certificates"
cmake --build "$tree" --target own_storage_server_test clip_fetch_test_certificates >/dev/null
servers=$(mktemp -d)
chmod 755 "$servers"
pids=()
stop_servers() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$servers" "$work"
}
trap stop_servers EXIT

s3_secret=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
(cd "$peers" && exec node --openssl-legacy-provider s3-front.mjs "$OLDPWD/$certificates/server.pem" \
  "$OLDPWD/$certificates/server.key" "$servers/s3" GKTESTKEY "$s3_secret" notes) > "$servers/s3.out" 2>&1 &
pids+=($!)

dav_password="pass word $(head -c 6 /dev/urandom | base64 | tr -d '/+=')"
mkdir -p "$servers/dav/root/dav" "$servers/dav/tls"
cp "$certificates/server.pem" "$certificates/server.key" "$servers/dav/tls/"
htpasswd -bc "$servers/dav/users" davuser "$dav_password" >/dev/null 2>&1
# A folder of many accounts for the restore listing, with a few entries that are not accounts.
python3 -c 'import os; print("\n".join(sorted(os.urandom(32).hex() for _ in range(1100))))' \
  > "$servers/dav-accounts"
mkdir -p "$servers/dav/root/restore"
(cd "$servers/dav/root/restore" && xargs mkdir < "$servers/dav-accounts" &&
  mkdir "$(head -1 "$servers/dav-accounts" | tr a-f A-F)" "$(head -c 63 "$servers/dav-accounts")" &&
  echo x > notes.txt && echo x > "$(tail -1 "$servers/dav-accounts")/settings")
chown -R www-data:www-data "$servers/dav/root"
dav_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$servers/dav/httpd.conf" <<CONF
ServerRoot /usr/lib/apache2
ServerName fetch.test
PidFile $servers/dav/httpd.pid
Listen 127.0.0.1:$dav_port
LoadModule mpm_event_module modules/mod_mpm_event.so
LoadModule authz_core_module modules/mod_authz_core.so
LoadModule authn_core_module modules/mod_authn_core.so
LoadModule authn_file_module modules/mod_authn_file.so
LoadModule authz_user_module modules/mod_authz_user.so
LoadModule auth_basic_module modules/mod_auth_basic.so
LoadModule dav_module modules/mod_dav.so
LoadModule dav_fs_module modules/mod_dav_fs.so
LoadModule socache_shmcb_module modules/mod_socache_shmcb.so
LoadModule ssl_module modules/mod_ssl.so
User www-data
Group www-data
ErrorLog $servers/dav/error.log
LogLevel warn
DavLockDB $servers/dav/root/DavLock
SSLEngine on
SSLCertificateFile $servers/dav/tls/server.pem
SSLCertificateKeyFile $servers/dav/tls/server.key
DocumentRoot $servers/dav/root
<Directory $servers/dav/root>
  Dav On
  FileETag Digest
  AuthType Basic
  AuthName "own storage"
  AuthUserFile $servers/dav/users
  Require valid-user
</Directory>
CONF
apache2 -f "$servers/dav/httpd.conf" -DFOREGROUND > "$servers/dav/out" 2>&1 &
pids+=($!)

for _ in $(seq 1 300); do
  grep -q '^ready' "$servers/s3.out" 2>/dev/null && break
  sleep 0.1
done
s3_port=$(sed -n 's/^ready //p' "$servers/s3.out")
if [ -z "$s3_port" ]; then
  echo "the S3 server did not start:" >&2; cat "$servers/s3.out" >&2; exit 1
fi
# A bucket of more accounts than one listing page holds, and 1,000 blobs of the test's account.
fill=(node s3-fill.mjs "$PWD/$certificates/ca.pem" "$s3_port" GKTESTKEY "$s3_secret" "$servers/s3")
(cd "$peers" && "${fill[@]}" accounts restore 2100) > "$servers/s3-accounts"
(cd "$peers" && "${fill[@]}" blobs notes "3c$(printf 'd%.0s' $(seq 62))" 1000)
for _ in $(seq 1 300); do
  (exec 3<>"/dev/tcp/127.0.0.1/$dav_port") 2>/dev/null && break
  sleep 0.1
done
OWN_STORAGE_S3_PORT=$s3_port OWN_STORAGE_S3_KEY_ID=GKTESTKEY OWN_STORAGE_S3_SECRET=$s3_secret \
OWN_STORAGE_DAV_PORT=$dav_port OWN_STORAGE_DAV_USER=davuser OWN_STORAGE_DAV_PASSWORD=$dav_password \
OWN_STORAGE_S3_RESTORE_ACCOUNTS=$servers/s3-accounts OWN_STORAGE_DAV_RESTORE_ACCOUNTS=$servers/dav-accounts \
  "$tree/src/own_storage/own_storage_server_test" || { cat "$servers/dav/error.log" >&2 || true; exit 1; }

# The secret prompt on an X display of its own, typed into with xdotool.
xvfb-run -a "$tree/src/own_storage/own_storage_prompt_display_test"
