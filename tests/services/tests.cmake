# The store manager's day and hour rules run again in a zone east and a zone
# west of UTC, both with daylight-saving changes.
foreach(zone "Australia/Sydney" "America/New_York")
    string(REPLACE "/" "_" zone_name ${zone})
    add_test(NAME ${name}_tz_${zone_name} COMMAND test_${name} --gtest_filter=RealmManagerSettings*)
    set_tests_properties(${name}_tz_${zone_name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=${zone}")
endforeach()
