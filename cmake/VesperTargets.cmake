# One static library per source folder, linked in the folders' order, so a folder can only use what lies to its left.
function(vesper_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One test executable per test folder; every .cpp in it is part of that executable.
# SERIAL: the folder's tests run alone, not beside others (they drive a desktop and its window manager).
function(vesper_test_folder folder)
    cmake_parse_arguments(ARG "SERIAL" "" "LIBS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    if(NOT sources)
        return()
    endif()
    set(name test_${folder})
    string(REPLACE "/" "_" name ${name})
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vesper_test_support GTest::gtest GTest::gmock)
    target_link_libraries(${name} PRIVATE vesper_test_main)
    # The modules that the application opens beside itself are found along this path.
    set_property(TARGET ${name} APPEND PROPERTY BUILD_RPATH ${PROJECT_BINARY_DIR})
    set(serial FALSE)
    if(ARG_SERIAL)
        set(serial TRUE)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "LANG=en_US.UTF-8;LC_ALL=en_US.UTF-8;TZ=UTC;QT_QPA_PLATFORM=offscreen"
                   RUN_SERIAL ${serial})
endfunction()
