# Velmor's folder libraries. src/layers.txt names, for every source folder, the folders its code
# may use; each folder's CMakeLists.txt lists its sources and the outside libraries it needs, and
# velmor_library links it to exactly the folder libraries the table allows, so that a call across
# the layers fails to link the lower library's own tests as well as failing the include-rule test.

function(velmor_folder_target_name folder out)
    string(REPLACE "/" "_" name "${folder}")
    string(TOLOWER "velmor_${name}" name)
    set(${out} ${name} PARENT_SCOPE)
endfunction()

set(VELMOR_FOLDERS "")
file(STRINGS ${PROJECT_SOURCE_DIR}/src/layers.txt velmor_layer_lines REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/layers.txt)
foreach(line ${velmor_layer_lines})
    string(STRIP "${line}" line)
    if(line STREQUAL "")
        continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(GET fields 0 folder)
    list(GET fields 1 layer)
    list(SUBLIST fields 2 -1 uses)
    list(REMOVE_ITEM uses "-")
    velmor_folder_target_name(${folder} target)
    list(APPEND VELMOR_FOLDERS ${folder})
    set(VELMOR_LAYER_${target} ${layer})
    set(VELMOR_USES_${target} ${uses})
endforeach()

# A folder's static library: its sources, the folder libraries the table allows, and LINKS (the
# Qt modules and outside libraries its code uses).
function(velmor_library folder)
    cmake_parse_arguments(arg "" "" "SOURCES;LINKS" ${ARGN})
    velmor_folder_target_name(${folder} target)
    if(NOT DEFINED VELMOR_LAYER_${target})
        message(FATAL_ERROR "src/layers.txt has no line for the folder ${folder}")
    endif()
    add_library(${target} STATIC ${arg_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${arg_LINKS})
    foreach(used ${VELMOR_USES_${target}})
        velmor_folder_target_name(${used} dependency)
        target_link_libraries(${target} PUBLIC ${dependency})
    endforeach()
    # The application folders reach each other through the service registry, so their
    # libraries depend on each other; the linker takes such a cycle in a few passes.
    if(VELMOR_LAYER_${target} STREQUAL "application")
        set_target_properties(${target} PROPERTIES LINK_INTERFACE_MULTIPLICITY 3)
    endif()
endfunction()

# Gives a program every folder library through the top one, which uses all the others.
function(velmor_link_all target)
    target_link_libraries(${target} PRIVATE velmor_app)
endfunction()
