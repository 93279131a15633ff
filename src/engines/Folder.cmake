# The release's model checksums (data/model-checksums.json) are carried in the executable.
set(CANTAVO_CHECKSUMS_JSON ${PROJECT_SOURCE_DIR}/data/model-checksums.json)
set(CANTAVO_CHECKSUMS_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/ModelChecksumsData.cpp)
add_custom_command(
  OUTPUT ${CANTAVO_CHECKSUMS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CANTAVO_CHECKSUMS_JSON} -DOUTPUT=${CANTAVO_CHECKSUMS_SOURCE}
          -P ${CMAKE_CURRENT_LIST_DIR}/EmbedChecksums.cmake
  DEPENDS ${CANTAVO_CHECKSUMS_JSON} ${CMAKE_CURRENT_LIST_DIR}/EmbedChecksums.cmake
  COMMENT "Embedding the model checksums"
  VERBATIM)
target_sources(cantavo_core PRIVATE ${CANTAVO_CHECKSUMS_SOURCE})
# The compression ratio of recognized text is measured with zlib's raw DEFLATE.
target_link_libraries(cantavo_core PRIVATE ZLIB::ZLIB)
