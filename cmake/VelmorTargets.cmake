# Velmor's folder libraries. src/layers.txt lists every source folder in one order, lowest first;
# a folder's code may use the folders listed before it. Each folder's CMakeLists.txt lists its
# sources and the outside libraries it needs, and velmor_library links it to exactly the folder
# libraries before it, so the libraries depend on each other in one direction only.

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
    velmor_folder_target_name(${folder} target)
    set(VELMOR_LAYER_${target} ${layer})
    set(VELMOR_USES_${target} ${VELMOR_FOLDERS})
    list(APPEND VELMOR_FOLDERS ${folder})
endforeach()

# A folder's static library: its sources, the folder libraries listed before it, and LINKS (the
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
endfunction()

# Gives a program every folder library through the top one, which uses all the others.
function(velmor_link_all target)
    target_link_libraries(${target} PRIVATE velmor_app)
endfunction()
