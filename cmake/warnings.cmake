# Warnings are errors' early form: the build stays free of them. The presets turn them into
# errors, so a new warning stops the build where it was written.
option(BREVO_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
add_library(brevo_warnings INTERFACE)
target_compile_options(brevo_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wno-missing-field-initializers>
  $<$<BOOL:${BREVO_WARNINGS_AS_ERRORS}>:-Werror>)
# GCC 12 reports std::string and std::vector code inside std::expected and std::future as out of
# bounds, overread or freeing a non-heap object, depending on what it inlined (its known false positives of
# these two checks); the sanitizer builds check the same at run time.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(brevo_warnings INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds -Wno-free-nonheap-object -Wno-stringop-overread -Wno-stringop-overflow>)
endif()

# brevo_module(<target> SOURCES ... DEPS ...): one static library per module folder.
# NO_PCH: a library that must compile without the shared header set (one kept free of the
# program's dependencies).
function(brevo_module name)
  cmake_parse_arguments(M "NO_PCH" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  # Error tables name their enumerators through `using enum`: one per translation unit.
  foreach(source IN LISTS M_SOURCES)
    if(source MATCHES "_error\\.cc$")
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  if(NOT M_NO_PCH)
    brevo_use_pch(${name} library)
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE brevo_warnings ${M_PRIVATE_DEPS})
endfunction()

# Seconds one test may run before CTest fails it: a hang fails instead of stalling the run.
set(BREVO_TEST_TIMEOUT 120 CACHE STRING "Default time-out of one test, in seconds")

# brevo_test(<name> SOURCES ... DEPS ... [LABELS ...] [TIMEOUT seconds]): one GoogleTest
# executable per module.
function(brevo_test name)
  cmake_parse_arguments(T "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${BREVO_TEST_TIMEOUT})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main brevo_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${BREVO_TEST_OPTIMIZE})
  brevo_use_pch(${name} test)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # RESOURCE_LOCK: tests of the executable that share something (a port range) never run at once.
  set(lock_property)
  if(T_RESOURCE_LOCK)
    set(lock_property RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ${lock_property}
    DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endfunction()
