# Everything comes from Debian's packages; nothing is downloaded at build time.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network Xml DBus Test)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(PYTHON3 REQUIRED IMPORTED_TARGET python3-embed)
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)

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
