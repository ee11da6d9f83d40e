# The whole-program test starts the program and the service stand-in.
add_dependencies(test_${name} quillmere)
if(TARGET quillmere-devcloud)
    add_dependencies(test_${name} quillmere-devcloud)
endif()

# The program under a Wayland compositor, in an entry of its own: where the
# compositor's seat cannot be driven here its click cases skip, and the entry
# says so without hiding how the rest of the folder went.
list(APPEND run_elsewhere "WaylandProgramTest.*")
add_test(NAME ${name}_wayland COMMAND test_${name} --gtest_filter=WaylandProgramTest.*)
set_tests_properties(${name}_wayland PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLMERE_BUILD_DIR=${CMAKE_BINARY_DIR}")
