# Helpers that keep each component's CMakeLists.txt to a few lines.
include(GNUInstallDirs)
#
#   ostrel_library(ostrel_core ALIAS Core SOURCES a.cpp b.cpp DEPS Ostrel::Engine)
#   ostrel_test(core_test SOURCES a_test.cpp DEPS Ostrel::Core)

set(OSTREL_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# A library of the framework: static, with the repository as its include root, needing
# C++20 of its users, installed and exported as Ostrel::<ALIAS>. TEST_SUPPORT marks the
# fixtures of tests, which are neither installed nor exported.
function(ostrel_library name)
  cmake_parse_arguments(ARG "TEST_SUPPORT" "ALIAS" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_options(${name} PRIVATE ${OSTREL_WARNINGS})
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${ARG_ALIAS})
  add_library(Ostrel::${ARG_ALIAS} ALIAS ${name})
  if(NOT ARG_TEST_SUPPORT)
    install(TARGETS ${name} EXPORT OstrelTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endfunction()

# One test binary per folder; every test case is registered with ctest on its own, so
# process-wide state never leaks from one case into the next.
function(ostrel_test name)
  if(NOT OSTREL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT;ENVIRONMENT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Ostrel::Testing GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${OSTREL_WARNINGS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # ENVIRONMENT: one NAME=value for every case of the binary (the test command's own
  # sanitizer settings are replaced by it, so it names all of them).
  if(ARG_ENVIRONMENT)
    set(environment ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  # Each case is labelled with its binary, so that a run can pick one binary (`ctest -L`).
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${name} ${environment})
endfunction()

# Sources of a folder shared by several components: every .cpp except tests and program
# mains, picked up again when files are added. RECURSE takes the subfolders too (assets/).
function(ostrel_glob_sources out)
  cmake_parse_arguments(ARG "RECURSE" "" "" ${ARGN})
  ostrel_glob_files(all "*.cpp" ${ARG_RECURSE})
  list(FILTER all EXCLUDE REGEX "(_test|_main)\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(ostrel_glob_tests out)
  cmake_parse_arguments(ARG "RECURSE" "" "" ${ARGN})
  ostrel_glob_files(all "*_test.cpp" ${ARG_RECURSE})
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(ostrel_glob_files out pattern recurse)
  if(recurse)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  else()
    file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  endif()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# A code module loaded at run time by platform/modules (a MODULE library). It links no
# framework library: the framework's symbols resolve against the host that loads it, so the
# process holds one copy of every process-wide state. Framework headers are on its include
# path.
#
#   ostrel_module(sample_game SOURCES app.cpp)
function(ostrel_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${OSTREL_WARNINGS})
  set_target_properties(${name} PROPERTIES PREFIX "")
endfunction()

# An executable that loads code modules: it exports its symbols and links the given
# framework libraries whole, so functions the host itself never calls exist for modules too.
#
#   ostrel_module_host(ostrel_launcher LIBRARIES ostrel_launcher_lib ostrel_assets)
function(ostrel_module_host target)
  cmake_parse_arguments(ARG "" "" "LIBRARIES" ${ARGN})
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  foreach(lib IN LISTS ARG_LIBRARIES)
    target_link_libraries(${target} PRIVATE ${lib})
    target_link_options(${target} PRIVATE "LINKER:--whole-archive,$<TARGET_FILE:${lib}>,--no-whole-archive")
  endforeach()
endfunction()
