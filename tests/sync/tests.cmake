# The sync tests run against the stand-in and reuse the stand-in tests' helpers.
add_dependencies(test_sync quillmere-devcloud)
if(NOT TARGET PkgConfig::CPPHTTPLIB)
    pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
find_package(nlohmann_json 3 REQUIRED)
target_sources(test_sync PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/devcloud/DevCloudTestSupport.cpp)
target_include_directories(test_sync PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/devcloud)
target_link_libraries(test_sync PRIVATE PkgConfig::CPPHTTPLIB nlohmann_json::nlohmann_json OpenSSL::Crypto)
# The clock tests set stamps in the stand-in's own file.
find_package(SQLite3 REQUIRED)
target_link_libraries(test_sync PRIVATE SQLite::SQLite3)
