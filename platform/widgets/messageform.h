// The message dialog: caption of its kind, the kind's icon, the text wrapped
// at half the screen's width, and its buttons in one centred row in a fixed
// order. Enter presses the default button, Esc the cancel button, a
// button's underlined letter (Y, N), with Alt or alone, that button, and the
// close box or Alt+F4 gives mrCancel whatever the buttons. Fixed size,
// centred on the screen and kept wholly on it, application-modal.
#pragma once

#include <QDialog>
#include <array>
#include <vector>

#include "platform/dialogs.h"

class QLabel;
class QPushButton;

class TMessageForm : public QDialog {
  Q_OBJECT

 public:
  TMessageForm(const TMessageRequest& request, QWidget* parent = nullptr);

  // The button of the set, or null when the set does not hold it.
  QPushButton* Button(TMsgDlgBtn button) const { return FButtons[button]; }
  // The buttons in the order they stand in the row.
  std::vector<QPushButton*> ButtonRow() const;
  QLabel* MessageLabel() const { return FMessage; }
  QLabel* IconLabel() const { return FIcon; }

 public slots:
  // The close box and Alt+F4 end up here.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::array<QPushButton*, mbHelp + 1> FButtons{};
  QPushButton* FCancel = nullptr;
  QLabel* FIcon = nullptr;
  QLabel* FMessage = nullptr;
};

// Shows every request in a TMessageForm over the program's windows.
class TQtMessagePresenter : public TMessagePresenter {
 public:
  int Present(const TMessageRequest& request) override;
};
