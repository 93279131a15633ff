# FFmpeg (libavformat, libavcodec, libavutil, libswresample) behind the media layer.
target_link_libraries(cantavo_core PRIVATE PkgConfig::FFMPEG)
