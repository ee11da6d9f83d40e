# The whole-program test starts the program and the service stand-in.
add_dependencies(test_${name} quillmere)
if(TARGET quillmere-devcloud)
    add_dependencies(test_${name} quillmere-devcloud)
endif()
