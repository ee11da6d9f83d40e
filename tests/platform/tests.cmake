# The desktop notification centre against a fake notification service on a
# private session bus of its own.
find_program(DBUS_RUN_SESSION dbus-run-session)
if(DBUS_RUN_SESSION)
    list(APPEND run_elsewhere "DesktopNotificationBusTest.*" "StatusNotifierTest.*")
    add_test(NAME platform_dbus
             COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:test_platform> --gtest_filter=DesktopNotificationBusTest.*)
    set_tests_properties(platform_dbus PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLMERE_PRIVATE_BUS=1")
endif()

# The URL router's second process: a small forwarder program.
include(${CMAKE_CURRENT_SOURCE_DIR}/support/UrlForwarder.cmake)
add_dependencies(test_platform quillmere_url_forwarder)
target_compile_definitions(test_platform PRIVATE QUILLMERE_URL_FORWARDER="$<TARGET_FILE:quillmere_url_forwarder>")

# The desktop registration hands redirects to the built program itself.
add_dependencies(test_platform quillmere)
target_compile_definitions(test_platform PRIVATE QUILLMERE_EXECUTABLE="$<TARGET_FILE:quillmere>")

# The status item over the StatusNotifierItem protocol, against a test watcher on
# a private session bus.
if(DBUS_RUN_SESSION)
    add_test(NAME platform_status_notifier
             COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:test_platform> --gtest_filter=StatusNotifierTest.*)
    set_tests_properties(platform_status_notifier PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLMERE_PRIVATE_BUS=1")
endif()

# The start-up warm-up in the order that would let one of its threads take Qt's
# main thread: a program of its own, since the tests' process has its
# application object from the start.
add_executable(quillmere_warmup_probe ${CMAKE_CURRENT_LIST_DIR}/warmup_probe/main.cpp)
target_link_libraries(quillmere_warmup_probe PRIVATE quillmere_lib)
add_dependencies(test_platform quillmere_warmup_probe)
target_compile_definitions(test_platform PRIVATE QUILLMERE_WARMUP_PROBE="$<TARGET_FILE:quillmere_warmup_probe>")
