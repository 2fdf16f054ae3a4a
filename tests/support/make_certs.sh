#!/usr/bin/env bash
# Makes the certificates of the TLS tests in DIR with openssl:
#   ca.pem, ca-key.pem                 the test's certificate authority
#   server-cert.pem, server-key.pem    the server, subjectAltName IP:127.0.0.1, signed by ca
#   other-ca.pem, other-ca-key.pem     a second, unrelated authority
#   otherhost-cert.pem, otherhost-key.pem   a server certificate for the host name
#                                      db.invalid (no IP), signed by ca
#   cnonly-cert.pem, cnonly-key.pem    a server certificate with the common name
#                                      127.0.0.1 and no subjectAltName, signed by ca
#   client-cert.pem, client-key.pem    a client certificate signed by ca
# Usage: make_certs.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
days=30
conf=$(mktemp openssl.XXXXXX.cnf)
trap 'rm -f "$conf" *.csr *.srl' EXIT

authority() { # NAME SUBJECT
  openssl req -x509 -newkey rsa:2048 -nodes -days "$days" -sha256 \
    -subj "$2" -keyout "$1-key.pem" -out "$1.pem" 2>/dev/null
}
# signed NAME SUBJECT CA EXTENSIONS
signed() {
  printf '[ext]\nbasicConstraints=CA:FALSE\n%s\n' "$4" >"$conf"
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "$2" \
    -keyout "$1-key.pem" -out "$1.csr" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3-key.pem" -CAcreateserial \
    -days "$days" -sha256 -extfile "$conf" -extensions ext -out "$1-cert.pem" 2>/dev/null
}

authority ca "/CN=Gridora test CA"
authority other-ca "/CN=Gridora unrelated CA"
signed server "/CN=127.0.0.1" ca "subjectAltName=IP:127.0.0.1
extendedKeyUsage=serverAuth"
signed otherhost "/CN=db.invalid" ca "subjectAltName=DNS:db.invalid
extendedKeyUsage=serverAuth"
signed cnonly "/CN=127.0.0.1" ca "extendedKeyUsage=serverAuth"
signed client "/CN=gridora-client" ca "extendedKeyUsage=clientAuth"
chmod 644 ./*.pem
