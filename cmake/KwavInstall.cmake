# What `cmake --install` puts into the prefix:
#   lib/      the shared libraries with versioned sonames
#   include/kwav/  the public headers (include/ of the source tree)
#   bin/      the command-line tools (when KWAV_TOOLS is on)
#   lib/cmake/kwav/  the CMake package: find_package(kwav) gives the imported
#             targets kwav::kwavlo, kwav::kwavevent (and kwav::kwavevent_net
#             when that library is built)
#   lib/pkgconfig/   kwavlo.pc, kwavevent.pc (and kwavevent_net.pc)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KWAV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kwav)
set(KWAV_INSTALLED_LIBRARIES)
foreach(lib kwavlo kwavevent kwavevent_net)
    if(TARGET ${lib})
        list(APPEND KWAV_INSTALLED_LIBRARIES ${lib})
    endif()
endforeach()

install(TARGETS ${KWAV_INSTALLED_LIBRARIES} EXPORT kwavTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        NAMELINK_COMPONENT Development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kwav)
file(GLOB KWAV_PUBLIC_HEADERS ${CMAKE_SOURCE_DIR}/include/*.h ${CMAKE_SOURCE_DIR}/include/*.hpp)
install(FILES ${KWAV_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kwav COMPONENT Development)

install(EXPORT kwavTargets NAMESPACE kwav:: DESTINATION ${KWAV_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/kwavConfig.cmake.in
    ${CMAKE_BINARY_DIR}/cmake/kwavConfig.cmake INSTALL_DESTINATION ${KWAV_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/kwavConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/kwavConfig.cmake ${CMAKE_BINARY_DIR}/cmake/kwavConfigVersion.cmake
    DESTINATION ${KWAV_CMAKE_DIR} COMPONENT Development)

# pkg-config: one file per library; each names the one it is built on.
set(KWAV_PC_REQUIRES_kwavlo "")
set(KWAV_PC_DESCRIPTION_kwavlo "kwav low-level audio library: software mixer, sounds and banks, outputs")
set(KWAV_PC_REQUIRES_kwavevent "kwavlo = ${PROJECT_VERSION}")
set(KWAV_PC_DESCRIPTION_kwavevent "kwav event system: projects, events and music on top of kwavlo")
set(KWAV_PC_REQUIRES_kwavevent_net "kwavevent = ${PROJECT_VERSION}")
set(KWAV_PC_DESCRIPTION_kwavevent_net "kwav live update of a running event system over the network")
file(RELATIVE_PATH KWAV_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" KWAV_PC_TO_PREFIX "${KWAV_PC_TO_PREFIX}")
foreach(lib ${KWAV_INSTALLED_LIBRARIES})
    set(KWAV_PC_NAME ${lib})
    set(KWAV_PC_REQUIRES "${KWAV_PC_REQUIRES_${lib}}")
    set(KWAV_PC_DESCRIPTION "${KWAV_PC_DESCRIPTION_${lib}}")
    configure_file(${CMAKE_SOURCE_DIR}/cmake/kwav.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endforeach()

# The tools a user runs: the player, the bank builder and the demo programs.
# They find the libraries of their own prefix.
if(KWAV_TOOLS)
    set(KWAV_INSTALLED_TOOLS)
    foreach(tool kwav-play kwbtool kwav-make-demo kwav-demo kwav-live)
        if(TARGET ${tool})
            list(APPEND KWAV_INSTALLED_TOOLS ${tool})
            set_target_properties(${tool} PROPERTIES
                INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
        endif()
    endforeach()
    install(TARGETS ${KWAV_INSTALLED_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
