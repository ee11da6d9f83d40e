# The stand-in's tests start the real program: build it first.
add_dependencies(test_devcloud quillmere-devcloud)
if(NOT TARGET PkgConfig::CPPHTTPLIB)
    pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(test_devcloud PRIVATE PkgConfig::CPPHTTPLIB nlohmann_json::nlohmann_json OpenSSL::Crypto)
# The service's own rules (the conflict merge) are tested without a server.
target_link_libraries(test_devcloud PRIVATE devcloud_lib)
