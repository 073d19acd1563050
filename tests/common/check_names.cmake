# Checks that a face of the engine speaks to it only through the session:
#
#   cmake -DSOURCES=<file>|<file>... -DLAYER=<name> -P check_names.cmake
#
# No source includes a header of src/loader/, and none names a control of the
# window, a click handler or a field of the loader (Option1..Option4, txt,
# Check1, Text1, Text2, Text8, the buttons and their _Click handlers, RxLine,
# LineAnswered, MSComm1). Prints one line per offence and fails when there is
# any.

cmake_minimum_required(VERSION 3.25)

foreach(var SOURCES LAYER)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "check_names.cmake: ${var} is not set")
    endif()
endforeach()

string(REPLACE "|" ";" sources "${SOURCES}")
set(names Option1 Option2 Option3 Option4 txt Check1 Text1 Text2 Text8 BTNOpenCom BTNCloseCom Command1 Command2
          Command3 Command4 Command5 Command6 RxLine LineAnswered MSComm1 TMRComm Timer3)
set(offences "")
foreach(file IN LISTS sources)
    file(STRINGS "${file}" lines)
    get_filename_component(shown "${file}" NAME)
    foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"(loader/[^\"]*)\"")
            string(APPEND offences "${shown}: includes \"${CMAKE_MATCH_1}\" from the loader\n")
        endif()
        foreach(name IN LISTS names)
            if(line MATCHES "(^|[^A-Za-z0-9_])${name}(_Click)?([^A-Za-z0-9_]|$)")
                string(APPEND offences "${shown}: names the loader's ${name}\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(offences)
    message("${offences}")
    message(FATAL_ERROR "${LAYER} speaks to the loader only through the session")
endif()
message("${LAYER} names nothing of the loader")
