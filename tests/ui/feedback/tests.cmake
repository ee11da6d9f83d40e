# The support form is sent against the stand-in and reuses the stand-in tests' helpers.
add_dependencies(test_${name} quillmere-devcloud)
if(NOT TARGET PkgConfig::CPPHTTPLIB)
    pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
find_package(nlohmann_json 3 REQUIRED)
target_sources(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/devcloud/DevCloudTestSupport.cpp)
target_include_directories(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/devcloud)
target_link_libraries(test_${name} PRIVATE PkgConfig::CPPHTTPLIB nlohmann_json::nlohmann_json OpenSSL::Crypto)
