# Extracts the program's texts into a template (POT) and, with MERGE, merges every catalogue of
# LINGUAS with it. Run as a script from the `translations` target and from the catalogue test:
#   cmake -DSOURCE_DIR=... -DPOT=... [-DMERGE=ON] [-DVERSION=...] -P po/extract.cmake
foreach(tool xgettext msgmerge)
    string(TOUPPER ${tool} var)
    find_program(${var} ${tool} REQUIRED)
endforeach()

# The texts the code shows pass through these markers: _() and N_() in the core, Tr() and
# TrPlural() in the desktop, Translate() and TranslatePlural() where a text is chosen at run time.
set(keywords --keyword=_ --keyword=N_ --keyword=Tr --keyword=TrPlural:1,2 --keyword=Translate
    --keyword=TranslatePlural:1,2)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h)
list(SORT sources)
get_filename_component(work ${POT} DIRECTORY)
file(MAKE_DIRECTORY ${work})
string(REPLACE ";" "\n" listing "${sources}")
file(WRITE ${POT}.files "${listing}\n")

if(NOT VERSION)
    set(VERSION 0)
endif()
set(common --from-code=UTF-8 --add-location=file --sort-by-file --package-name=Hivemeter
    --package-version=${VERSION} --msgid-bugs-address=https://hivemeter.org/ --copyright-holder=)
execute_process(
    COMMAND ${XGETTEXT} ${common} --language=C++ ${keywords} --add-comments=TRANSLATORS: --files-from=${POT}.files
        --output=${POT}
    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "xgettext failed on the sources")
endif()
# The configuration editor's template shows its texts through the catalogue too.
execute_process(
    COMMAND ${XGETTEXT} ${common} --its=po/list_config.its --join-existing --output=${POT} data/list_config.xml
    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "xgettext failed on data/list_config.xml")
endif()
file(REMOVE ${POT}.files)

if(MERGE)
    file(STRINGS ${SOURCE_DIR}/po/LINGUAS languages REGEX "^[^#]")
    foreach(language ${languages})
        execute_process(
            COMMAND ${MSGMERGE} --quiet --update --backup=none --add-location=file --sort-by-file
                ${SOURCE_DIR}/po/${language}.po ${POT}
            RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "msgmerge failed on po/${language}.po")
        endif()
    endforeach()
endif()
