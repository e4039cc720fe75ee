# Runs one libFuzzer target for a bounded time on a copy of its seed corpus
# and fails on any finding (crash, sanitizer report, leak, timeout, memory
# limit), leaving the failing input in WORK_DIR.
#   cmake -DFUZZER=<exe> -DCORPUS=<seed dir> -DWORK_DIR=<dir> -DSECONDS=<n> -P run_fuzzer.cmake
foreach(var FUZZER CORPUS WORK_DIR SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_fuzzer.cmake: ${var} is not set")
  endif()
endforeach()

# The working corpus keeps what earlier runs found; the seeds are added anew.
file(MAKE_DIRECTORY "${WORK_DIR}/corpus")
file(COPY "${CORPUS}/" DESTINATION "${WORK_DIR}/corpus")

execute_process(
  COMMAND "${FUZZER}" -max_total_time=${SECONDS} -timeout=60 -rss_limit_mb=2048
          -print_final_stats=1 "-artifact_prefix=${WORK_DIR}/" "${WORK_DIR}/corpus"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} reported a finding (exit ${result}); see ${WORK_DIR}")
endif()
