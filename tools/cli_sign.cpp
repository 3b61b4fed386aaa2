// velmora-cli sign --key PRIVATE.pem ARCHIVE VERSION: the release page's signature text of an
// update archive (what stands between "签名前" and "签名后"), made with the maintainers' key.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/hash.h"
#include "platform/signature.h"
#include "tools/commands.h"
#include "update/release_signature.h"

#ifndef _WIN32
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#endif

namespace cli {

namespace {

// Non-ASCII markers, so it is converted to GBK before printing.
const char kSignUsage[] =
    "usage: velmora-cli sign --key PRIVATE.pem ARCHIVE VERSION\n"
    "       velmora-cli sign --key PRIVATE.pem --version-file FILE ARCHIVE\n"
    "Prints the signature of the update ARCHIVE for the release page: the text that goes\n"
    "between the markers 签名前 and 签名后. VERSION is the version text exactly as it stands\n"
    "between 版本前 and 版本后 (given in UTF-8; signed as GBK, nothing trimmed); --version-file\n"
    "takes it from a version file instead (its bytes up to the first zero byte).\n"
    "The key is an ECDSA P-256 private key in PEM form, for instance made with\n"
    "  openssl ecparam -name prime256v1 -genkey -noout -out release-private.pem\n";

#ifndef _WIN32
// The DER signature of the message under the PEM private key; empty on any failure, with `why`.
std::string SignMessage(const std::string& keyPath, const std::string& message, std::string& why,
                        std::string& publicPem) {
  std::ifstream in(keyPath, std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing file fails here. An empty but readable file falls through and fails at the PEM
  // parse.
  if (!in && pem.empty()) {
    why = "cannot read the key file";
    return {};
  }
  // The BIO only wraps the PEM text for parsing; it is freed at once, since the parsed key is
  // kept.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (key == nullptr) {
    why = "not a PEM private key";
    return {};
  }
  std::string der;
  char group[64] = {};
  std::size_t groupLength = 0;
  // Only an EC key whose group is named "prime256v1" or "P-256" is accepted; any other key sets
  // `why`, and no signing is tried.
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC ||
      EVP_PKEY_get_group_name(key, group, sizeof group, &groupLength) != 1 ||
      (std::string(group) != "prime256v1" && std::string(group) != "P-256")) {
    why = "the key is not an ECDSA P-256 key";
  } else if (EVP_MD_CTX* context = EVP_MD_CTX_new()) {
    std::size_t length = 0;
    // The first EVP_DigestSign call, with no buffer, gives the largest signature length. The
    // second call writes the signature and sets `length` to the real DER size, which can be
    // smaller, hence the second resize.
    if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestSign(context, nullptr, &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1) {
      der.resize(length);
      if (EVP_DigestSign(context, reinterpret_cast<unsigned char*>(der.data()), &length,
                         reinterpret_cast<const unsigned char*>(message.data()),
                         message.size()) == 1) {
        der.resize(length);
      } else {
        // An empty result is what marks failure to the caller.
        der.clear();
      }
    }
    EVP_MD_CTX_free(context);
    if (der.empty()) why = "signing failed";
  }
  // The public half is written out so the caller can check the signature against the very key that
  // made it.
  if (!der.empty()) {
    BIO* out = BIO_new(BIO_s_mem());
    if (out != nullptr && PEM_write_bio_PUBKEY(out, key) == 1) {
      char* data = nullptr;
      const long size = BIO_get_mem_data(out, &data);
      // The data points into the BIO's memory and is copied before BIO_free.
      if (size > 0) publicPem.assign(data, static_cast<std::size_t>(size));
    }
    BIO_free(out);
  }
  EVP_PKEY_free(key);
  return der;
}
#endif

}  // namespace

int RunSignCommand(const std::vector<std::string>& args, const Options& options) {
  std::string keyPath;
  std::string versionFile;
  bool versionFromFile = false;
  std::vector<std::string> operands;
  // "--help" answers only once it is reached: an unknown option earlier in the list ends with exit
  // 2 first.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      WriteOut(common::Utf8ToGbkText(kSignUsage), options);
      return 0;
    }
    // A flag that takes a value consumes the next word. With args {"--key"} there is no next word,
    // so "--key" falls through to the unknown-option branch and exits 2. A repeated flag keeps its
    // last value.
    if ((arg == "--key" || arg == "--version-file") && i + 1 < args.size()) {
      (arg == "--key" ? keyPath : versionFile) = args[++i];
      versionFromFile = versionFromFile || arg == "--version-file";
    } else if (arg == "--gbk") {
      // already in the options
    } else if (arg.size() > 1 && arg[0] == '-') {
      WriteErr("velmora-cli sign: unknown option " + common::Utf8ToGbkText(arg) + "\n", options);
      WriteErr(common::Utf8ToGbkText(kSignUsage), options);
      return 2;
    } else {
      operands.push_back(arg);
    }
  }
  // With --version-file the only operand is the archive; otherwise it is the archive and then the
  // version.
  if (keyPath.empty() || operands.size() != (versionFromFile ? 1u : 2u)) {
    WriteErr(common::Utf8ToGbkText(kSignUsage), options);
    return 2;
  }
#ifdef _WIN32
  (void)versionFile;
  // The arguments are still checked above, so wrong usage gives 2 here too before this exit 1.
  WriteErr("velmora-cli sign: signing is not available in this build; sign on Linux\n", options);
  return 1;
#else
  std::string version;
  if (versionFromFile) {
    std::ifstream in(versionFile, std::ios::binary);
    if (!in) {
      WriteErr("velmora-cli sign: cannot read the version file\n", options);
      return 1;
    }
    version.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // find returns npos when there is no zero byte, and substr(0, npos) keeps the whole file.
    version = version.substr(0, version.find('\0'));
  } else {
    // Converted from UTF-8 to GBK as it stands, with nothing trimmed, so it must match the page
    // text byte for byte.
    version = common::Utf8ToGbkText(operands[1]);
  }
  const std::string digest =
      platform::FileHashHex(platform::HashKind::Sha256, std::filesystem::path(operands[0]));
  // A SHA-256 digest in hex is 32 bytes times 2 = 64 characters; any other length is taken as an
  // unreadable archive.
  if (digest.size() != 64) {
    WriteErr("velmora-cli sign: cannot read the archive\n", options);
    return 1;
  }
  const std::string message = update::ReleaseSignedMessage(digest, version);
  std::string why;
  std::string publicPem;
  const std::string der = SignMessage(keyPath, message, why, publicPem);
  if (der.empty()) {
    WriteErr("velmora-cli sign: " + why + "\n", options);
    return 1;
  }
  // The signature is checked the way UpDate checks it before it is handed out.
  if (!platform::VerifyEcdsaP256Sha256(publicPem, message, der)) {
    WriteErr("velmora-cli sign: the signature does not verify\n", options);
    return 1;
  }
  WriteOut(update::SignatureText(der) + "\n", options);
  return 0;
#endif
}

}  // namespace cli
