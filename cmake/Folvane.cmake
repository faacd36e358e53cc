# Build plumbing shared by every folder. Each call below is one line in a folder's
# CMakeLists.txt:
#   folvane_library(name [SHARED] [SOURCES ...] [LIBS ...] [PRIVATE_LIBS ...])
#                                                       static library, by default of all *.cpp of the
#                                                       folder; LIBS are what its public headers need
#                                                       (passed on to its users), PRIVATE_LIBS what only
#                                                       its sources need. SHARED for a library that holds
#                                                       state of which a process has one (the window
#                                                       layer, its desktop services, the class library):
#                                                       a program and the modules it loads use one copy,
#                                                       bin/lib<name>.so, installed into lib/
#   folvane_program(name [NO_INSTALL] [VERSION a.b.c.d] SOURCES ... [LIBS ...])
#                                                       a program in bin/ (installed unless NO_INSTALL),
#                                                       carrying the suite's version note (or VERSION)
#   folvane_module(name [NO_INSTALL] SOURCES ... [LIBS ...])   a library loaded by name: bin/<name>.so
#   folvane_benchmark(name SOURCES ... [LIBS ...])     a benchmark program in bin/, not installed
#   folvane_tests(name [SOURCES ...] [LIBS ...])        the folder's test program from tests/*.cpp;
#                                                       every tests/helpers/<prog>.cpp becomes a
#                                                       helper program <prog> in bin/ (not installed)
#                                                       that links the helper side of the line protocol,
#                                                       every tests/modules/<name>.cpp a module
#                                                       bin/<name>.so (not installed) for them to load
#
# A folder's own directory is its public include path. Headers that only the folder's
# sources (and its tests) may include live in <folder>/internal/, which is on the include
# path of that folder's targets and of no other.
#
# Options: FOLVANE_SANITIZE builds everything with the address and undefined-behaviour
# sanitizers; FOLVANE_PCH=OFF compiles without precompiled headers (every file must then
# include what it uses).

set(FOLVANE_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# The suite's version, "major.minor.release.build": every program of the suite and every
# library loaded by name carries it as its version note (what TOstFile::GetVersionText
# reads), and the install command writes it into the machine's settings as "Install",
# from the file beside the build.
set(FOLVANE_SUITE_VERSION 1.0.0.0)
file(WRITE ${CMAKE_BINARY_DIR}/folvane-version.txt "${FOLVANE_SUITE_VERSION}\n")

# The note in its own C file, one per version, the same layout as OST_FILE_VERSION.
function(_folvane_version_note target version)
  string(REPLACE "." ";" parts ${version})
  list(LENGTH parts count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "${target}: a version has four numbers, not ${version}")
  endif()
  string(JOIN ", " numbers ${parts})
  set(file ${CMAKE_BINARY_DIR}/version-notes/note-${version}.c)
  set(text [=[/* The version note of the suite's programs, made by cmake/Folvane.cmake. */
__attribute__((section(".note.folvane.version"), used, aligned(4))) static const struct {
    unsigned nameSize, descSize, type;
    char name[8];
    unsigned desc[4];
} folvaneVersionNote = {8, 16, 0x4F56u, "Folvane", {@numbers@}};
]=])
  string(CONFIGURE "${text}" text @ONLY)
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${file} "${text}")
  endif()
  target_sources(${target} PRIVATE ${file})
  set_source_files_properties(${file} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Installed programs and modules (bin/) find the shared libraries in lib/ beside it.
set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib")

# Precompiled headers: the Qt and standard headers most units include, in three sets by
# what a target links (a windowless target never sees a QtGui or QtWidgets header), and a
# fourth for the test programs. Each set is compiled once for all targets that are
# compiled alike (see folvane_precompile_headers). Nothing may rely on them: every file
# still includes what it uses.
set(FOLVANE_PCH_CORE
  <QtCore/QString> <QtCore/QByteArray> <QtCore/QStringList> <QtCore/QList>
  <QtCore/QObject> <QtCore/QCoreApplication> <QtCore/QFile> <QtCore/QDir>
  <QtCore/QFileInfo> <QtCore/QElapsedTimer> <QtCore/QRegularExpression>
  <QtCore/QDateTime> <QtCore/QTimer> <QtCore/QHash> <QtCore/QSet> <QtCore/QMap>
  <QtCore/QVariant> <QtCore/QUrl>
  <memory> <vector> <string> <functional> <cstdint> <algorithm> <map> <optional>)
set(FOLVANE_PCH_GUI ${FOLVANE_PCH_CORE}
  <QtGui/QImage> <QtGui/QPainter> <QtGui/QPixmap> <QtGui/QColor> <QtGui/QFont>
  <QtGui/QFontMetrics> <QtGui/QGuiApplication> <QtGui/QKeyEvent> <QtGui/QMouseEvent>
  <QtGui/QCursor>)
set(FOLVANE_PCH_WIDGETS ${FOLVANE_PCH_GUI}
  <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QMenu> <QtWidgets/QLineEdit>)

function(_folvane_common target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Werror)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING)
endfunction()

# Every program of a sanitized build starts with the project's sanitizer options.
function(_folvane_program target)
  _folvane_common(${target})
  if(FOLVANE_SANITIZE)
    target_sources(${target} PRIVATE ${FOLVANE_CMAKE_DIR}/SanitizerDefaults.cpp)
    set_source_files_properties(${FOLVANE_CMAKE_DIR}/SanitizerDefaults.cpp PROPERTIES
      COMPILE_DEFINITIONS "FOLVANE_LSAN_SUPPRESSIONS=\"${FOLVANE_CMAKE_DIR}/lsan.supp\""
      SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# A target that gets precompiled headers (TESTS for a folder's test program, TEST_SIDE
# for a program that only a build with the tests has, such as a test helper): it gets
# its set at the end of its folder's CMakeLists.txt, once everything it links is known
# and while the folder's own imported targets (pkg-config) are still in sight.
function(_folvane_pch target)
  cmake_parse_arguments(A "TESTS;TEST_SIDE" "" "" ${ARGN})
  if(FOLVANE_PCH)
    if(A_TESTS)
      set_property(TARGET ${target} PROPERTY FOLVANE_PCH_TESTS ON)
    endif()
    if(A_TESTS OR A_TEST_SIDE)
      set_property(TARGET ${target} PROPERTY FOLVANE_PCH_TEST_SIDE ON)
    endif()
    # (EVAL, so that the target's name is expanded now rather than at the call)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _folvane_precompile_headers [[${target}]])")
  endif()
endfunction()

# Everything target links, directly or through other targets, public or not.
function(_folvane_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(NOT TARGET ${item})
      continue()
    endif()
    get_target_property(libs ${item} INTERFACE_LINK_LIBRARIES)
    get_target_property(type ${item} TYPE)
    get_target_property(imported ${item} IMPORTED)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own ${item} LINK_LIBRARIES)
      if(own)
        list(APPEND libs ${own})
      endif()
    endif()
    foreach(lib ${libs})
      if(lib MATCHES "^\\$<LINK_ONLY:(.+)>$")
        set(lib ${CMAKE_MATCH_1})
      elseif(lib MATCHES "^\\$<")
        continue()
      endif()
      if(lib)
        list(APPEND queue ${lib})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Gives a target the header set of what it links. Each set is compiled once per way of
# compiling and shared: a target reuses the header of a target with the same flags whose
# definitions it has all of (GCC checks that a definition the header was compiled without
# does not concern it, and -Winvalid-pch makes a refused header an error); otherwise it
# compiles its own. What the tests add never lends its header to the rest, so that
# switching the tests on changes no compile command of a tree built without them (the
# install command's tree, which the test command builds on).
function(_folvane_precompile_headers target)
  _folvane_link_closure(${target} links)
  get_target_property(tests ${target} FOLVANE_PCH_TESTS)
  get_target_property(test_side ${target} FOLVANE_PCH_TEST_SIDE)
  if("Qt6::Widgets" IN_LIST links)
    set(kind WIDGETS)
  elseif("Qt6::Gui" IN_LIST links)
    set(kind GUI)
  else()
    set(kind CORE)
  endif()
  set(headers ${FOLVANE_PCH_${kind}})
  if(tests)
    set(kind TESTS)
    list(APPEND headers <gtest/gtest.h> ${CMAKE_SOURCE_DIR}/testsupport/FolvaneTest.h)
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  if(NOT definitions)
    set(definitions "")
  endif()
  # A shared library defines <name>_EXPORTS.
  if(type STREQUAL "SHARED_LIBRARY")
    list(APPEND definitions ${target}_EXPORTS)
  endif()
  # What the linked targets add to the command line; pkg-config gives definitions as options.
  foreach(lib ${links})
    if(TARGET ${lib})
      get_target_property(used ${lib} INTERFACE_COMPILE_DEFINITIONS)
      if(used)
        list(APPEND definitions ${used})
      endif()
      get_target_property(used ${lib} INTERFACE_COMPILE_OPTIONS)
      foreach(option ${used})
        if(option MATCHES "^-D(.+)$")
          list(APPEND definitions ${CMAKE_MATCH_1})
        elseif(option)
          list(APPEND options ${option})
        endif()
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES definitions)
  list(REMOVE_DUPLICATES options) # the command line names each once
  string(MD5 group "${kind};${type};${visibility};${options}")
  get_property(owners GLOBAL PROPERTY FOLVANE_PCH_OWNERS_${group})
  set(registry FOLVANE_PCH_OWNERS_${group})
  if(test_side)
    get_property(test_owners GLOBAL PROPERTY FOLVANE_PCH_TEST_OWNERS_${group})
    list(APPEND owners ${test_owners})
    set(registry FOLVANE_PCH_TEST_OWNERS_${group})
  endif()
  foreach(owner ${owners})
    get_property(needed TARGET ${owner} PROPERTY FOLVANE_PCH_DEFINITIONS)
    set(missing FALSE)
    foreach(definition ${needed})
      if(NOT definition IN_LIST definitions)
        set(missing TRUE)
        break()
      endif()
    endforeach()
    if(NOT missing)
      target_precompile_headers(${target} REUSE_FROM ${owner})
      return()
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY FOLVANE_PCH_DEFINITIONS "${definitions}")
  set_property(GLOBAL APPEND PROPERTY ${registry} ${target})
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# The internal headers of the folder at dir, for the targets of that folder only.
function(_folvane_internal target dir)
  if(IS_DIRECTORY ${dir}/internal)
    target_include_directories(${target} PRIVATE ${dir}/internal)
  endif()
endfunction()

function(_folvane_sources out)
  file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(folvane_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;LIBS;PRIVATE_LIBS;PUBLIC_INCLUDES" ${ARGN})
  if(NOT A_SOURCES)
    _folvane_sources(A_SOURCES)
  endif()
  if(NOT A_SOURCES)
    return() # a folder laid out before its first unit
  endif()
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
    # Calls inside the library stay direct, as in a static one: nothing replaces its symbols.
    target_compile_options(${name} PRIVATE -fno-semantic-interposition)
    install(TARGETS ${name} LIBRARY DESTINATION lib)
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  _folvane_common(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${A_PUBLIC_INCLUDES})
  _folvane_internal(${name} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Qt6::Core ${A_LIBS})
  target_link_libraries(${name} PRIVATE ${A_PRIVATE_LIBS})
  _folvane_pch(${name})
endfunction()

function(folvane_program name)
  cmake_parse_arguments(A "NO_INSTALL" "VERSION" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    _folvane_sources(A_SOURCES)
  endif()
  if(NOT A_VERSION)
    set(A_VERSION ${FOLVANE_SUITE_VERSION})
  endif()
  add_executable(${name} ${A_SOURCES})
  _folvane_version_note(${name} ${A_VERSION})
  _folvane_program(${name})
  _folvane_internal(${name} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE Qt6::Core ${A_LIBS})
  _folvane_pch(${name})
  if(NOT A_NO_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION bin)
  endif()
endfunction()

function(_folvane_module name)
  add_library(${name} MODULE ${ARGN})
  _folvane_common(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
endfunction()

function(folvane_module name)
  cmake_parse_arguments(A "NO_INSTALL" "" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    _folvane_sources(A_SOURCES)
  endif()
  _folvane_module(${name} ${A_SOURCES})
  _folvane_version_note(${name} ${FOLVANE_SUITE_VERSION})
  _folvane_internal(${name} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(NOT A_NO_INSTALL)
    install(TARGETS ${name} LIBRARY DESTINATION bin)
  endif()
endfunction()

# Test programs: one per folder, labelled by the folder, each test case run as its own
# CTest test so that they run in parallel.
function(folvane_tests name)
  if(NOT FOLVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT A_SOURCES)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  _folvane_program(${name})
  # The tests of a folder see its insides.
  _folvane_internal(${name} ${CMAKE_CURRENT_SOURCE_DIR}/..)
  # Tests and their helpers run under a (off-screen) QApplication, whatever they test.
  target_link_libraries(${name} PRIVATE folvane_testmain Qt6::Widgets ${A_LIBS})
  # The tests' own code is compiled without optimisation (it is compiled far more often
  # than it runs long); the code under test keeps the flags of the build type.
  target_compile_options(${name} PRIVATE -O0)
  _folvane_pch(${name} TESTS)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/helpers/*.cpp)
  foreach(helper ${helpers})
    get_filename_component(helper_name ${helper} NAME_WE)
    add_executable(${helper_name} ${helper})
    _folvane_program(${helper_name})
    _folvane_internal(${helper_name} ${CMAKE_CURRENT_SOURCE_DIR}/..)
    target_link_libraries(${helper_name} PRIVATE folvane_helper Qt6::Widgets ${A_LIBS})
    _folvane_pch(${helper_name} TEST_SIDE)
    add_dependencies(${name} ${helper_name})
  endforeach()
  file(GLOB modules CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/modules/*.cpp)
  foreach(module ${modules})
    get_filename_component(module_name ${module} NAME_WE)
    _folvane_module(${module_name} ${module})
    _folvane_internal(${module_name} ${CMAKE_CURRENT_SOURCE_DIR}/..)
    target_link_libraries(${module_name} PRIVATE Qt6::Widgets ${A_LIBS})
    add_dependencies(${name} ${module_name})
  endforeach()
  file(RELATIVE_PATH label ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/..)
  # The sanitizers make a test several times slower.
  if(FOLVANE_SANITIZE)
    set(test_timeout 480)
  else()
    set(test_timeout 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    PROPERTIES LABELS ${label} TIMEOUT ${test_timeout})
endfunction()

# A benchmark: a program run by hand, neither installed nor run by CTest.
function(folvane_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _folvane_program(${name})
  _folvane_internal(${name} ${CMAKE_CURRENT_SOURCE_DIR})
  _folvane_internal(${name} ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PRIVATE Qt6::Core ${A_LIBS})
  _folvane_pch(${name})
endfunction()

# The layers that the windowless servers stand on must not bring in the GUI part of Qt.
# Walks everything a target links, public or not, and fails the configure step when
# QtGui or QtWidgets is among it.
function(folvane_check_headless)
  foreach(target ${ARGN})
    if(NOT TARGET ${target})
      continue()
    endif()
    _folvane_link_closure(${target} linked)
    foreach(item ${linked})
      if(item MATCHES "^Qt6::(Gui|Widgets|PrintSupport)$")
        message(FATAL_ERROR "${target} must link QtCore only, but it links ${item} (among: ${linked})")
      endif()
    endforeach()
  endforeach()
endfunction()
