# The desktop notification centre against a fake notification service on a
# private session bus of its own.
find_program(DBUS_RUN_SESSION dbus-run-session)
if(DBUS_RUN_SESSION)
    add_test(NAME platform_dbus
             COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:test_platform> --gtest_filter=DesktopNotificationBusTest.*)
    set_tests_properties(platform_dbus PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLMERE_PRIVATE_BUS=1")
endif()
