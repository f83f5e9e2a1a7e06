# The built-in adult site list: vesper-adult-list-builder turns resources/adult-domains.txt into
# resources/adult-domains.bin beside the application, where it looks for its resources.
# Include from src/CMakeLists.txt after vesper_blocking.

add_executable(vesper-adult-list-builder ${PROJECT_SOURCE_DIR}/tools/adult-list-builder/main.cpp)
target_link_libraries(vesper-adult-list-builder PRIVATE vesper_blocking Qt6::Core)

set(VESPER_ADULT_LIST_SOURCE ${PROJECT_SOURCE_DIR}/resources/adult-domains.txt)
set(VESPER_ADULT_LIST_FILE ${PROJECT_BINARY_DIR}/resources/adult-domains.bin)
add_custom_command(OUTPUT ${VESPER_ADULT_LIST_FILE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/resources
    COMMAND vesper-adult-list-builder ${VESPER_ADULT_LIST_SOURCE} ${VESPER_ADULT_LIST_FILE}
    DEPENDS vesper-adult-list-builder ${VESPER_ADULT_LIST_SOURCE}
    COMMENT "Building the adult site list"
    VERBATIM)
add_custom_target(vesper_adult_list ALL DEPENDS ${VESPER_ADULT_LIST_FILE})
