# ped_add_qtest(NAME SOURCES ... LIBS ... [LABELS ...])
# A Qt Test program registered with CTest. Widgets run on the offscreen
# platform and Qt gets a private runtime folder, so tests need no display.
function(ped_add_qtest name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    # moc reads the compiler's predefined macros, then stumbles over
    # libstdc++'s <concepts> (pulled in by <compare>) with a parse error;
    # without them it skips that header and the test classes parse fine.
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOMOC_COMPILER_PREDEFINES OFF)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime;PED_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
        LABELS "${T_LABELS}")
    # Qt wants its runtime folder to be the user's alone.
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/xdg-runtime)
    file(CHMOD ${CMAKE_BINARY_DIR}/xdg-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()
