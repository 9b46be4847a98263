# shellcheck shell=bash
# Sourced by the signing tests: make_throwaway_ca makes, in the current folder, a throw-away CA
# (ca.pem, ca.key), a second one that signed nothing (other-ca.pem, other-ca.key), and a
# code-signing certificate issued by the first (maker.pem, maker.key); all P-256, valid 2 days.
make_throwaway_ca() {
  local p256=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes) ca
  for ca in "ca Throw-away CA" "other-ca Other CA"; do
    openssl req -x509 "${p256[@]}" -keyout "${ca%% *}.key" -out "${ca%% *}.pem" -days 2 \
      -subj "/CN=${ca#* }" -addext basicConstraints=critical,CA:TRUE \
      -addext keyUsage=critical,keyCertSign,cRLSign >/dev/null 2>&1
  done
  openssl req "${p256[@]}" -keyout maker.key -out maker.csr -subj "/CN=Korvan Test Maker" >/dev/null 2>&1
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >maker.ext
  openssl x509 -req -in maker.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile maker.ext -out maker.pem >/dev/null 2>&1
}
