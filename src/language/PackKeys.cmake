# The keys of language packs, made before the application properties are configured: the
# publishing key's public half and the symmetric key ring become the defaults of the properties
# "CVPublishingKey" and "CVPackKeys", and the built-in pack is signed and sealed with them.
#
# A release names its keys: CANTAVO_PACK_SIGNING_KEY (the Ed25519 private key, PEM) and
# CANTAVO_PACK_KEY_RING (a file of "id:Base64" lines; the first key seals the built-in pack).
# Without them the build makes throw-away keys once, in its own folder, never in the sources.
set(CANTAVO_PACK_SIGNING_KEY "" CACHE FILEPATH "Ed25519 private key (PEM) that signs the built-in language pack; empty: a key made by the build")
set(CANTAVO_PACK_KEY_RING "" CACHE FILEPATH "File of id:Base64 lines, the keys that seal language packs; empty: a key made by the build")

find_program(CANTAVO_OPENSSL openssl REQUIRED)
set(CANTAVO_PACK_KEY_FOLDER ${CMAKE_BINARY_DIR}/pack-keys)
if(NOT EXISTS ${CANTAVO_PACK_KEY_FOLDER})
  file(MAKE_DIRECTORY ${CANTAVO_PACK_KEY_FOLDER})
  file(CHMOD ${CANTAVO_PACK_KEY_FOLDER} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endif()

if(CANTAVO_PACK_SIGNING_KEY)
  set(CANTAVO_PACK_SIGNING_KEY_FILE ${CANTAVO_PACK_SIGNING_KEY})
else()
  set(CANTAVO_PACK_SIGNING_KEY_FILE ${CANTAVO_PACK_KEY_FOLDER}/signing-key.pem)
  if(NOT EXISTS ${CANTAVO_PACK_SIGNING_KEY_FILE})
    execute_process(COMMAND ${CANTAVO_OPENSSL} genpkey -algorithm ed25519 -out ${CANTAVO_PACK_SIGNING_KEY_FILE}
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Could not make the language-pack signing key with ${CANTAVO_OPENSSL}")
    endif()
    file(CHMOD ${CANTAVO_PACK_SIGNING_KEY_FILE} PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
endif()

# The raw public key is the last 32 bytes of its DER form; the first 12 bytes encode to exactly 16
# Base64 characters, so the key's Base64 text is the rest of the DER's.
execute_process(COMMAND ${CANTAVO_OPENSSL} pkey -in ${CANTAVO_PACK_SIGNING_KEY_FILE} -pubout -outform DER
                        -out ${CANTAVO_PACK_KEY_FOLDER}/public-key.der
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
  execute_process(COMMAND ${CANTAVO_OPENSSL} base64 -A -in ${CANTAVO_PACK_KEY_FOLDER}/public-key.der
                  OUTPUT_VARIABLE der RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
string(LENGTH "${der}" length)
if(NOT result EQUAL 0 OR NOT length EQUAL 60 OR NOT der MATCHES "^MCowBQYDK2VwAyEA")
  message(FATAL_ERROR "${CANTAVO_PACK_SIGNING_KEY_FILE} is not an Ed25519 private key")
endif()
string(SUBSTRING "${der}" 16 44 CANTAVO_PUBLISHING_KEY)

if(CANTAVO_PACK_KEY_RING)
  set(CANTAVO_PACK_KEY_RING_FILE ${CANTAVO_PACK_KEY_RING})
else()
  set(CANTAVO_PACK_KEY_RING_FILE ${CANTAVO_PACK_KEY_FOLDER}/key-ring)
  if(NOT EXISTS ${CANTAVO_PACK_KEY_RING_FILE})
    execute_process(COMMAND ${CANTAVO_OPENSSL} rand -base64 32
                    OUTPUT_VARIABLE key RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Could not make the language-pack key with ${CANTAVO_OPENSSL}")
    endif()
    file(WRITE ${CANTAVO_PACK_KEY_RING_FILE} "local1:${key}\n")
    file(CHMOD ${CANTAVO_PACK_KEY_RING_FILE} PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
endif()
file(STRINGS ${CANTAVO_PACK_KEY_RING_FILE} ring REGEX "^[^:#]+:[A-Za-z0-9+/=]+$")
if(NOT ring)
  message(FATAL_ERROR "${CANTAVO_PACK_KEY_RING_FILE} holds no id:Base64 key")
endif()
list(JOIN ring "," CANTAVO_PACK_KEYS)
