# cmake -D PEM=public.pem -D OUT=key.cpp -P embed_release_key.cmake
#
# Writes the definition of update::ReleasePublicKey() holding the PEM public key, so that the
# key is part of the program and nothing read at run time can replace it.
foreach(var PEM OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_release_key.cmake: ${var} is not set")
  endif()
endforeach()
file(READ ${PEM} key)
if(NOT key MATCHES "-----BEGIN PUBLIC KEY-----" OR key MATCHES "PRIVATE")
  message(FATAL_ERROR "${PEM} is not a PEM public key")
endif()
set(text "// Generated from ${PEM}; do not edit.\n#include \"update/release_signature.h\"\n\n")
string(APPEND text "namespace update {\n\nstd::string_view ReleasePublicKey() {\n")
string(APPEND text "  static constexpr char kKey[] = R\"pem(${key})pem\";\n")
string(APPEND text "  return {kKey, sizeof kKey - 1};\n}\n\n}  // namespace update\n")
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
