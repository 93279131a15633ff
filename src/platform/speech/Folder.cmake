# The model hub client and downloader talk HTTP(S) through libcurl.
target_link_libraries(cantavo_core PRIVATE PkgConfig::CURL)
# The speech engines of this computer: PocketSphinx and WebRTC's voice detector.
target_link_libraries(cantavo_core PRIVATE cantavo_pocketsphinx PkgConfig::WEBRTC_AUDIO)
