# Everything comes from Debian's packages; nothing is downloaded at build time.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network Xml DBus Test)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(PYTHON3 REQUIRED IMPORTED_TARGET python3-embed)
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)

# The embedded interpreter (Velmor::Python). Linked from the distribution's static library when
# it ships one, the way the distribution links its own python3.x program: Python code runs about
# twice as fast here as on the shared library (built position-independent, every call between the
# interpreter's own functions goes through the PLT), and the dynamic loader has tens of thousands
# of fewer relocations to do before main(). The program is then not position-independent, as the
# distribution's python3.x is not, and exports the interpreter's C API (Py*, _Py*) for the
# extension modules Python code imports; the whole library is linked in, so every function of the
# API is there. VELMOR_STATIC_PYTHON=OFF, or no static library, links the shared one.
option(VELMOR_STATIC_PYTHON "Link the embedded interpreter from its static library when found" ON)
find_file(PYTHON3_STATIC_LIBRARY libpython${PYTHON3_VERSION}.a
    PATHS ${PYTHON3_PREFIX}/lib/python${PYTHON3_VERSION}
    PATH_SUFFIXES config-${PYTHON3_VERSION}-${CMAKE_LIBRARY_ARCHITECTURE}
    NO_DEFAULT_PATH)
add_library(Velmor::Python INTERFACE IMPORTED)
if(VELMOR_STATIC_PYTHON AND PYTHON3_STATIC_LIBRARY AND NOT VELMOR_FUZZ)
    pkg_check_modules(PYTHON3_STATIC_DEPS IMPORTED_TARGET expat zlib)
endif()
if(VELMOR_STATIC_PYTHON AND PYTHON3_STATIC_LIBRARY AND PYTHON3_STATIC_DEPS_FOUND AND NOT VELMOR_FUZZ)
    message(STATUS "Embedded Python: static, ${PYTHON3_STATIC_LIBRARY}")
    set_target_properties(Velmor::Python PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${PYTHON3_INCLUDE_DIRS}"
        INTERFACE_LINK_LIBRARIES
            "$<LINK_LIBRARY:WHOLE_ARCHIVE,${PYTHON3_STATIC_LIBRARY}>;PkgConfig::PYTHON3_STATIC_DEPS;${CMAKE_DL_LIBS};m;util;Threads::Threads"
        INTERFACE_LINK_OPTIONS
            "-no-pie;LINKER:--export-dynamic-symbol=Py*;LINKER:--export-dynamic-symbol=_Py*")
else()
    message(STATUS "Embedded Python: shared library")
    set_target_properties(Velmor::Python PROPERTIES INTERFACE_LINK_LIBRARIES PkgConfig::PYTHON3)
endif()

# QScintilla ships no CMake package.
get_target_property(_qt_core_include Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
find_path(QSCINTILLA_INCLUDE_DIR Qsci/qsciscintilla.h
    HINTS ${_qt_core_include} /usr/include/x86_64-linux-gnu/qt6 /usr/include/qt6
    PATH_SUFFIXES .. qt6)
find_library(QSCINTILLA_LIBRARY NAMES qscintilla2_qt6)
if(NOT QSCINTILLA_INCLUDE_DIR OR NOT QSCINTILLA_LIBRARY)
    message(FATAL_ERROR "QScintilla for Qt 6 not found (Debian package libqscintilla2-qt6-dev)")
endif()
add_library(QScintilla::QScintilla UNKNOWN IMPORTED)
set_target_properties(QScintilla::QScintilla PROPERTIES
    IMPORTED_LOCATION ${QSCINTILLA_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${QSCINTILLA_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "Qt6::Widgets")

if(VELMOR_TESTS)
    find_package(GTest REQUIRED)
endif()
if(VELMOR_BENCH)
    find_package(benchmark REQUIRED)
endif()
