#pragma once

// The quivels each user can see.

#include <string>
#include <vector>

#include "kit/client/ServiceRecords.h"
#include "testing/fakeservice/ServiceState.h"

namespace orvane::testing::quivels {

void addQuivel(ServiceState& state, const std::string& userId, QuivelDTO quivel);

bool hasAccess(const ServiceState& state, const std::string& userId, const std::string& quivelId);

// In the order they were added.
std::vector<QuivelDTO> quivelsOf(const ServiceState& state, const std::string& userId);

}  // namespace orvane::testing::quivels
