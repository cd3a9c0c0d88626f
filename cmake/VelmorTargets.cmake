# One static library per source folder. Folders are listed once here, lowest first; a folder
# without sources yet produces no library. Executables link all of them as one group, so the
# folders may call each other the way the program's units do.
set(VELMOR_FOLDERS
    Platform
    Platform/SyntEdit
    Utils
    CodeCompletion
    Editor
    Services
    Services/Scripting
    Debugger
    Toolboxes
    Dialogs
    experimental
    App)
set(VELMOR_LIBRARIES "")
set(VELMOR_EXTERNAL_LIBRARIES
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Xml Qt6::DBus
    QScintilla::QScintilla PkgConfig::UCHARDET PkgConfig::PYTHON3 Threads::Threads)

function(velmor_folder_target_name folder out)
    string(REPLACE "/" "_" name "${folder}")
    string(TOLOWER "velmor_${name}" name)
    set(${out} ${name} PARENT_SCOPE)
endfunction()

# With Ninja, moc runs again only when a file it already knows changes, so a header added to a
# folder would never be seen: drop the target's moc stamp whenever its file list changes.
function(velmor_refresh_moc target sources)
    set(list_file ${CMAKE_BINARY_DIR}/sourcelists/${target}.txt)
    set(old_list "")
    if(EXISTS ${list_file})
        file(READ ${list_file} old_list)
    endif()
    if(NOT old_list STREQUAL "${sources}")
        file(WRITE ${list_file} "${sources}")
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    endif()
endfunction()

function(velmor_add_folder_library folder)
    if(folder STREQUAL "App")
        set(dir ${PROJECT_SOURCE_DIR}/src)
    else()
        set(dir ${PROJECT_SOURCE_DIR}/src/${folder})
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    if(NOT sources)
        return()
    endif()
    velmor_folder_target_name(${folder} target)
    add_library(${target} STATIC ${sources})
    velmor_refresh_moc(${target} "${sources}")
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(${target} PUBLIC
        VELMOR_ENDPOINT_BASE_DEFAULT="${VELMOR_ENDPOINT_BASE_DEFAULT}")
    target_link_libraries(${target} PUBLIC ${VELMOR_EXTERNAL_LIBRARIES})
    set(VELMOR_LIBRARIES ${VELMOR_LIBRARIES} ${target} PARENT_SCOPE)
endfunction()

# Links every folder library into an executable as one group (they call each other).
function(velmor_link_all target)
    string(REPLACE ";" "," group "${VELMOR_LIBRARIES}")
    target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${group}>")
    target_link_libraries(${target} PRIVATE ${VELMOR_EXTERNAL_LIBRARIES})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(${target} PRIVATE
        VELMOR_ENDPOINT_BASE_DEFAULT="${VELMOR_ENDPOINT_BASE_DEFAULT}")
endfunction()
