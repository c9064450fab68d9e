# Sanitizer builds: BREVO_SANITIZE lists the sanitizers (e.g. "address;undefined" or "thread").
# They apply to every target, so the libraries under test are instrumented as well as the tests.
set(BREVO_SANITIZE "" CACHE STRING "Sanitizers to build with: address;undefined or thread")

if(BREVO_SANITIZE)
  if("thread" IN_LIST BREVO_SANITIZE AND "address" IN_LIST BREVO_SANITIZE)
    message(FATAL_ERROR "BREVO_SANITIZE: thread and address cannot be combined")
  endif()
  list(JOIN BREVO_SANITIZE "," brevo_sanitize_list)
  # Frame pointers keep the reports' stacks whole; no recovery so any finding fails the run.
  set(brevo_sanitize_flags -fsanitize=${brevo_sanitize_list} -fno-omit-frame-pointer
      -fno-sanitize-recover=all)
  add_compile_options(${brevo_sanitize_flags})
  add_link_options(${brevo_sanitize_flags})
  # The test files themselves go without UBSan: what matters is undefined behaviour in the code
  # under test, which keeps it, and UBSan's checks on GoogleTest's macros doubled the test files'
  # compile time, half of a sanitizer build. AddressSanitizer stays on there, so a test reading
  # through a view the code handed back after freeing it still fails. (A template of our headers
  # that a test file instantiates may link in from the test's copy and so run without UBSan.)
  set(BREVO_TEST_SANITIZE)
  if("undefined" IN_LIST BREVO_SANITIZE)
    set(BREVO_TEST_SANITIZE -fno-sanitize=undefined)
  endif()
  message(STATUS "Sanitizers: ${brevo_sanitize_list}")
endif()
