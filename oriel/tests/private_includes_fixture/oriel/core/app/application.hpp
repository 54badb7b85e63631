// A private header of the fixture's core.
