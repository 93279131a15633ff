# The pack tool, built on its own (it must not need cantavo_core, which carries its output).
add_executable(cantavo-pack
  ${PROJECT_SOURCE_DIR}/tools/cantavo-pack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LanguagePackFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LanguagePackWriter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/crypto/Crypto.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/core/Base64.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/core/Files.cpp)
target_include_directories(cantavo-pack PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(cantavo-pack PRIVATE nlohmann_json::nlohmann_json OpenSSL::Crypto)

# The built-in language pack: sealed and signed from data/language-pack, then compiled in.
file(GLOB CANTAVO_PACK_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/language-pack/*.json)
set(CANTAVO_BUILT_IN_PACK ${CMAKE_CURRENT_BINARY_DIR}/generated/built-in.cvpack)
set(CANTAVO_BUILT_IN_PACK_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/BuiltInPack.cpp)
add_custom_command(
  OUTPUT ${CANTAVO_BUILT_IN_PACK} ${CANTAVO_BUILT_IN_PACK_SOURCE}
  COMMAND cantavo-pack seal ${PROJECT_SOURCE_DIR}/data/language-pack
          --signing-key ${CANTAVO_PACK_SIGNING_KEY_FILE} --key-ring ${CANTAVO_PACK_KEY_RING_FILE}
          --out ${CANTAVO_BUILT_IN_PACK} --cpp ${CANTAVO_BUILT_IN_PACK_SOURCE}
  DEPENDS cantavo-pack ${CANTAVO_PACK_SOURCES} ${CANTAVO_PACK_SIGNING_KEY_FILE} ${CANTAVO_PACK_KEY_RING_FILE}
  COMMENT "Sealing the built-in language pack"
  VERBATIM)
target_sources(cantavo_core PRIVATE ${CANTAVO_BUILT_IN_PACK_SOURCE})
