#!/usr/bin/env bash
# Makes the certificates of the fetch tests: a test CA, a server certificate for "fetch.test"
# signed by it, and a self-signed certificate for the same name that nothing trusts.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Tessellarium Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=fetch.test" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:fetch.test\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
  -extfile server.ext -out server.pem 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=fetch.test" \
  -addext "subjectAltName=DNS:fetch.test" -keyout self-signed.key -out self-signed.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
