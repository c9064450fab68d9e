# Compile time. A cold build of the whole tree, and the sanitizer builds CI adds to it, must stay
# short on a two-core machine. Four measures, each measured on this tree:
# - Boost.Asio and Beast in their separate-compilation mode: their non-template code is compiled
#   once (src/base/net/asio_compiled.cc) instead of in every file that includes them.
# - Precompiled headers: nearly every file pulls JSON, fmt and the runtime's Asio pool in through
#   base; one header set is compiled once for the libraries and once for the tests and reused by
#   every target (a library file compiles in about half the time). BREVO_PCH=OFF builds without,
#   which shows a file that forgot an include.
# - Test files at -O0: the code under test keeps the build's optimisation, the test code does not
#   need it, and optimising GoogleTest's macros is most of a test file's compile time (-O0 takes
#   a tenth off a cold build against -O1, and the suites run as fast).
add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)
# The program is threaded throughout, and a header set is usable only where `_REENTRANT` is the
# same: every file gets -pthread, not only those whose packages ask for it (GTK's do).
add_compile_options(-pthread)
# Likewise fmt's own definition (it is a shared library here), also where fmt is not used.
get_target_property(brevo_fmt_definitions fmt::fmt INTERFACE_COMPILE_DEFINITIONS)
if(brevo_fmt_definitions)
  add_compile_definitions(${brevo_fmt_definitions})
endif()

option(BREVO_PCH "Use precompiled headers for the common heavy headers" ON)

# Unity builds: a target's files are compiled sixteen at a time as one translation unit, so what
# every file instantiates (JSON, fmt, std::expected, the command rows' templates) is compiled once
# per batch instead of once per file; on two cores a cold build takes about a third of the time
# it took file by file. File-local names must therefore be unique within a target. The error
# tables (`*_error.cc`) bring their enumerators in with `using enum` and compile alone (see
# brevo_module). BREVO_UNITY=OFF compiles file by file, as an edit-compile loop may prefer.
option(BREVO_UNITY "Compile each target's files in batches (unity build)" ON)
if(BREVO_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
endif()

set(BREVO_TEST_OPTIMIZE $<$<CONFIG:RelWithDebInfo,Release>:-O0> ${BREVO_TEST_SANITIZE})

set(brevo_pch_headers
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <expected> <filesystem> <fstream>
  <functional> <future> <map> <memory> <mutex> <optional> <set> <span> <sstream> <string>
  <string_view> <thread> <unordered_map> <utility> <variant> <vector>
  <nlohmann/json.hpp> <fmt/format.h> <boost/asio/post.hpp> <boost/asio/thread_pool.hpp>)

# C++ only: the one C file of the tree (a test fixture) gets none.
function(brevo_cxx_only out)
  set(wrapped)
  foreach(header IN LISTS ARGN)
    list(APPEND wrapped "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  set(${out} ${wrapped} PARENT_SCOPE)
endfunction()

if(BREVO_PCH)
  # The libraries' header set, compiled with the libraries' flags.
  add_library(brevo_pch_library STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cc)
  target_link_libraries(brevo_pch_library PRIVATE brevo_warnings nlohmann_json::nlohmann_json fmt::fmt
    Boost::headers)
  brevo_cxx_only(library_headers ${brevo_pch_headers})
  target_precompile_headers(brevo_pch_library PRIVATE ${library_headers})

  if(BREVO_BUILD_TESTS)
    # The tests' set adds GoogleTest, compiled with the tests' flags (an executable, -O0).
    add_executable(brevo_pch_test ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cc)
    target_compile_options(brevo_pch_test PRIVATE ${BREVO_TEST_OPTIMIZE})
    target_link_libraries(brevo_pch_test PRIVATE brevo_warnings nlohmann_json::nlohmann_json fmt::fmt
      Boost::headers GTest::gtest GTest::gmock GTest::gtest_main)
    brevo_cxx_only(test_headers ${brevo_pch_headers} <gtest/gtest.h> <gmock/gmock.h>)
    target_precompile_headers(brevo_pch_test PRIVATE ${test_headers})
  endif()
endif()

# brevo_use_pch(<target> library|test)
function(brevo_use_pch target kind)
  if(BREVO_PCH)
    target_precompile_headers(${target} REUSE_FROM brevo_pch_${kind})
  endif()
endfunction()
