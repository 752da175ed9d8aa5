# Run by CTest: cmake -DTOOL=... -DNAME=... -P UsageCheck.cmake
# --help: the usage on standard output, status 0; an unknown option: the usage
# on standard error, status 2.
execute_process(COMMAND ${TOOL} --help RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "^usage: ${NAME} " OR NOT err STREQUAL "")
  message(FATAL_ERROR "${NAME} --help: status ${status}, stdout [${out}], stderr [${err}]")
endif()
execute_process(COMMAND ${TOOL} --no-such-option RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT out STREQUAL "" OR NOT err MATCHES "usage: ${NAME} ")
  message(FATAL_ERROR "${NAME} --no-such-option: status ${status}, stdout [${out}], stderr [${err}]")
endif()
