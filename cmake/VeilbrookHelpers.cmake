# Shared build helpers: warnings, library targets with globbed sources, one test
# executable per target with every *Test.cpp file in its tests/ folder.

# Moc runs again when a globbed source list changes, so a newly added Q_OBJECT
# header is picked up by an incremental build: the autogen step otherwise only
# watches the headers it already knew. The list is compared at configure time
# and, when it changed, the step's timestamp is removed so it runs once more.
function(veilbrook_track_sources target)
  set(listing_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" listing "${ARGN}")
  set(previous "")
  if(EXISTS ${listing_file})
    file(READ ${listing_file} previous)
  endif()
  if(NOT previous STREQUAL listing)
    file(WRITE ${listing_file} "${listing}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

function(veilbrook_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# veilbrook_add_library(NAME [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Sources: src/**/*.cpp and include/<NAME>/*.h of the calling folder.
function(veilbrook_add_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h)
  add_library(${name} STATIC ${sources})
  veilbrook_track_sources(${name} ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  veilbrook_warnings(${name})
endfunction()

# veilbrook_path_definitions("SOURCES" NAME="value" ...): adds each definition
# to the sources whose text names it, and to no other. Editing one of the
# sources re-runs the configuration, so a newly named path is picked up.
function(veilbrook_path_definitions sources)
  foreach(src ${sources})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
    file(READ ${src} text)
    set(definitions "")
    foreach(definition ${ARGN})
      string(REGEX MATCH "^[A-Z_]+" macro "${definition}")
      string(FIND "${text}" "${macro}" at)
      if(NOT at EQUAL -1)
        list(APPEND definitions "${definition}")
      endif()
    endforeach()
    if(definitions)
      set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS ${definitions})
    endif()
  endforeach()
endfunction()

# veilbrook_add_tests(NAME LIBS ... [PATH_DEFINITIONS ...] [RUN_ALONE ...]):
# builds NAME from tests/**/*Test.cpp plus tests/**/*Support.cpp, links
# GoogleTest and the shared test helpers (VeilbrookTestSupport, testsupport/)
# and registers every case with CTest.
#
# RUN_ALONE names test suites (or single Suite.Case tests) whose checks hold
# only on a machine that is not busy with other tests: a recorder's frame
# rate, a screen read back while it is being drawn, a run that takes minutes
# when it shares the processor. CTest runs them one at a time with nothing
# beside them, however many jobs it was given.
#
# The folder paths tests use (VEILBROOK_TEST_DATA, VEILBROOK_SOURCE_DIR,
# VEILBROOK_BINARY_DIR and any PATH_DEFINITIONS) are absolute, so they differ
# between checkouts; they are given only to the sources that name them, which
# keeps every other test file's compile command the same everywhere and lets
# ccache share it between checkouts.
function(veilbrook_add_tests name)
  if(NOT VEILBROOK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;PATH_DEFINITIONS;RUN_ALONE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Test.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Support.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Support.h)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${CMAKE_SOURCE_DIR}/cmake/TestMain.cpp)
  veilbrook_track_sources(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} VeilbrookTestSupport GTest::gtest GTest::gmock Qt6::Test Qt6::Widgets)
  veilbrook_path_definitions("${sources}"
      VEILBROOK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      VEILBROOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      VEILBROOK_BINARY_DIR="${CMAKE_BINARY_DIR}"
      ${ARG_PATH_DEFINITIONS})
  veilbrook_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VEILBROOK_RESOURCES=${CMAKE_SOURCE_DIR}/VeilbrookKit/resources")
  if(ARG_RUN_ALONE)
    # The cases are known only once the tests are listed, when CTest reads
    # the discovered list; this file runs after it.
    list(JOIN ARG_RUN_ALONE "|" suites)
    set(alone ${CMAKE_CURRENT_BINARY_DIR}/${name}_run_alone.cmake)
    file(WRITE ${alone}
        "foreach(test IN LISTS ${name}_TESTS)\n"
        "  if(test MATCHES \"^(${suites})(\\\\..*)?$\")\n"
        "    set_tests_properties(\"\${test}\" PROPERTIES RUN_SERIAL TRUE)\n"
        "  endif()\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${alone})
  endif()
endfunction()

# veilbrook_add_benchmarks(LIBS ...): one executable per bench/*Bench.cpp.
function(veilbrook_add_benchmarks)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Bench.cpp)
  veilbrook_copy_resources(bench-resources ${CMAKE_CURRENT_BINARY_DIR})
  foreach(src ${benches})
    get_filename_component(stem ${src} NAME_WE)
    add_executable(${stem} ${src})
    target_link_libraries(${stem} PRIVATE ${ARG_LIBS} benchmark::benchmark)
    # Each bench links the whole window library; its line tables are a
    # quarter of a gigabyte a bench and nobody steps through a bench, so
    # they stay out (symbols stay, so profiles still name functions).
    target_link_options(${stem} PRIVATE -Wl,--strip-debug)
    target_compile_definitions(${stem} PRIVATE VEILBROOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_dependencies(${stem} bench-resources)
  endforeach()
endfunction()

# A target that puts the library's resource files, and the packs built from
# them, into DIR/resources: programs look there, beside themselves, first.
function(veilbrook_copy_resources name dir)
  get_property(name_lexicon_pack GLOBAL PROPERTY VEILBROOK_NAME_LEXICON_PACK)
  get_property(given_names_pack GLOBAL PROPERTY VEILBROOK_GIVEN_NAMES_PACK)
  get_property(clinical_words_pack GLOBAL PROPERTY VEILBROOK_CLINICAL_WORDS_PACK)
  get_property(rule_scan_pack GLOBAL PROPERTY VEILBROOK_RULE_SCAN_PACK)
  get_property(ruleset_pack GLOBAL PROPERTY VEILBROOK_RULESET_PACK)
  add_custom_target(${name}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/VeilbrookKit/resources ${dir}/resources
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${name_lexicon_pack} ${dir}/resources/name-tagger/lexicon.pack
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${given_names_pack} ${dir}/resources/given-names.pack
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${clinical_words_pack} ${dir}/resources/name-tagger/clinical-words.pack
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${rule_scan_pack} ${dir}/resources/ruleset-scan.pack
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ruleset_pack} ${dir}/resources/ruleset.pack
    VERBATIM)
  add_dependencies(${name} name-lexicon-pack rule-scan-pack ruleset-pack)
endfunction()
