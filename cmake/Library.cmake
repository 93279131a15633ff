# One static library per folder of src/, one test program per folder of tests/.
#
# cantavo_library(<name> SOURCES <files...> [PUBLIC <libraries...>] [PRIVATE <libraries...>])
#   A static library of the calling folder. What it links is recorded, so that the include check
#   (tools/check_includes.py) proves every folder includes only folders it links, and links only
#   folders it includes.
# cantavo_tests(<folder> [LINKS <libraries...>])
#   tests/<folder>/*.cpp, with its subfolders' but for a views/ folder (a test folder of its own, whose
#   CMakeLists.txt calls cantavo_tests(<folder>_views)), as the program <folder>_tests, labelled
#   <folder> in ctest.
include_guard(GLOBAL)

function(_cantavo_record kind name folder public private)
  string(REPLACE ";" "," public "${public}")
  string(REPLACE ";" "," private "${private}")
  set_property(GLOBAL APPEND PROPERTY CANTAVO_LINK_RECORDS "${kind}|${name}|${folder}|${public}|${private}")
endfunction()

function(cantavo_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;PUBLIC;PRIVATE")
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  _cantavo_record(library ${name} "${folder}" "${ARG_PUBLIC}" "${ARG_PRIVATE}")
endfunction()

function(cantavo_tests folder)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "LINKS")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A views/ folder inside is a test program of its own, as its library is.
  set(kept)
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    if(NOT relative MATCHES "(^|/)views/")
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(sources ${kept})
  set(target ${folder}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE cantavo_test_support ${ARG_LINKS})
  file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  _cantavo_record(tests ${target} "${path}" "" "cantavo_test_support;${ARG_LINKS}")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${folder} TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# Writes what every library and test program links, and checks the includes against it on every
# build (the build fails when a folder includes a folder it does not link).
function(cantavo_include_check)
  get_property(records GLOBAL PROPERTY CANTAVO_LINK_RECORDS)
  list(JOIN records "\n" text)
  set(graph ${PROJECT_BINARY_DIR}/link-graph.txt)
  file(WRITE ${graph}.new "${text}\n")
  file(COPY_FILE ${graph}.new ${graph} ONLY_IF_DIFFERENT)
  file(GLOB_RECURSE checked CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.in
       ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/tests/*.cpp)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(stamp ${PROJECT_BINARY_DIR}/include-check.stamp)
  set(options)
  if(NOT CANTAVO_TESTS)
    list(APPEND options --without-tests)
  endif()
  if(NOT CANTAVO_APP)
    list(APPEND options --without-views)
  endif()
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/check_includes.py ${PROJECT_SOURCE_DIR} ${graph} ${options}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${checked} ${graph} ${PROJECT_SOURCE_DIR}/tools/check_includes.py
    COMMENT "Checking that every folder includes only what it links"
    VERBATIM)
  add_custom_target(include_check ALL DEPENDS ${stamp})
endfunction()
