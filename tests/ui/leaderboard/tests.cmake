# The page's reads against the local service stand-in start the real program.
if(TARGET quillmere-devcloud)
    add_dependencies(test_${name} quillmere-devcloud)
endif()
