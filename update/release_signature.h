// The signature of a published release: the maintainers sign the package archive together with
// the version the release page announces, and UpDate checks the signature with the public key
// compiled into it before anything of the archive is staged.
//
// Algorithm: ECDSA over the curve P-256 with SHA-256, the same on every platform.
//
// Signed message (bytes, no terminator):
//   "Velmora release 1\n" + SHA-256 of the archive file as 64 lower-case hexadecimal digits +
//   "\n" + the version text exactly as it stands between "版本前" and "版本后" (GBK bytes, nothing
//   trimmed).
// So a signature binds one archive to one version: the same archive announced as another
// version, or another archive announced as this version, fails.
//
// Release page: between "签名前" and "签名后" stands the DER-encoded ECDSA-Sig-Value as
// hexadecimal digits (either case). ASCII spaces, tabs and line breaks among the digits are
// ignored, since page editors wrap long words; anything else makes the signature malformed.
#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

namespace update {

using common::Text;

// The PEM public key the program was built with ("-----BEGIN PUBLIC KEY-----"). Defined by the
// key library the program links (CMake option VELMORA_RELEASE_PUBLIC_KEY); there is no way to
// change it at run time.
std::string_view ReleasePublicKey();

// The signature value of a release page: "签名前" … "签名后" (TextBetween, default options).
Text ReleaseSignatureValue(std::string_view page);

// The message signed for an archive whose SHA-256 is `archiveSha256Hex` (64 hexadecimal digits,
// written in lower case whatever case is given) and the version text.
std::string ReleaseSignedMessage(std::string_view archiveSha256Hex, std::string_view version);

// The page text of a DER signature: lower-case hexadecimal digits.
std::string SignatureText(std::string_view derSignature);
// The DER bytes of a page text; empty when the text is empty or malformed (an odd number of
// digits, or a character that is neither a hexadecimal digit nor ASCII white space).
std::string SignatureBytes(std::string_view text);

enum class SignatureCheck {
  Valid,
  Missing,     // the page carries no signature value
  Malformed,   // the value is not hexadecimal digits
  Unreadable,  // the archive file cannot be read
  Wrong,       // not a signature of this archive and version under the key
};

// Checks the archive file against the signature text of the release page and the version text
// of the same page, under the PEM public key.
SignatureCheck CheckReleaseSignature(std::string_view publicKeyPem,
                                     const std::string& archiveNativePath, std::string_view version,
                                     std::string_view signatureText);

}  // namespace update
