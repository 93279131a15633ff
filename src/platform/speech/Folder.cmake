# The model hub client and downloader talk HTTP(S) through libcurl.
target_link_libraries(cantavo_core PRIVATE PkgConfig::CURL)
