# The browser bridge: vesperan-browser-bridge, the native-messaging host that browsers start for the Vesperan
# extension, and the application's end of its socket. Include from src/CMakeLists.txt after vesper_blocking.
find_package(Qt6 REQUIRED COMPONENTS Network)

set(VESPER_BRIDGE_DIR ${PROJECT_SOURCE_DIR}/src/bridge)

# What the bridge program and the application share: message framing and the socket's place and peer check.
add_library(vesper_bridge_channel STATIC
    ${VESPER_BRIDGE_DIR}/NativeMessaging.cpp
    ${VESPER_BRIDGE_DIR}/BridgeSocket.cpp
    ${VESPER_BRIDGE_DIR}/BrowserBridge.cpp)
target_include_directories(vesper_bridge_channel PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vesper_bridge_channel PUBLIC Qt6::Core Qt6::Network)

add_executable(vesperan-browser-bridge ${VESPER_BRIDGE_DIR}/main.cpp)
target_link_libraries(vesperan-browser-bridge PRIVATE vesper_bridge_channel)
set_target_properties(vesperan-browser-bridge PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# The application's side: the socket server in front of the BrowserHub, and the host manifests it installs.
add_library(vesper_bridge STATIC
    ${VESPER_BRIDGE_DIR}/BrowserHubServer.cpp
    ${VESPER_BRIDGE_DIR}/NativeMessagingHostManifests.cpp)
target_link_libraries(vesper_bridge PUBLIC vesper_bridge_channel vesper_blocking vesper_platform_linux)

# The Firefox build of the extension: its own manifest beside the shared script, zipped as an add-on. Chromium-family
# browsers load browser-extension/ as it is.
set(VESPER_EXTENSION_DIR ${PROJECT_SOURCE_DIR}/browser-extension)
set(VESPER_FIREFOX_STAGE ${PROJECT_BINARY_DIR}/browser-extension/firefox)
set(VESPER_FIREFOX_XPI ${PROJECT_BINARY_DIR}/browser-extension/vesperan-firefox.xpi)
add_custom_command(OUTPUT ${VESPER_FIREFOX_XPI}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VESPER_FIREFOX_STAGE}
    COMMAND ${CMAKE_COMMAND} -E copy ${VESPER_EXTENSION_DIR}/firefox/manifest.json ${VESPER_FIREFOX_STAGE}/manifest.json
    COMMAND ${CMAKE_COMMAND} -E copy ${VESPER_EXTENSION_DIR}/background.js ${VESPER_FIREFOX_STAGE}/background.js
    COMMAND ${CMAKE_COMMAND} -E chdir ${VESPER_FIREFOX_STAGE}
            ${CMAKE_COMMAND} -E tar cf ${VESPER_FIREFOX_XPI} --format=zip manifest.json background.js
    DEPENDS ${VESPER_EXTENSION_DIR}/firefox/manifest.json ${VESPER_EXTENSION_DIR}/background.js
    VERBATIM)
add_custom_target(vesper_firefox_extension ALL DEPENDS ${VESPER_FIREFOX_XPI})
