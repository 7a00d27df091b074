// How the account manager shows a display name that the back-end refused: the name
// editor's component (on the object tagged "NameEditor") implements this and shows the
// message in its error panel.
#pragma once

#include <string>

namespace duelrun {

class NameEditorErrors {
 public:
  virtual ~NameEditorErrors() = default;
  virtual void ShowServiceError(const std::string& message) = 0;
};

}  // namespace duelrun
