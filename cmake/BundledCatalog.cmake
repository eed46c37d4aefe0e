# Settings of the build that reach the engine, and the signed catalogue that
# ships beside the executable ("rules.json" + "rules.json.sig" in bin/).
#
# Without the maker's key the build makes a throwaway development key pair in
# this build folder (catalog-dev-key/private.pem, never committed) and signs
# catalog/rules.json with it, so every build starts. The tests sign with it too.

set(DRAVIK_CATALOG_PUBLIC_KEY "" CACHE STRING
    "Base64 Ed25519 public key that verifies catalogues; empty for a development key of this build folder")
set(DRAVIK_CATALOG_SIGNATURE "" CACHE FILEPATH
    "Maker-made Base64 signature of catalog/rules.json; needed with DRAVIK_CATALOG_PUBLIC_KEY")
set(DRAVIK_CATALOG_SERVER "https://127.0.0.1:8443" CACHE STRING
    "Catalogue server; updates come from <server>/rules/catalog.json")
set(DRAVIK_SUGGEST_URL "https://127.0.0.1:8443/api/app-suggestions" CACHE STRING
    "Endpoint that receives app-folder suggestions")

set(catalog_source ${CMAKE_SOURCE_DIR}/catalog/rules.json)
set(bundled_rules ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/rules.json)
set(bundled_signature ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/rules.json.sig)
# The tests write the update URL out from the setting itself, not from the engine.
string(REGEX REPLACE "/+$" "" catalog_server_for_tests "${DRAVIK_CATALOG_SERVER}")
set(DRAVIK_TEST_DEFINITIONS "DRAVIK_TEST_CATALOG_SERVER=\"${catalog_server_for_tests}\"")

if(DRAVIK_CATALOG_PUBLIC_KEY)
  if(NOT DRAVIK_CATALOG_SIGNATURE)
    message(FATAL_ERROR "DRAVIK_CATALOG_PUBLIC_KEY needs DRAVIK_CATALOG_SIGNATURE, "
                        "the maker's signature of catalog/rules.json")
  endif()
  set(catalog_key "${DRAVIK_CATALOG_PUBLIC_KEY}")
  add_custom_command(
    OUTPUT ${bundled_signature}
    COMMAND ${CMAKE_COMMAND} -E copy ${DRAVIK_CATALOG_SIGNATURE} ${bundled_signature}
    DEPENDS ${DRAVIK_CATALOG_SIGNATURE}
    COMMENT "Placing the maker's catalogue signature"
    VERBATIM)
else()
  if(DRAVIK_CATALOG_SIGNATURE)
    message(FATAL_ERROR "DRAVIK_CATALOG_SIGNATURE needs DRAVIK_CATALOG_PUBLIC_KEY")
  endif()
  set(dev_key_dir ${CMAKE_BINARY_DIR}/catalog-dev-key)
  set(dev_key ${dev_key_dir}/private.pem)
  set(dev_public ${dev_key_dir}/public.txt)
  find_program(DRAVIK_OPENSSL openssl)
  if(NOT EXISTS ${dev_key} OR NOT EXISTS ${dev_public})
    # The key must exist before the engine compiles, so it is made now, with
    # OpenSSL; its PKCS #8 PEM form is the one dravik-catalog reads.
    if(NOT DRAVIK_OPENSSL)
      message(FATAL_ERROR "openssl is needed to make the development catalogue key; "
                          "or set DRAVIK_CATALOG_PUBLIC_KEY and DRAVIK_CATALOG_SIGNATURE")
    endif()
    file(MAKE_DIRECTORY ${dev_key_dir})
    if(NOT EXISTS ${dev_key})
      execute_process(COMMAND ${DRAVIK_OPENSSL} genpkey -algorithm ED25519 -out ${dev_key}
                      RESULT_VARIABLE status ERROR_VARIABLE error)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "making the development catalogue key failed: ${error}")
      endif()
      file(CHMOD ${dev_key} PERMISSIONS OWNER_READ OWNER_WRITE)
    endif()
    execute_process(COMMAND ${DRAVIK_OPENSSL} pkey -in ${dev_key} -pubout
                    OUTPUT_VARIABLE public_pem RESULT_VARIABLE status ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "reading the development catalogue key failed: ${error}")
    endif()
    # SubjectPublicKeyInfo of Ed25519 is a 12-byte header and the 32-byte key;
    # 12 bytes are exactly 16 Base64 characters, so the key's Base64 follows them.
    string(REGEX REPLACE "-----[A-Z ]+-----|[\r\n]" "" public_der_base64 "${public_pem}")
    string(SUBSTRING "${public_der_base64}" 16 44 public_base64)
    file(WRITE ${dev_public} "${public_base64}\n")
  endif()
  file(STRINGS ${dev_public} catalog_key LIMIT_COUNT 1)

  if(CMAKE_CROSSCOMPILING)
    # The tool built here runs only on the target, so OpenSSL signs instead;
    # Ed25519 signatures are deterministic, so both give the same bytes.
    add_custom_command(
      OUTPUT ${bundled_signature}
      COMMAND ${DRAVIK_OPENSSL} pkeyutl -sign -rawin -inkey ${dev_key} -in ${catalog_source}
              -out ${dev_key_dir}/rules.json.sig.bin
      COMMAND ${DRAVIK_OPENSSL} base64 -A -in ${dev_key_dir}/rules.json.sig.bin
              -out ${bundled_signature}
      DEPENDS ${catalog_source} ${dev_key}
      COMMENT "Signing catalog/rules.json with the development key"
      VERBATIM)
  else()
    add_custom_command(
      OUTPUT ${bundled_signature}
      COMMAND dravik-catalog sign ${dev_key} ${catalog_source} ${bundled_signature}
      DEPENDS dravik-catalog ${catalog_source} ${dev_key}
      COMMENT "Signing catalog/rules.json with the development key"
      VERBATIM)
  endif()
  list(APPEND DRAVIK_TEST_DEFINITIONS "DRAVIK_TEST_CATALOG_KEY=\"${dev_key}\"")
endif()

add_custom_command(
  OUTPUT ${bundled_rules}
  COMMAND ${CMAKE_COMMAND} -E copy ${catalog_source} ${bundled_rules}
  DEPENDS ${catalog_source}
  VERBATIM)
add_custom_target(dravik-bundled-catalog ALL DEPENDS ${bundled_rules} ${bundled_signature})
add_dependencies(dravik-core dravik-bundled-catalog)

target_compile_definitions(dravik_catalog PRIVATE
  "DRAVIK_CATALOG_PUBLIC_KEY=\"${catalog_key}\""
  "DRAVIK_CATALOG_SERVER=\"${DRAVIK_CATALOG_SERVER}\"")
target_compile_definitions(dravik_suggest PRIVATE
  "DRAVIK_SUGGEST_URL=\"${DRAVIK_SUGGEST_URL}\"")
