# Included once per test folder by tests/CMakeLists.txt; this is the platform folder's.
include(${CMAKE_CURRENT_SOURCE_DIR}/support/UrlForwarder.cmake)
add_dependencies(test_platform quillmere_url_forwarder)
target_compile_definitions(test_platform PRIVATE QUILLMERE_URL_FORWARDER="$<TARGET_FILE:quillmere_url_forwarder>")
