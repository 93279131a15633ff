/*
 * Lays the policy out as one column of labels, from the heading and date through the introduction
 * to each section's title and paragraphs. The wording comes from PrivacyPolicy; only the heading
 * and the word before the date are written here.
 */
#include "uploads/views/PrivacyPolicyText.h"

#include <QLabel>
#include <QVBoxLayout>

#include "uploads/PrivacyAgreement.h"
#include "views/TextStyles.h"

namespace cantavo {

namespace {

// Each text is its own label, so a mouse selection stays within one paragraph. Plain text shows
// characters such as `<` as written.
QLabel* paragraph(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

}  // namespace

PrivacyPolicyText::PrivacyPolicyText(QWidget* parent) : QWidget(parent) {
    using views::TextStyle;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    auto* heading = paragraph(this, "Privacy Policy");
    heading->setFont(views::font(*this, TextStyle::headline));
    stack->addWidget(heading);
    auto* effective = paragraph(this, QString("Effective ") + PrivacyPolicy::effectiveDate);
    effective->setFont(views::font(*this, TextStyle::callout));
    views::setTone(*effective, views::color(palette(), views::Tone::secondary));
    stack->addWidget(effective);
    stack->addWidget(paragraph(this, QString::fromStdString(PrivacyPolicy::introduction())));
    for (const auto& section : PrivacyPolicy::sections()) {
        auto* title = paragraph(this, QString::fromStdString(section.title));
        title->setFont(views::font(*this, TextStyle::headline));
        // Adds 4 to the layout's spacing of 10, so a title stands 14 below the preceding text.
        title->setContentsMargins(0, 4, 0, 0);
        stack->addWidget(title);
        for (const auto& text : section.paragraphs) stack->addWidget(paragraph(this, QString::fromStdString(text)));
    }
    // Takes up spare height, which would otherwise be spread between the paragraphs.
    stack->addStretch();
}

}  // namespace cantavo
