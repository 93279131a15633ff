# libcurl behind the HTTP requests of the network layer.
target_link_libraries(cantavo_core PRIVATE PkgConfig::CURL)
