# The helper program that plays a second start of the program for the tests of
# the URL event router; a test folder that needs it includes this file.
if(NOT TARGET quillmere_url_forwarder)
    add_executable(quillmere_url_forwarder ${CMAKE_CURRENT_LIST_DIR}/url_forwarder/main.cpp)
    target_link_libraries(quillmere_url_forwarder PRIVATE quillmere_lib)
endif()
