# Helpers that keep the per-folder CMake files short.
#
# mv_add_library(NAME DIRS dir... [LIBS lib...])
#   One static library from every .cpp/.h in the given folders (main.cpp excluded).
#   A folder without sources yet gives an INTERFACE library, so dependants can link it already.
function(mv_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
    list(APPEND sources ${found})
  endforeach()
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${name} STATIC ${sources})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${ARG_DIRS})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${ARG_DIRS})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# mv_add_tests(NAME DIR dir LIBS lib... [PROPERTIES prop value ...])
#   One GoogleTest executable from the folder's test_*.cpp files and the shared test main;
#   every test case becomes its own CTest test, so ctest -j runs them in parallel.
function(mv_add_tests name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS;PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${ARG_DIR}/test_*.cpp" "${ARG_DIR}/*.h")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE mv_testsupport ${ARG_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()

# mv_add_bundle_target(NAME)
#   A target that builds what the application bundle holds: every executable below the given folders
#   whose output lies inside MV_BUNDLE_DIR (the application, the launcher, the bundle's tools), and
#   nothing else, so that the program can start without the tests being built first.
function(mv_add_bundle_target name)
  set(pending ${ARGN})
  set(bundled)
  while(pending)
    list(POP_FRONT pending dir)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        get_target_property(output ${target} RUNTIME_OUTPUT_DIRECTORY)
        string(FIND "${output}/" "${MV_BUNDLE_DIR}/" at)
        if(output AND at EQUAL 0)
          list(APPEND bundled ${target})
        endif()
      endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
  endwhile()
  add_custom_target(${name})
  if(bundled)
    add_dependencies(${name} ${bundled})
  endif()
endfunction()
