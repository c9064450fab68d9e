find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(Boost 1.81 REQUIRED)
if(BREVO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(BREVO_BUILD_BENCH)
  find_package(benchmark QUIET)
endif()

# ONNX Runtime: headers only at build time; the library is loaded at run time from the
# executable's folder (see scripts/fetch_onnxruntime.sh).
set(BREVO_ORT_DIR ${PROJECT_SOURCE_DIR}/third_party/onnxruntime)
add_library(brevo_onnxruntime_headers INTERFACE)
target_include_directories(brevo_onnxruntime_headers SYSTEM INTERFACE ${BREVO_ORT_DIR}/include/onnxruntime)
target_compile_definitions(brevo_onnxruntime_headers INTERFACE ORT_API_MANUAL_INIT)

# The application folder: the executable and what it loads at run time sit together in build/.
set(BREVO_APP_DIR ${PROJECT_BINARY_DIR})
