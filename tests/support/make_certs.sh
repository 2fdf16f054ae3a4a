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
#   other-client-cert.pem, other-client-key.pem   a client certificate signed by other-ca
#   expired-cert.pem, expired-key.pem  a server certificate (IP:127.0.0.1) signed by ca
#                                      that expired on 2020-02-01
#   revoked-cert.pem, revoked-key.pem  a server certificate (IP:127.0.0.1) signed by ca,
#                                      revoked in crl.pem
#   crl.pem                            ca's list of revoked certificates
#   capath/                            ca.pem under its hash name (ssl-capath)
#   crlpath/                           crl.pem under its hash name (ssl-crlpath)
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
signed other-client "/CN=gridora-other-client" other-ca "extendedKeyUsage=clientAuth"

# The authority's own records, for certificates of a chosen time and a
# list of revoked ones.
mkdir -p newcerts
: >index.txt
echo 1000 >serial
cat >ca.cnf <<'END'
[ca]
default_ca = test_ca
[test_ca]
dir = .
database = index.txt
new_certs_dir = newcerts
certificate = ca.pem
private_key = ca-key.pem
serial = serial
default_md = sha256
policy = any
default_crl_days = 30
unique_subject = no
[any]
commonName = supplied
[server]
basicConstraints = CA:FALSE
subjectAltName = IP:127.0.0.1
extendedKeyUsage = serverAuth
END
by_ca() { # NAME CA-OPTIONS...
  local name=$1; shift
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=127.0.0.1" \
    -keyout "$name-key.pem" -out "$name.csr" 2>/dev/null
  openssl ca -batch -config ca.cnf -extensions server -notext -in "$name.csr" \
    -out "$name-cert.pem" "$@" 2>/dev/null
}
by_ca expired -startdate 20200101000000Z -enddate 20200201000000Z
by_ca revoked -days "$days"
openssl ca -config ca.cnf -revoke revoked-cert.pem 2>/dev/null
openssl ca -config ca.cnf -gencrl -out crl.pem 2>/dev/null
mkdir -p capath crlpath
cp ca.pem capath/ && openssl rehash capath
cp crl.pem crlpath/ && openssl rehash crlpath
rm -rf newcerts index.txt* serial* ca.cnf
chmod 644 ./*.pem
