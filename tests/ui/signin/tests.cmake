# The sign-in sheet's tests sign in against the local service stand-in, the
# redirect coming back from a second process.
if(TARGET quillmere-devcloud)
    add_dependencies(test_${name} quillmere-devcloud)
endif()
include(${CMAKE_CURRENT_SOURCE_DIR}/support/UrlForwarder.cmake)
add_dependencies(test_${name} quillmere_url_forwarder)
target_compile_definitions(test_${name} PRIVATE QUILLMERE_URL_FORWARDER="$<TARGET_FILE:quillmere_url_forwarder>")
