# The libraries and their static twins.
#
# A library NAME is compiled once, into the object library NAME_objects, with
# hidden visibility: only what the public headers (include/) and the headers
# of the runtime the libraries share declare is exported (those headers say
# so with "#pragma GCC visibility push(default)"). The objects are linked
# into
#   NAME         the shared library that is installed, with a versioned
#                soname; hosts and the installed tools link it;
#   NAME_static  a static archive of the same objects for the white-box
#                programs (tests, benchmarks, fuzz targets, the build-tree
#                tools that share the tests' writers), which reach the
#                internals that the shared library hides.
# A program links one of the two, never both: the runtime (memory pool,
# debug log, Global block) must exist once in a process.

include(GNUInstallDirs)

# Shared libraries of a 0.x version change their interface with the minor
# number, so that is part of the soname until 1.0.
if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(KWAV_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
    set(KWAV_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

# kwav_library_twins(NAME [LIBRARY...]): NAME and NAME_static from
# NAME_objects; each LIBRARY is one of ours that NAME is built on (its shared
# form for NAME, its static twin for NAME_static).
function(kwav_library_twins name)
    set_target_properties(${name}_objects PROPERTIES
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    add_library(${name} SHARED)
    target_link_libraries(${name} PRIVATE ${name}_objects)
    target_include_directories(${name} PUBLIC
        $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/kwav>)
    set_target_properties(${name} PROPERTIES
        VERSION ${PROJECT_VERSION}
        SOVERSION ${KWAV_SOVERSION}
        LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/kwav_exports.map)
    # Appended, so the sanitizer and fuzzer link options of those builds stay.
    target_link_options(${name} PRIVATE "-Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/kwav_exports.map")
    # Undefined symbols are link errors, not surprises at load time; a
    # sanitized library leaves its runtime's symbols to the program.
    if(NOT KWAV_SANITIZE AND NOT KWAV_FUZZ AND NOT KWAV_TSAN)
        target_link_options(${name} PRIVATE "-Wl,--no-undefined")
    endif()
    add_library(${name}_static STATIC)
    target_link_libraries(${name}_static PUBLIC ${name}_objects)
    foreach(base ${ARGN})
        target_link_libraries(${name} PUBLIC ${base})
        target_link_libraries(${name}_static PUBLIC ${base}_static)
    endforeach()
endfunction()

# A program is white-box when it links one of the white-box include sets or
# the test support library (which links them).
function(kwav_is_whitebox target out)
    get_target_property(libs ${target} LINK_LIBRARIES)
    set(${out} FALSE PARENT_SCOPE)
    if(libs)
        foreach(lib ${libs})
            if(lib MATCHES "^(kwavlo_whitebox|kwavevent_whitebox|kwavtestsupport)$")
                set(${out} TRUE PARENT_SCOPE)
            endif()
        endforeach()
    endif()
endfunction()

# Swaps our shared libraries for their static twins in a link list.
function(kwav_swap_twins target property)
    get_target_property(libs ${target} ${property})
    if(NOT libs)
        return()
    endif()
    set(swapped)
    foreach(lib ${libs})
        foreach(name kwavlo kwavevent kwavevent_net)
            if(NOT TARGET ${name}_static)
                continue()
            endif()
            if(lib STREQUAL "${name}")
                set(lib ${name}_static)
            elseif(lib STREQUAL "$<LINK_ONLY:${name}>")
                set(lib "$<LINK_ONLY:${name}_static>")
            endif()
        endforeach()
        list(APPEND swapped "${lib}")
    endforeach()
    set_target_properties(${target} PROPERTIES ${property} "${swapped}")
endfunction()

# Called once every target is defined: every white-box program of this
# directory links the static twins, whatever its own CMakeLists names
# (areas may simply say kwavevent).
function(kwav_whitebox_links)
    get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY" OR t MATCHES "_objects$|_static$")
            continue()
        endif()
        kwav_is_whitebox(${t} whitebox)
        if(whitebox OR t STREQUAL "kwavtestsupport")
            kwav_swap_twins(${t} LINK_LIBRARIES)
            kwav_swap_twins(${t} INTERFACE_LINK_LIBRARIES)
        endif()
    endforeach()
endfunction()
