# The console probe: a short dialogue over the real terminal that the tmux tests drive.
add_executable(console_probe ${PROJECT_SOURCE_DIR}/tests/host/terminal/console_probe_main.cc)
target_link_libraries(console_probe PRIVATE booklist_core)
add_dependencies(booklist_tests console_probe)
target_compile_definitions(booklist_tests PRIVATE
  BOOKLIST_CONSOLE_PROBE="$<TARGET_FILE:console_probe>")

# The fault probe: the program with a printer that fails in ways no code of it foresees
# (an abort, an escaped exception, a fault, no memory), for the tests of its last defences.
add_executable(fault_probe ${PROJECT_SOURCE_DIR}/tests/program/fault_probe_main.cc)
target_link_libraries(fault_probe PRIVATE booklist_core)
add_dependencies(booklist_tests fault_probe)
target_compile_definitions(booklist_tests PRIVATE
  BOOKLIST_FAULT_PROBE="$<TARGET_FILE:fault_probe>")
