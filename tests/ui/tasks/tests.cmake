# The task views: Qt's input simulation, the reminders over a private session bus
# to a fake notification service, and real drags on an X server (Xvfb).
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_${name} PRIVATE Qt6::Test)
target_sources(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/FakeNotificationService.h)

find_program(DBUS_RUN_SESSION dbus-run-session)
if(DBUS_RUN_SESSION)
    list(APPEND run_elsewhere "*OverTheBus*")
    add_test(NAME ${name}_dbus
             COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:test_${name}> --gtest_filter=*OverTheBus*)
    set_tests_properties(${name}_dbus PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLMERE_PRIVATE_BUS=1")
endif()

find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
    list(APPEND run_elsewhere "*OnX11*")
    add_test(NAME ${name}_x11
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24 -nolisten tcp"
                     $<TARGET_FILE:test_${name}> --gtest_filter=*OnX11*:-ForeignDragSourceOnX11.*)
    set_tests_properties(${name}_x11 PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=xcb;QUILLMERE_X11=1")
endif()

# The due date across a daylight-saving gap, in zones east and west of UTC.
list(APPEND run_elsewhere "*DaylightSaving*")
foreach(zone "Europe/Berlin" "America/New_York")
    string(REPLACE "/" "_" zone_name ${zone})
    add_test(NAME ${name}_tz_${zone_name} COMMAND test_${name} --gtest_filter=*DaylightSaving*:*Reminder*:*CombinedDueDate*:-*OverTheBus*)
    set_tests_properties(${name}_tz_${zone_name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=${zone}")
endforeach()
