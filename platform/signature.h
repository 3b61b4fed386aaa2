// Signature checks: ECDSA over the curve P-256 with SHA-256, against a public key in PEM form.
#pragma once

#include <string_view>

namespace platform {

// True when `signature` is a valid signature of `message` under the P-256 public key
// `publicKeyPem` ("-----BEGIN PUBLIC KEY-----", SubjectPublicKeyInfo). The signature is a
// DER-encoded ECDSA-Sig-Value, as signing tools write it; a back end whose system wants r and s
// side by side converts it. A key of another type or curve, a malformed key or signature, and any
// failure of the system give false.
bool VerifyEcdsaP256Sha256(std::string_view publicKeyPem, std::string_view message,
                           std::string_view signature);

}  // namespace platform
