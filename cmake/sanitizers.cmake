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
  message(STATUS "Sanitizers: ${brevo_sanitize_list}")
endif()
