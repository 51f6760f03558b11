# The checkbook generator: a library for tests and benchmarks, and the command
# make_checkbook that writes its year files.
add_library(checkbook_generator STATIC ${PROJECT_SOURCE_DIR}/tools/checkbook_generator.cc)
target_include_directories(checkbook_generator PUBLIC ${PROJECT_SOURCE_DIR}/tools)

add_executable(make_checkbook ${PROJECT_SOURCE_DIR}/tools/make_checkbook.cc)
target_link_libraries(make_checkbook PRIVATE checkbook_generator)
