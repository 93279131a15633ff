# Every outside library the code uses, found once here.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(OpenSSL 3 REQUIRED)

if(CANTAVO_APP)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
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
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
find_package(Boost 1.74 REQUIRED)
