# The catalogue test: every catalogue of LINGUAS translates every text of the current sources,
# none of them fuzzy, and passes msgfmt --check.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P po/check.cmake
find_program(MSGMERGE msgmerge REQUIRED)
find_program(MSGFMT msgfmt REQUIRED)

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DPOT=${WORK_DIR}/hivemeter.pot
    -P ${SOURCE_DIR}/po/extract.cmake RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "extracting the texts failed")
endif()

file(STRINGS ${SOURCE_DIR}/po/LINGUAS languages REGEX "^[^#]")
set(faults "")
foreach(language ${languages})
    set(merged ${WORK_DIR}/${language}.po)
    execute_process(COMMAND ${MSGMERGE} --quiet --output-file=${merged} ${SOURCE_DIR}/po/${language}.po
        ${WORK_DIR}/hivemeter.pot RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "msgmerge failed on po/${language}.po")
    endif()
    execute_process(COMMAND ${MSGFMT} --check --statistics --output-file=/dev/null ${merged}
        RESULT_VARIABLE failed ERROR_VARIABLE statistics)
    string(STRIP "${statistics}" statistics)
    message(STATUS "po/${language}.po: ${statistics}")
    if(failed)
        string(APPEND faults "po/${language}.po does not pass msgfmt --check\n")
    elseif(statistics MATCHES "fuzzy|untranslated")
        # List what is missing, so the fault can be fixed without running the tools by hand.
        find_program(MSGATTRIB msgattrib REQUIRED)
        execute_process(COMMAND ${MSGATTRIB} --only-fuzzy --no-obsolete ${merged} OUTPUT_VARIABLE fuzzy)
        execute_process(COMMAND ${MSGATTRIB} --untranslated --no-obsolete ${merged} OUTPUT_VARIABLE untranslated)
        string(APPEND faults "po/${language}.po is not complete (run the `translations` target):\n"
            "${fuzzy}${untranslated}\n")
    endif()
endforeach()
if(faults)
    message(FATAL_ERROR "${faults}")
endif()
