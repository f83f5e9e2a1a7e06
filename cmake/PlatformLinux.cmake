# The Linux desktop platform reads the X11 display through xcb (with the EWMH and X-Resource helpers) and
# talks to logind over D-Bus.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VesperXcb REQUIRED IMPORTED_TARGET xcb xcb-ewmh xcb-res)
find_package(Qt6 REQUIRED COMPONENTS DBus)

if(TARGET vesper_platform_linux)
    target_link_libraries(vesper_platform_linux PUBLIC PkgConfig::VesperXcb Qt6::DBus)
endif()
