# The real FFT runs on FFTW3, single precision.
target_link_libraries(cantavo_core PRIVATE PkgConfig::FFTW3F)
