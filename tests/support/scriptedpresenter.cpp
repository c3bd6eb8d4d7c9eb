// The scripted message presenter.
#include "tests/support/scriptedpresenter.h"

#include <gtest/gtest.h>

// The request is recorded before OnPresent runs, and the callback can still add the answer that is
// taken for it.
int TScriptedPresenter::Present(const TMessageRequest& request) {
  Requests.push_back(request);
  if (OnPresent) OnPresent(request);
  if (Answers.empty()) {
    if (FailWhenUnscripted) ADD_FAILURE() << "unscripted message: " << request.Text;
    return DefaultAnswer;
  }
  const int answer = Answers.front();
  Answers.pop_front();
  return answer;
}
