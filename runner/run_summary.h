// RunSummary: the numbers of the endless run that just ended (score, distance run
// and the best score) written into its panel's texts whenever the panel opens.
#pragma once

#include "platform/engine/app.h"

namespace duelrun {

class RunSummary : public engine::Component {
 public:
  engine::Ref<engine::Text> ScoreValue, DistanceValue, BestValue;
  DUELRUN_WIDGET_FIELDS(RunSummary, ScoreValue, DistanceValue, BestValue)

  void onEnable() override;
};

}  // namespace duelrun
