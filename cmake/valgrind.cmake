# End-to-end runs under valgrind's memcheck (label valgrind): every test of the suites that
# run the whole program on redirected input, and a pdf: listing through the PDF writer and
# its libraries (the name pattern below) once more, with
# BOOKLIST_VALGRIND set, which makes runProgram start booklist under valgrind. Left out, as
# a skipped test, when valgrind is missing or the build carries the sanitizers (they do not
# run under valgrind).
find_program(BOOKLIST_VALGRIND_PROGRAM valgrind)
set(BOOKLIST_VALGRIND_TESTS
    "ListingRun.*:Odd*.*:PrinterFailure.*:PdfTarget.EachListingPageIsOneSheetWithThePrintersLines"
    CACHE STRING "gtest filter of the tests that also run under valgrind (label valgrind)")
if(BOOKLIST_VALGRIND_PROGRAM AND NOT BOOKLIST_SANITIZE)
  gtest_discover_tests(booklist_tests
    TEST_PREFIX "valgrind."
    TEST_FILTER "${BOOKLIST_VALGRIND_TESTS}"
    TEST_LIST BOOKLIST_VALGRIND_DISCOVERED
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS valgrind
      TIMEOUT 900
      ENVIRONMENT "BOOKLIST_VALGRIND=${BOOKLIST_VALGRIND_PROGRAM}")
else()
  add_test(NAME valgrind.skipped
           COMMAND ${CMAKE_COMMAND} -E echo "valgrind runs skipped: no valgrind, or a sanitizer build")
  set_tests_properties(valgrind.skipped PROPERTIES
    LABELS valgrind
    SKIP_REGULAR_EXPRESSION "valgrind runs skipped")
endif()
