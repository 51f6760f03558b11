# booklist-export: the year files' records as csv, qif, a ledger journal or beancount. Its
# code is a library of its own over the program's (the tests link it); its entry stays out.
add_library(booklist_export STATIC
  ${PROJECT_SOURCE_DIR}/src/export/booking.cc
  ${PROJECT_SOURCE_DIR}/src/export/export_command.cc
  ${PROJECT_SOURCE_DIR}/src/export/formats.cc)
target_link_libraries(booklist_export PUBLIC booklist_core)

add_executable(booklist-export ${PROJECT_SOURCE_DIR}/src/export/main.cc)
target_link_libraries(booklist-export PRIVATE booklist_export)

install(TARGETS booklist-export RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/booklist-export.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET booklist_tests)
  target_link_libraries(booklist_tests PRIVATE booklist_export)
  add_dependencies(booklist_tests booklist-export)
  target_compile_definitions(booklist_tests PRIVATE
    BOOKLIST_EXPORT_BINARY="$<TARGET_FILE:booklist-export>")
endif()
