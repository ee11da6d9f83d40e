# Popups opened and closed with Qt's input simulation; the desktop's setting from
# a portal stand-in on a bus this process takes as its session bus.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_${name} PRIVATE Qt6::Test)
