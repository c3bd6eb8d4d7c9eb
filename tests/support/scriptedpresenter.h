// A message presenter for tests: records every request and answers from a
// script. Installs itself while it lives.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "platform/dialogs.h"

class TScriptedPresenter : public TMessagePresenter {
 public:
  TScriptedPresenter() = default;
  TScriptedPresenter(const TScriptedPresenter&) = delete;
  TScriptedPresenter& operator=(const TScriptedPresenter&) = delete;

  int Present(const TMessageRequest& request) override;

  // Answers in order. When they run out, a request is answered with
  // DefaultAnswer; set FailWhenUnscripted to make that a test failure.
  std::deque<int> Answers;
  int DefaultAnswer = mrCancel;
  bool FailWhenUnscripted = false;
  // Runs when a request arrives, before it is answered (while "the dialog is open").
  std::function<void(const TMessageRequest&)> OnPresent;

  std::vector<TMessageRequest> Requests;

 private:
  TMessagePresenterScope FScope{this};
};
