# Every outside library the code uses, found once here.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(OpenSSL 3 REQUIRED)

if(CANTAVO_APP)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
  # The main window asks the file manager to show a recording.
  find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
endif()
if(CANTAVO_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(CANTAVO_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Libraries behind the platform layers (linked by the folders that use them, in their Folder.cmake).
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample libswscale)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBQRENCODE REQUIRED IMPORTED_TARGET libqrencode)
find_package(Boost 1.74 REQUIRED)
find_package(ZLIB REQUIRED)
# Debian's sphinxbase.pc names an include folder the package does not have; only the folders
# that exist are kept.
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx sphinxbase)
add_library(cantavo_pocketsphinx INTERFACE)
foreach(dir ${POCKETSPHINX_INCLUDE_DIRS})
  if(IS_DIRECTORY ${dir})
    target_include_directories(cantavo_pocketsphinx SYSTEM INTERFACE ${dir})
  endif()
endforeach()
target_link_libraries(cantavo_pocketsphinx INTERFACE ${POCKETSPHINX_LINK_LIBRARIES})
pkg_check_modules(WEBRTC_AUDIO REQUIRED IMPORTED_TARGET webrtc-audio-processing)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
# sd-bus: the sleep inhibitor of logind and the desktop's idle inhibitor.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
# The desktop keyring a device token of an older version may wait in.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# The SWORD library reads the source of the built-in English Bible at build time (tools only).
pkg_check_modules(SWORD REQUIRED IMPORTED_TARGET sword)
# CLD2, the compact language detector, ships no pkg-config file.
find_library(CLD2_LIBRARY NAMES cld2 REQUIRED)
find_path(CLD2_INCLUDE_DIR cld2/public/compact_lang_det.h REQUIRED)
add_library(cantavo_cld2 INTERFACE)
target_include_directories(cantavo_cld2 SYSTEM INTERFACE ${CLD2_INCLUDE_DIR})
target_link_libraries(cantavo_cld2 INTERFACE ${CLD2_LIBRARY})
# Hunspell, the spell checker of the lyric word checks, with Debian's English dictionaries.
pkg_check_modules(HUNSPELL REQUIRED IMPORTED_TARGET hunspell)
