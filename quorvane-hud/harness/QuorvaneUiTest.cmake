# quorvane_add_ui_test(NAME <name> COMMAND <command> [<arg>...] [TIMEOUT <seconds>])
#
# Registers a CTest test that runs <command> inside a fresh headless sway (run-in-sway.sh).
# <command> may be a target name (its file is used, as with add_test). Each test starts its own
# compositor with its own runtime directories, so UI tests run in parallel under ctest -j.
# The test gets QUORVANE_CLICK (the click helper) and the variables run-in-sway.sh sets; it is
# labelled "ui". TIMEOUT (default 60 s) bounds the command inside the compositor; CTest's own
# limit is a little longer so that the script can still stop everything it started.
function(quorvane_add_ui_test)
    cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;TIMEOUT" "COMMAND")
    if(NOT ARG_NAME OR NOT ARG_COMMAND)
        message(FATAL_ERROR "quorvane_add_ui_test needs NAME and COMMAND")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 60)
    endif()
    list(POP_FRONT ARG_COMMAND program)
    if(TARGET ${program})
        set(program $<TARGET_FILE:${program}>)
    endif()
    add_test(NAME ${ARG_NAME}
        COMMAND ${QUORVANE_HARNESS_SCRIPT} --timeout ${ARG_TIMEOUT} -- ${program} ${ARG_COMMAND})
    math(EXPR ctest_timeout "${ARG_TIMEOUT} + 15")
    set(environment "QUORVANE_CLICK=$<TARGET_FILE:quorvane-click>")
    if(QUORVANE_SANITIZE)
        # GTK, GLib and fontconfig keep caches and type data for the whole process and free
        # them only at exit (or never), which LeakSanitizer reports as leaks on every GTK
        # program. Leak checking is off for UI tests only; every other sanitizer check
        # (addresses, undefined behaviour) stays on, and the non-UI tests keep leak checking.
        list(APPEND environment "ASAN_OPTIONS=detect_leaks=0")
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES
        TIMEOUT ${ctest_timeout}
        LABELS ui
        ENVIRONMENT "${environment}")
endfunction()
