#pragma once
// The first-run walk-through over the running program: the onboarding screen
// with its neighbours (the identity, the handle claimer, the send route, the
// address page, the toast), set as the Screens port's onboarding screen.
#include <memory>

#include "app/ports.h"
#include "screens/onboarding_screen.h"
#include "ui/text_input.h"

namespace velmo::app {

class HandleClaimer;

// The program's handle claimer as the name step sees it.
std::unique_ptr<screens::OnboardClaimer> onboardClaimer(std::unique_ptr<HandleClaimer> claimer);

// The walk-through's neighbours over the running application.
std::shared_ptr<screens::OnboardingNeighbours> appOnboardingNeighbours();

// `rest` with its onboarding screen replaced by the walk-through.
std::shared_ptr<Screens> onboardingScreens(std::shared_ptr<Screens> rest);

}  // namespace velmo::app
