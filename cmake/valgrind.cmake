# End-to-end runs under valgrind's memcheck (label valgrind): the test binary runs a few
# representative runs of the whole program with BOOKLIST_VALGRIND set, which makes
# runProgram start booklist under valgrind. Left out, as a skipped test, when valgrind is
# missing or the build carries the sanitizers (they do not run under valgrind).
find_program(BOOKLIST_VALGRIND_PROGRAM valgrind)
set(BOOKLIST_VALGRIND_RUNS
  normal_listing "ListingRun.ListsTheExampleByteForByte"
  error_end "ListingRun.PrinterFailingInsideARecordLineKeepsWhatWasSent"
  odd_amounts "OddYearFile.AmountsThatAreNoNumbersKeepTheirPlaceOnTheLine"
  break_and_zero_bytes "OddInput.EndsAndZeroBytesGiveTheirSpecifiedEnds"
  garbage "OddInput.BinaryGarbageEndsCleanly"
  failing_command "PrinterFailure.CommandThatStopsReadingIsADeviceFault")
if(BOOKLIST_VALGRIND_PROGRAM AND NOT BOOKLIST_SANITIZE)
  while(BOOKLIST_VALGRIND_RUNS)
    list(POP_FRONT BOOKLIST_VALGRIND_RUNS name filter)
    add_test(NAME valgrind.${name} COMMAND booklist_tests --gtest_filter=${filter})
    set_tests_properties(valgrind.${name} PROPERTIES
      LABELS valgrind
      TIMEOUT 900
      ENVIRONMENT "BOOKLIST_VALGRIND=${BOOKLIST_VALGRIND_PROGRAM}")
  endwhile()
else()
  add_test(NAME valgrind.skipped
           COMMAND ${CMAKE_COMMAND} -E echo "valgrind runs skipped: no valgrind, or a sanitizer build")
  set_tests_properties(valgrind.skipped PROPERTIES
    LABELS valgrind
    SKIP_REGULAR_EXPRESSION "valgrind runs skipped")
endif()
