# The status item and the popover on a real X display with a private session
# bus: menu bar, X11 tray and StatusNotifierItem host.
find_program(XVFB_RUN xvfb-run)
find_program(DBUS_RUN_SESSION dbus-run-session)
if(XVFB_RUN AND DBUS_RUN_SESSION)
    list(APPEND run_elsewhere "TimerDesktopTest.*")
    add_test(NAME ${name}_desktop
             COMMAND ${DBUS_RUN_SESSION} -- ${XVFB_RUN} -a -s "-screen 0 1920x1080x24 -nolisten tcp"
                     $<TARGET_FILE:test_${name}> --gtest_filter=TimerDesktopTest.*)
    set_tests_properties(${name}_desktop PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=xcb;QUILLMERE_PRIVATE_BUS=1;QUILLMERE_BUILD_DIR=${CMAKE_BINARY_DIR}")
endif()
