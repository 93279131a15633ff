#include "settings/views/PackUpdateAlert.h"

#include <QLabel>
#include <QPushButton>

namespace cantavo {

QMessageBox* makePackUpdateAlert(const PackUpdater::Message& message, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setObjectName("packUpdateAlert");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle("Language Pack Update");
    // The failure texts hold what the service and the network said: plain text, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Information);
    box->setText(QString::fromStdString(message.title));
    box->setInformativeText(QString::fromStdString(message.text));
    // The box's text format reaches its message only: the informative label would take text that
    // looks like markup for markup.
    for (auto* label : box->findChildren<QLabel*>())
        if (label->text() == box->informativeText()) label->setTextFormat(Qt::PlainText);
    QPushButton* ok = box->addButton("OK", QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    return box;
}

void showPackUpdateAlert(const PackUpdater::Message& message, QWidget* parent) {
    QMessageBox* box = makePackUpdateAlert(message, parent);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

}  // namespace cantavo
