# The store manager's day and hour rules run again in a zone east and a zone
# west of UTC, both with daylight-saving changes (the plain run's zone may have none).
list(APPEND run_elsewhere "RealmManagerSettingsTest.DaylightSaving*")
foreach(zone "Australia/Sydney" "America/New_York")
    string(REPLACE "/" "_" zone_name ${zone})
    add_test(NAME ${name}_tz_${zone_name} COMMAND test_${name} --gtest_filter=RealmManagerSettings*)
    set_tests_properties(${name}_tz_${zone_name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=${zone}")
endforeach()

# The interval upload again in zones east and west of UTC.
foreach(zone "Asia/Kolkata" "America/Sao_Paulo")
    string(REPLACE "/" "_" zone_name ${zone})
    add_test(NAME ${name}_upload_tz_${zone_name} COMMAND test_${name} --gtest_filter=IntervalUpload*)
    set_tests_properties(${name}_upload_tz_${zone_name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLMERE_BUILD_DIR=${CMAKE_BINARY_DIR};TZ=${zone}")
endforeach()

# The engine's phase notifications over a private session bus to a fake
# notification service.
target_sources(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/FakeNotificationService.h)
find_program(DBUS_RUN_SESSION dbus-run-session)
if(DBUS_RUN_SESSION)
    list(APPEND run_elsewhere "TimerNotificationBusTest.*")
    add_test(NAME ${name}_dbus
             COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:test_${name}> --gtest_filter=TimerNotificationBusTest.*)
    set_tests_properties(${name}_dbus PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLMERE_PRIVATE_BUS=1")
endif()

# The upload's tests against the local service stand-in start the real program.
if(TARGET quillmere-devcloud)
    add_dependencies(test_${name} quillmere-devcloud)
endif()
