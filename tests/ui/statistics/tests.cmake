# The page's day and hour rules are checked in Berlin (both daylight-saving
# changes), and once more in a zone west of UTC.
set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLMERE_BUILD_DIR=${CMAKE_BINARY_DIR};TZ=Europe/Berlin")
add_test(NAME ${name}_tz_America_New_York COMMAND test_${name})
set_tests_properties(${name}_tz_America_New_York PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLMERE_BUILD_DIR=${CMAKE_BINARY_DIR};TZ=America/New_York")
