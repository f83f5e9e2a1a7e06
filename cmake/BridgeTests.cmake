# Tests of the browser bridge; they start the real vesperan-browser-bridge. Include from tests/CMakeLists.txt.
vesper_test_folder(bridge LIBS vesper_bridge vesper_tracker vesper_platform_testing)
if(TARGET test_bridge)
    add_dependencies(test_bridge vesperan-browser-bridge)
    target_compile_definitions(test_bridge PRIVATE
        VESPER_BRIDGE_EXECUTABLE="$<TARGET_FILE:vesperan-browser-bridge>"
        VESPER_BROWSER_EXTENSION_DIR="${PROJECT_SOURCE_DIR}/browser-extension"
        VESPER_FIREFOX_XPI="${PROJECT_BINARY_DIR}/browser-extension/vesperan-firefox.xpi")
    add_dependencies(test_bridge vesper_firefox_extension)
endif()
