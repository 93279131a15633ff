# The PulseAudio client library behind the audio layer.
target_link_libraries(cantavo_core PRIVATE PkgConfig::PULSE)
