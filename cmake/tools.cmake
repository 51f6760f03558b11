# The checkbook generator: a library for tests and benchmarks, and the command
# make_checkbook that writes its year files.
add_library(checkbook_generator STATIC ${PROJECT_SOURCE_DIR}/tools/checkbook_generator.cc)
target_include_directories(checkbook_generator PUBLIC ${PROJECT_SOURCE_DIR}/tools)
# The record layout comes from the program's own header (yearfile/check_record.h).
target_link_libraries(checkbook_generator PUBLIC booklist_core)

add_executable(make_checkbook ${PROJECT_SOURCE_DIR}/tools/make_checkbook.cc)
target_link_libraries(make_checkbook PRIVATE checkbook_generator)
