#pragma once
// The alert that answers the menu's "Check for Language Pack Update…": the outcome's title as its
// message, its text as the informative text, one default button.
#include <QMessageBox>

#include "settings/PackUpdater.h"

namespace cantavo {

// The alert, not yet shown; it deletes itself once closed.
QMessageBox* makePackUpdateAlert(const PackUpdater::Message& message, QWidget* parent);
// Shows it modally over `parent` (or on its own without one) until the operator presses OK.
void showPackUpdateAlert(const PackUpdater::Message& message, QWidget* parent);

}  // namespace cantavo
