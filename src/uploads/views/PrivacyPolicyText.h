#pragma once
// The whole privacy policy as selectable text: its heading, effective date, introduction and
// sections, one text per paragraph, for the agreement's sheet and wherever else it is read.
#include <QWidget>

namespace cantavo {

class PrivacyPolicyText : public QWidget {
public:
    explicit PrivacyPolicyText(QWidget* parent = nullptr);
};

}  // namespace cantavo
