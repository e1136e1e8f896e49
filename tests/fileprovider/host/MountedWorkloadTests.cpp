// The seeded workload of MountWorkload.h on a real mount: a few seeds here, many in the soak
// program (bench/MountWorkloadSoak.cpp), which also lets the service stall. ORVANE_WORKLOAD_TRACE=1
// prints each step.

#include "tests/fileprovider/host/MountWorkload.h"

namespace orvane::test {
namespace {

class SeededWorkload : public MountWorkload, public ::testing::WithParamInterface<unsigned> {};

TEST_P(SeededWorkload, EndsWithTheModelsTree) { runWorkload(GetParam()); }

// A few seeds, each a second or so; the soak program runs many.
INSTANTIATE_TEST_SUITE_P(Seeds, SeededWorkload, ::testing::Range(1u, 25u));

}  // namespace
}  // namespace orvane::test
