// A switch over an enum of the protocol's table that names one value and has no default. The
// build's flags make that an error, so a value added to the table cannot go without its case;
// with SWITCH_FIXTURE_DEFAULT the same switch has a default and builds.
#include "oriel/port/protocol.hpp"

int switch_fixture(oriel::WindowQuery query) {
  switch (query) {
    case oriel::WindowQuery::ScaleFactor:
      return 1;
#ifdef SWITCH_FIXTURE_DEFAULT
    default:
      return 0;
#endif
  }
  return 0;
}
