/*
 * Recomputes the look in refresh and draws it in paint. The finished-Transfer timer calls refresh
 * with the stored inputs. The pulse timer calls only paint, so the pulse's opacity changes without
 * the dot being recomputed.
 */
#include "app/shell/StatusIconRenderer.h"

#include "app/shell/StatusIconPainter.h"

namespace orvane::app {

StatusIconRenderer::StatusIconRenderer(QImage logo, std::shared_ptr<AppClock> clock,
                                       std::function<void(const QImage&)> apply)
    : logo_(std::move(logo)),
      apply_(std::move(apply)),
      finished_(clock, [this] { refresh(inputs_); }),
      pulse_(clock, [this] { paint(); }) {}

void StatusIconRenderer::refresh(const StatusIconInputs& inputs) {
  inputs_ = inputs;
  look_ = statusDot(inputs.signedIn, inputs.status, finished_.override(inputs.draftState));
  pulse_.setPulsing(look_.dot.kind == StatusDot::Kind::pulsing);
  paint();
}

void StatusIconRenderer::paint() {
  if (logo_.isNull()) return;
  apply_(paintStatusIcon(logo_, {look_.dot, look_.iconAlpha, inputs_.darkAppearance, pulse_.opacity()}));
}

}  // namespace orvane::app
