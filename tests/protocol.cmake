# The protocol's table: a switch over one of its enums that misses a value does not build. The
# fixture's complete form builds with everything else; the test builds the incomplete form, which
# must fail for that reason and no other.
add_library(protocol_switch_complete OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/protocol/switch_fixture.cpp)
target_compile_definitions(protocol_switch_complete PRIVATE SWITCH_FIXTURE_DEFAULT)
target_link_libraries(protocol_switch_complete PRIVATE oriel_port)
add_library(protocol_switch_missing OBJECT EXCLUDE_FROM_ALL
  ${CMAKE_CURRENT_SOURCE_DIR}/protocol/switch_fixture.cpp)
target_link_libraries(protocol_switch_missing PRIVATE oriel_port)
add_test(NAME protocol_switch_missing_a_value_does_not_build
  COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target protocol_switch_missing)
set_tests_properties(protocol_switch_missing_a_value_does_not_build PROPERTIES
  PASS_REGULAR_EXPRESSION "error: [^\n]*enumeration values?[^\n]* not handled in switch")

# The generator refuses a table whose names collide or whose internal origin's parts disagree.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME protocol_table_faults_are_refused
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/protocol/generate_test.py
          ${ORIEL_PROTOCOL_GENERATOR} ${ORIEL_PROTOCOL_TABLE})

# The texts that pages receive, word for word: the one copy of them outside the table.
add_test(NAME protocol_page_texts_are_as_promised
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/protocol/page_texts_test.py
          ${ORIEL_PROTOCOL_EXPORT})
