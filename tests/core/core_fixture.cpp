/*
 * Holds the pointer that leads the static host callbacks to the running test.
 */
#include "core_fixture.h"

CoreTest *CoreTest::sSelf = nullptr;
