# The one set-up of every library and test target, so that warnings, include folders, labels and
# timeouts cannot drift between them.
#
#   brisenvolt_add_library(<name> [STATIC] [NO_HEADER_CHECK] SOURCES <file>...
#     [INCLUDE <dir>...] [PRIVATE_INCLUDE <dir>...] [PUBLIC <lib>...] [PRIVATE <lib>...])
#
# Makes brisenvolt_<name> with the alias brisenvolt::<name>, linked with the warning flags.
# INCLUDE (default: include) is the public face. The private side (PRIVATE_INCLUDE and the
# PRIVATE libraries) is also offered as brisenvolt::<name>_internals, for the library's own tests
# and benchmarks that look inside it. In builds with tests, every header below include/ gets a
# translation unit of its own that includes it alone (twice, for its guard), so that each public
# header keeps compiling by itself; NO_HEADER_CHECK leaves that to another library of the same
# folder.
#
#   brisenvolt_add_test(<executable> SOURCES <file>... [LINK <lib>...] [OPTIONS <flag>...]
#     [LABEL <label>] [TIMEOUT <seconds>])
#
# A GoogleTest program whose cases CTest discovers, each under the label (default: unit) and the
# timeout (default: 60 s). Does nothing in builds without tests.

function(brisenvolt_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STATIC;NO_HEADER_CHECK" ""
    "SOURCES;INCLUDE;PRIVATE_INCLUDE;PUBLIC;PRIVATE")
  set(target brisenvolt_${name})
  set(type "")
  if(arg_STATIC)
    set(type STATIC)
  endif()
  set(check_headers OFF)
  if(NOT arg_INCLUDE)
    set(arg_INCLUDE include)
    if(BRISENVOLT_BUILD_TESTS AND NOT arg_NO_HEADER_CHECK)
      set(check_headers ON)
    endif()
  endif()
  add_library(${target} ${type} ${arg_SOURCES})
  add_library(brisenvolt::${name} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${arg_INCLUDE} PRIVATE ${arg_PRIVATE_INCLUDE})
  target_link_libraries(${target} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE} brisenvolt_warnings)

  add_library(${target}_internals INTERFACE)
  add_library(brisenvolt::${name}_internals ALIAS ${target}_internals)
  list(TRANSFORM arg_PRIVATE_INCLUDE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  target_include_directories(${target}_internals INTERFACE ${arg_PRIVATE_INCLUDE})
  target_link_libraries(${target}_internals INTERFACE ${target} ${arg_PRIVATE})

  if(check_headers)
    brisenvolt_check_headers(${target} ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
endfunction()

# One translation unit per header below include_dir, compiled with target's public side only.
function(brisenvolt_check_headers target include_dir)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${include_dir} ${include_dir}/*.hpp)
  list(SORT headers)
  set(sources "")
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER ${header} stem)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/headertest/${stem}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n#include \"${header}\"\n")
    list(APPEND sources ${source})
  endforeach()
  add_library(${target}_headertest OBJECT ${sources})
  target_link_libraries(${target}_headertest PRIVATE ${target} brisenvolt_warnings)
endfunction()

function(brisenvolt_add_test executable)
  if(NOT BRISENVOLT_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;TIMEOUT" "SOURCES;LINK;OPTIONS")
  if(NOT arg_LABEL)
    set(arg_LABEL unit)
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  add_executable(${executable} ${arg_SOURCES})
  target_link_libraries(${executable} PRIVATE ${arg_LINK} GTest::gtest_main brisenvolt_warnings)
  target_compile_options(${executable} PRIVATE ${arg_OPTIONS})
  gtest_discover_tests(${executable} PROPERTIES LABELS ${arg_LABEL} TIMEOUT ${arg_TIMEOUT})
endfunction()
