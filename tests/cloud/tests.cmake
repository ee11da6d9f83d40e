# Included once per test folder by tests/CMakeLists.txt; this is the cloud folder's.
# The clients' unit tests answer from a small HTTP server (cpp-httplib).
if(NOT TARGET PkgConfig::CPPHTTPLIB)
    pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
target_link_libraries(test_cloud PRIVATE PkgConfig::CPPHTTPLIB)
# The sign-in tests run against the local service stand-in.
if(TARGET quillmere-devcloud)
    add_dependencies(test_cloud quillmere-devcloud)
endif()

# Suites named Keyring* talk to a real Secret Service: they run in a private
# D-Bus session with an unlocked gnome-keyring (scripts/with-keyring). The
# plain run leaves them out and reaches no session bus at all, so no test can
# touch the keyring of the person running them.
list(APPEND run_elsewhere "Keyring*")
set_tests_properties(cloud PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLMERE_BUILD_DIR=${CMAKE_BINARY_DIR};DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quillmere-test-bus")
add_test(NAME cloud_keyring COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-keyring $<TARGET_FILE:test_cloud>)
set_tests_properties(cloud_keyring PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLMERE_BUILD_DIR=${CMAKE_BINARY_DIR};GTEST_FILTER=Keyring*")

# The whole sign-in delivers its redirect from a second process.
include(${CMAKE_CURRENT_SOURCE_DIR}/support/UrlForwarder.cmake)
add_dependencies(test_cloud quillmere_url_forwarder)
target_compile_definitions(test_cloud PRIVATE QUILLMERE_URL_FORWARDER="$<TARGET_FILE:quillmere_url_forwarder>")
