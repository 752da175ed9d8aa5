# Run by CTest: cmake -DTOOL=zai -DRUN=<run folder> -DFIXTURES=tests/fixtures/ai -DWORK=<scratch> -P Check.cmake
# The shipped AI files pass; the fixture profiles fail, each fault named with
# its file and line.
execute_process(COMMAND ${TOOL} -check WORKING_DIRECTORY ${RUN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zai -check of the shipped files: status ${status}\n${out}\n${err}")
endif()
foreach(expected "profiles: BUILDER DEFAULT RAIDER _TEUTON" "  ES_GROW +1\n" "  GS_HOLD +6\n" "  SS_IDLE +0\n"
                 "variables of _TEUTON" "  ArmyMargin +0 / 25 / 150\n" "counter units: 10 classes\n" "\nok\n")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "zai -check of the shipped files: [${expected}] missing in\n${out}")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(COPY ${FIXTURES}/profiles/data DESTINATION ${WORK})
execute_process(COMMAND ${TOOL} -check WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "zai -check of the damaged profiles: status ${status}\n${out}\n${err}")
endif()
foreach(expected "data/ai/BROKEN/ai.ini:4: neither a section"
                 "data/ai/BROKEN/ai.ini:5: a section name without its closing"
                 "data/ai/BROKEN/ai.ini:8: the script '../../escape.vs' leaves its folder"
                 "data/ai/NOCOMPILE/Main.vs:3: Error compiling data/ai/NOCOMPILE/Main.vs: "
                 "data/ai/NOMAIN/Main.vs: Error compiling data/ai/NOMAIN/Main.vs: "
                 "data/ai/LOOPING/CalcGAIKAPriority.vs:1: the hook's signature is not"
                 "data/CounterUnits.xml:4: the class name \"RomanLegionaries\" is longer than 15"
                 "variables of BROKEN" "  Courage +12 / 12 / 12\n" "  Courage +10 / 20 / 30\n")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "zai -check of the damaged profiles: [${expected}] missing in\n${out}")
  endif()
endforeach()
if(out MATCHES "SS_HIDDEN")
  message(FATAL_ERROR "a folder beginning with a dot is no profile:\n${out}")
endif()
