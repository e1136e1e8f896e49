// The seeded workload of MountWorkload.h on a real mount: a few seeds here, many in the soak
// program (bench/MountWorkloadSoak.cpp). ORVANE_WORKLOAD_TRACE=1 prints each step.

#include "tests/fileprovider/host/MountWorkload.h"

namespace orvane::test {
namespace {

class SeededWorkload : public MountWorkload, public ::testing::WithParamInterface<unsigned> {};

TEST_P(SeededWorkload, EndsWithTheModelsTree) { runWorkload(GetParam()); }

// A few seeds, each a second or so; the soak program runs many.
INSTANTIATE_TEST_SUITE_P(Seeds, SeededWorkload, ::testing::Range(1u, 25u));

// The same with a service that may also stall, the host killed before, during and after.
class StalledServiceWorkload : public MountWorkload, public ::testing::WithParamInterface<unsigned> {};

TEST_P(StalledServiceWorkload, EndsWithTheModelsTree) { runWorkload(GetParam(), 60, true); }

INSTANTIATE_TEST_SUITE_P(Seeds, StalledServiceWorkload, ::testing::Range(1u, 13u));

}  // namespace
}  // namespace orvane::test
